// The document view's column of pages, laid out here rather than by the web view: where every
// page's box lies at a scale, so that the view makes boxes only for the pages near its visible
// area (a long document's ten thousand boxes cost most of a second to make and lay out) and still
// knows where every other page is, for a jump, a search hit, the page at the top and the scroll
// height.
import type { PageSize } from '$lib/backend/types';

/** The column's top padding, and the gap below each page. */
export const PAGE_GAP_PX = 16;

export interface ColumnLayout {
	/** Each page's top in the column (its padding included); one more entry, the column's height. */
	tops: Float64Array;
	heights: Float64Array;
	/** The widest page's width. */
	width: number;
}

// Heights in the web view's own layout unit (1/64 px): the sums below are then exactly what the
// web view lays out, however many pages there are.
function snap(px: number): number {
	return Math.round(px * 64) / 64;
}

export function columnLayout(sizes: readonly Pick<PageSize, 'width' | 'height'>[], scale: number): ColumnLayout {
	const n = sizes.length;
	const tops = new Float64Array(n + 1);
	const heights = new Float64Array(n);
	let y = PAGE_GAP_PX;
	let width = 0;
	for (let i = 0; i < n; i++) {
		tops[i] = y;
		heights[i] = snap(sizes[i].height * scale);
		width = Math.max(width, sizes[i].width * scale);
		y += heights[i] + PAGE_GAP_PX;
	}
	tops[n] = y;
	return { tops, heights, width };
}

/** The pages `[first, end)` whose boxes meet the band from `top` to `bottom` of the column. */
export function pagesWithin(layout: ColumnLayout, top: number, bottom: number): { first: number; end: number } {
	const n = layout.heights.length;
	const first = firstEndingBelow(layout, top);
	let end = first;
	while (end < n && layout.tops[end] < bottom) end++;
	return { first, end };
}

/** The first page whose box reaches more than 1 px below `y` (the last page when none does). */
export function pageAtTop(layout: ColumnLayout, y: number): number {
	return Math.min(firstEndingBelow(layout, y + 1), Math.max(0, layout.heights.length - 1));
}

function firstEndingBelow(layout: ColumnLayout, y: number): number {
	let lo = 0;
	let hi = layout.heights.length;
	while (lo < hi) {
		const mid = (lo + hi) >> 1;
		if (layout.tops[mid] + layout.heights[mid] > y) hi = mid;
		else lo = mid + 1;
	}
	return lo;
}
