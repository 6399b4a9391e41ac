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

/** The zoom at which the first page fills a narrow window's width. */
export function fitWidthZoom(windowWidth: number, firstPageWidthPt: number): number {
	return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, (windowWidth - 16) / ((firstPageWidthPt * 96) / 72)));
}

export function zoomCaption(z: number): string {
	return `${Math.round(z * 100)}%`;
}

export const COMPACT_WIDTH = 720;
/** A window this wide or narrower tightens the compact top bar further. */
export const NARROW_WIDTH = 480;
