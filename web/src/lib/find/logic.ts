// Pure helpers of the contents panel.
import type { OutlineEntry } from '$lib/backend/types';

/** The active bookmark: the last, in list order, that leads to a page at or before the current one. */
export function activeOutlineIndex(entries: readonly OutlineEntry[], currentPage: number): number {
	let active = -1;
	entries.forEach((entry, i) => {
		if (entry.pageIndex !== null && entry.pageIndex <= currentPage) active = i;
	});
	return active;
}

/** The catalogue's hint for the contents entry. */
export function contentsHint(entries: readonly OutlineEntry[]): string {
	return entries.length > 0 ? 'Contents' : 'Contents — this document has no bookmarks';
}
