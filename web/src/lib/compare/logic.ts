// The comparison report turned into the panel's entries, and the rectangles each entry marks.
import type { ComparisonResult } from '$lib/backend/api.generated';
import type { PageSize, Rect } from '$lib/backend/types';
import { userRect } from '$lib/view/geometry';

export type { ComparisonResult, PixelPageDiff, TextChange, TextPageChanges, TextRect } from '$lib/backend/api.generated';

/** The width the page asks the pixel comparison to render at. */
export const COMPARE_WIDTH_PX = 800;

export type CompareEntryKind = 'text' | 'pixels' | 'missing';

export interface CompareEntry {
	pageIndex: number;
	kind: CompareEntryKind;
	removed: string;
	added: string;
	/** In this document's user space, ready for the view. */
	rects: Rect[];
	navigable: boolean;
}

function bounding(rects: Rect[]): Rect {
	return [
		Math.min(...rects.map((r) => r[0])),
		Math.min(...rects.map((r) => r[1])),
		Math.max(...rects.map((r) => r[2])),
		Math.max(...rects.map((r) => r[3]))
	];
}

// The differing pixels' box, measured on the page as shown (rendered 800 wide), in user space.
function pixelRect(bbox: [number, number, number, number], size: PageSize): Rect {
	const s = size.width / COMPARE_WIDTH_PX;
	const [x0, y0, x1, y1] = bbox;
	const shown: Rect = [x0 * s, size.height - y1 * s, x1 * s, size.height - y0 * s];
	return userRect(size, shown);
}

/** One entry per text change and per page drawn differently (or missing), by page. */
export function compareEntries(report: ComparisonResult, pageSizes: readonly PageSize[]): CompareEntry[] {
	const pages = pageSizes.length;
	const entries: CompareEntry[] = [];
	const withText = new Set<number>();
	for (const page of report.textPages) {
		withText.add(page.pageIndex);
		const navigable = page.pageIndex < pages;
		for (const change of page.changes) {
			const marked = change.removed.length > 0 ? change.removed : change.added;
			entries.push({
				pageIndex: page.pageIndex,
				kind: 'text',
				removed: change.removed.map((p) => p.text).join(' '),
				added: change.added.map((p) => p.text).join(' '),
				rects: navigable && marked.length > 0 ? [bounding(marked.map((p) => p.rect))] : [],
				navigable
			});
		}
	}
	for (const page of report.pixelPages) {
		if (withText.has(page.pageIndex)) continue;
		if (page.pageIndex >= pages || page.pageIndex >= report.pageCountB) {
			entries.push({ pageIndex: page.pageIndex, kind: 'missing', removed: '', added: '', rects: [], navigable: page.pageIndex < pages });
			continue;
		}
		const size = pageSizes[page.pageIndex];
		if (page.differingPixels === 0 || !size) continue;
		entries.push({
			pageIndex: page.pageIndex,
			kind: 'pixels',
			removed: '',
			added: '',
			rects: page.bbox ? [pixelRect(page.bbox, size)] : [],
			navigable: true
		});
	}
	// Stable: the order within a page stays.
	return entries
		.map((e, i) => ({ e, i }))
		.sort((a, b) => a.e.pageIndex - b.e.pageIndex || a.i - b.i)
		.map(({ e }) => e);
}

/** The text after the last "/" or "\", or the whole path when that is empty. */
export function otherName(path: string): string {
	const name = path.split(/[\\/]/).pop() ?? '';
	return name === '' ? path : name;
}

/**
 * Of the search hits for a removed text, the one that best marks the entry: on its page, a quad
 * overlapping its first rectangle vertically, the first quad's left edge nearest to the
 * rectangle's. Its quads, or none.
 */
export function refinedQuads(hits: readonly { pageIndex: number; quads: Rect[] }[], entry: CompareEntry): Rect[] | null {
	const target = entry.rects[0];
	if (!target) return null;
	let best: { quads: Rect[]; distance: number } | null = null;
	for (const hit of hits) {
		if (hit.pageIndex !== entry.pageIndex || hit.quads.length === 0) continue;
		const overlaps = hit.quads.some((q) => Math.min(q[3], target[3]) - Math.max(q[1], target[1]) > 0);
		if (!overlaps) continue;
		const distance = Math.abs(hit.quads[0][0] - target[0]);
		if (!best || distance < best.distance) best = { quads: hit.quads, distance };
	}
	return best?.quads ?? null;
}
