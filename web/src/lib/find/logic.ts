// Pure helpers of the contents panel.
import type { OutlineEntry } from '$lib/backend/types';

/**
 * The active bookmark: the one the reader is in. Where bookmarks lead to the current page, the
 * first of them (the page at the top of the view starts there; the others begin further down
 * it); else the last, in list order, that leads to a page before it. `chosen`, the bookmark last
 * clicked, stays active while its page is the current one.
 */
export function activeOutlineIndex(entries: readonly OutlineEntry[], currentPage: number, chosen = -1): number {
	if (entries[chosen]?.pageIndex === currentPage) return chosen;
	const here = entries.findIndex((entry) => entry.pageIndex === currentPage);
	if (here >= 0) return here;
	let active = -1;
	entries.forEach((entry, i) => {
		if (entry.pageIndex !== null && entry.pageIndex < currentPage) active = i;
	});
	return active;
}

/** How many page characters the back end puts before a hit at most. */
export const CONTEXT_BEFORE_CHARS = 48;

/**
 * The text shown before a hit in the results list. Where the back end cut it out of the page
 * (the hit starts further in than the context reaches) it may begin inside a word: that piece
 * goes, and "…" says the line goes on before. A context from the start of the page stays whole.
 */
export function snippetBefore(contextBefore: string, charStart: number): string {
	if (charStart <= CONTEXT_BEFORE_CHARS || contextBefore === '') return contextBefore;
	const cut = /^\s/u.test(contextBefore) ? 0 : contextBefore.search(/\s/u);
	// One word without a space in it: nothing to start it at but where it was cut.
	if (cut < 0) return `…${contextBefore}`;
	return `…${contextBefore.slice(cut).replace(/^\s+/u, '')}`;
}

/** The catalogue's hint for the contents entry. */
export function contentsHint(entries: readonly OutlineEntry[]): string {
	return entries.length > 0 ? 'Contents' : 'Contents — this document has no bookmarks';
}
