export const MIN_ZOOM = 0.25;
export const MAX_ZOOM = 4;
const STEP = 1.25;

export function clampZoom(z: number): number {
	if (!Number.isFinite(z)) return 1;
	return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, z));
}

export function zoomIn(z: number): number {
	return Math.min(MAX_ZOOM, z * STEP);
}

export function zoomOut(z: number): number {
	return Math.max(MIN_ZOOM, z / STEP);
}

/** The zoom at which a page `firstPageWidthPt` wide fills `roomPx` CSS pixels. */
export function fitWidthZoom(roomPx: number, firstPageWidthPt: number): number {
	return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, roomPx / ((firstPageWidthPt * 96) / 72)));
}

/** The document view's margin either side of the pages, in CSS pixels. */
const PAGE_MARGINS = 2 * 16;
/** What a vertical scroll bar may take when the view is not there to be measured. */
const SCROLL_BAR = 16;

/**
 * The width a page may take in the document view: the view's inner width (its scroll bar left
 * out) when it is shown, else the window's less a scroll bar; the pages' margins either side
 * left out, and a pixel for rounding.
 */
export function pageRoom(viewWidth: number | null, windowWidth: number): number {
	return (viewWidth ?? windowWidth - SCROLL_BAR) - PAGE_MARGINS - 1;
}

export function zoomCaption(z: number): string {
	return `${Math.round(z * 100)}%`;
}

export const COMPACT_WIDTH = 720;
/** A window this wide or narrower tightens the compact top bar further. */
export const NARROW_WIDTH = 480;
