import type { PageSize, Rect } from '$lib/backend/types';

export const BASE_PX_PER_PT = 96 / 72;

export function pxPerPt(zoom: number): number {
	return BASE_PX_PER_PT * zoom;
}

export interface Point {
	x: number;
	y: number;
}

// Page geometry. Text, selections, search hits and annotations are in the page's unrotated
// user space; the page the user sees is that space cut to the page's visible box and turned
// clockwise by its rotation (each page entry carries both). The displayed page has its origin
// at the lower left of what the user sees, x right, y up, in points; gestures are measured
// there. Every conversion between the two goes through the functions below (the back end's
// twin is util::PageFrame).

/** How a page is shown: its clockwise rotation (0, 90, 180 or 270) and visible box in user space. */
export type PageFrame = Pick<PageSize, 'rotation' | 'box'>;

function sideways(frame: PageFrame): boolean {
	return frame.rotation === 90 || frame.rotation === 270;
}

/** The displayed page's size in points: the visible box turned. */
export function displayedSize(frame: PageFrame): { width: number; height: number } {
	const [x0, y0, x1, y1] = frame.box;
	const w = x1 - x0;
	const h = y1 - y0;
	return sideways(frame) ? { width: h, height: w } : { width: w, height: h };
}

export function toDisplayed(frame: PageFrame, user: Point): Point {
	const [x0, y0, x1, y1] = frame.box;
	switch (frame.rotation) {
		case 90:
			return { x: user.y - y0, y: x1 - user.x };
		case 180:
			return { x: x1 - user.x, y: y1 - user.y };
		case 270:
			return { x: y1 - user.y, y: user.x - x0 };
		default:
			return { x: user.x - x0, y: user.y - y0 };
	}
}

export function toUser(frame: PageFrame, shown: Point): Point {
	const [x0, y0, x1, y1] = frame.box;
	switch (frame.rotation) {
		case 90:
			return { x: x1 - shown.y, y: y0 + shown.x };
		case 180:
			return { x: x1 - shown.x, y: y1 - shown.y };
		case 270:
			return { x: x0 + shown.y, y: y1 - shown.x };
		default:
			return { x: x0 + shown.x, y: y0 + shown.y };
	}
}

/** A rectangle between two corners, lower left first. */
export function normaliseRect(a: Point, b: Point): Rect {
	return [Math.min(a.x, b.x), Math.min(a.y, b.y), Math.max(a.x, b.x), Math.max(a.y, b.y)];
}

/** A user-space rectangle (corners in either order) on the displayed page, lower left first. */
export function displayedRect(frame: PageFrame, user: Rect): Rect {
	return normaliseRect(toDisplayed(frame, { x: user[0], y: user[1] }), toDisplayed(frame, { x: user[2], y: user[3] }));
}

/** A rectangle on the displayed page (corners in either order) in user space, lower left first. */
export function userRect(frame: PageFrame, shown: Rect): Rect {
	return normaliseRect(toUser(frame, { x: shown[0], y: shown[1] }), toUser(frame, { x: shown[2], y: shown[3] }));
}

/** A screen point to the displayed page: `left`, `top` are the page box's screen position. */
export function screenToDisplayed(cx: number, cy: number, left: number, top: number, pageHeightPt: number, scale: number): Point {
	return { x: (cx - left) / scale, y: pageHeightPt - (cy - top) / scale };
}

export interface CssBox {
	left: number;
	top: number;
	width: number;
	height: number;
}

/** A rectangle on the displayed page to its CSS box inside the page box. */
export function displayedRectToBox(rect: Rect, pageHeightPt: number, scale: number): CssBox {
	const [x0, y0, x1, y1] = rect;
	return {
		left: x0 * scale,
		top: (pageHeightPt - y1) * scale,
		width: (x1 - x0) * scale,
		height: (y1 - y0) * scale
	};
}

/** A user-space rectangle (a selection or search quad, an annotation) to its CSS box inside the page box. */
export function rectToBox(rect: Rect, frame: PageFrame, scale: number): CssBox {
	return displayedRectToBox(displayedRect(frame, rect), displayedSize(frame).height, scale);
}

/** Bitmap width in device pixels for a page box of the given CSS width. */
export function requestedWidth(boxWidthCss: number, devicePixelRatio: number | undefined): number {
	const ratio = devicePixelRatio && devicePixelRatio > 0 ? devicePixelRatio : 1;
	return Math.round(boxWidthCss * ratio);
}

/** Scroll offset that puts a line `offset` px into the page `pageTop` one third down the view. */
export function hitScrollTop(pageTop: number, lineOffset: number, viewHeight: number): number {
	return Math.max(0, pageTop + lineOffset - viewHeight / 3);
}

/**
 * The first of `count` boxes in column order whose bottom edge lies more than 1 px below
 * `viewTop`, found by halving (the bottoms grow down the column), so a scroll of a thousand pages
 * measures ten boxes, not all of them; the last box when none does, 0 when there is none.
 */
export function firstBelow(count: number, bottomOf: (index: number) => number, viewTop: number): number {
	let lo = 0;
	let hi = count - 1;
	if (hi < 0) return 0;
	while (lo < hi) {
		const mid = (lo + hi) >> 1;
		if (bottomOf(mid) > viewTop + 1) hi = mid;
		else lo = mid + 1;
	}
	return lo;
}

/** Keeps the content under the fingers while a pinch changes the zoom. */
export function pinchScroll(startScroll: number, midpoint: number, startZoom: number, newZoom: number): number {
	return Math.max(0, ((startScroll + midpoint) * newZoom) / startZoom - midpoint);
}
