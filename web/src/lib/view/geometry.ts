import type { Rect } from '$lib/backend/types';

export const BASE_PX_PER_PT = 96 / 72;

export function pxPerPt(zoom: number): number {
	return BASE_PX_PER_PT * zoom;
}

export interface Point {
	x: number;
	y: number;
}

/** A screen point to a page point (points, origin bottom left). */
export function screenToPage(cx: number, cy: number, left: number, top: number, pageHeightPt: number, scale: number): Point {
	return { x: (cx - left) / scale, y: pageHeightPt - (cy - top) / scale };
}

/** A page rectangle to its CSS box inside the page box. */
export function rectToBox(rect: Rect, pageHeightPt: number, scale: number): { left: number; top: number; width: number; height: number } {
	const [x0, y0, x1, y1] = rect;
	return {
		left: x0 * scale,
		top: (pageHeightPt - y1) * scale,
		width: (x1 - x0) * scale,
		height: (y1 - y0) * scale
	};
}

/** Bitmap width in device pixels for a page box of the given CSS width. */
export function requestedWidth(boxWidthCss: number, devicePixelRatio: number | undefined): number {
	const ratio = devicePixelRatio && devicePixelRatio > 0 ? devicePixelRatio : 1;
	return Math.round(boxWidthCss * ratio);
}

export function normaliseRect(a: Point, b: Point): Rect {
	return [Math.min(a.x, b.x), Math.min(a.y, b.y), Math.max(a.x, b.x), Math.max(a.y, b.y)];
}

/** Scroll offset that puts a line `offset` px into the page `pageTop` one third down the view. */
export function hitScrollTop(pageTop: number, lineOffset: number, viewHeight: number): number {
	return Math.max(0, pageTop + lineOffset - viewHeight / 3);
}

/** Index of the current page: the first whose bottom lies more than 1 px below the view top. */
export function currentPageIndex(bottoms: readonly number[], viewTop: number): number {
	for (let i = 0; i < bottoms.length; i++) if (bottoms[i] > viewTop + 1) return i;
	return Math.max(0, bottoms.length - 1);
}

/** Keeps the content under the fingers while a pinch changes the zoom. */
export function pinchScroll(startScroll: number, midpoint: number, startZoom: number, newZoom: number): number {
	return Math.max(0, ((startScroll + midpoint) * newZoom) / startZoom - midpoint);
}
