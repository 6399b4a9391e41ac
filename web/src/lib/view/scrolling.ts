// Where the document view is scrolled to, kept per tab, and the keys that scroll it.

/**
 * A tab's place in its document: the page at the top of the view, how much of that page lies
 * above the view's top edge (0 to 1), and the horizontal scroll. A page and a share of it, not
 * pixels, so the place survives a zoom change or a new reply with other page sizes.
 */
export interface ViewPosition {
	page: number;
	fraction: number;
	left: number;
}

/** A page box relative to the view's top edge (CSS pixels; negative above it). */
export interface BoxEdges {
	top: number;
	bottom: number;
}

/** The position for page boxes in page order: the first box reaching more than 1 px below the top. */
export function positionOf(boxes: readonly BoxEdges[], left: number): ViewPosition | null {
	for (let i = 0; i < boxes.length; i++) {
		const { top, bottom } = boxes[i];
		if (bottom > 1) return { page: i, fraction: Math.min(1, Math.max(0, -top / Math.max(bottom - top, 1))), left };
	}
	return null;
}

/** The scroll top that shows `position` again, given that page's box top and height in the column. */
export function scrollTopFor(position: ViewPosition, boxTop: number, boxHeight: number): number {
	return Math.max(0, boxTop + position.fraction * boxHeight);
}

export type ScrollKey = 'lineUp' | 'lineDown' | 'left' | 'right' | 'pageUp' | 'pageDown' | 'top' | 'bottom';

/** The keys that scroll the view: PageUp/PageDown, Space/Shift+Space, Home/End and the arrows. */
export function scrollKeyOf(key: string, shift: boolean): ScrollKey | null {
	switch (key) {
		case 'PageDown':
			return 'pageDown';
		case 'PageUp':
			return 'pageUp';
		case ' ':
		case 'Spacebar':
			return shift ? 'pageUp' : 'pageDown';
		case 'Home':
			return 'top';
		case 'End':
			return 'bottom';
		case 'ArrowDown':
			return 'lineDown';
		case 'ArrowUp':
			return 'lineUp';
		case 'ArrowLeft':
			return 'left';
		case 'ArrowRight':
			return 'right';
		default:
			return null;
	}
}

export interface ScrollArea {
	top: number;
	left: number;
	/** The visible size. */
	width: number;
	height: number;
	/** The whole content's size. */
	scrollWidth: number;
	scrollHeight: number;
}

export const LINE_STEP_PX = 40;

/** Where a key scrolls the view: a line is 40 px, a page the view's height less a line. */
export function scrollTargetFor(key: ScrollKey, area: ScrollArea): { top: number; left: number } {
	const maxTop = Math.max(0, area.scrollHeight - area.height);
	const maxLeft = Math.max(0, area.scrollWidth - area.width);
	const page = Math.max(LINE_STEP_PX, area.height - LINE_STEP_PX);
	const clampTop = (top: number) => Math.min(maxTop, Math.max(0, top));
	const clampLeft = (left: number) => Math.min(maxLeft, Math.max(0, left));
	switch (key) {
		case 'lineUp':
			return { top: clampTop(area.top - LINE_STEP_PX), left: area.left };
		case 'lineDown':
			return { top: clampTop(area.top + LINE_STEP_PX), left: area.left };
		case 'pageUp':
			return { top: clampTop(area.top - page), left: area.left };
		case 'pageDown':
			return { top: clampTop(area.top + page), left: area.left };
		case 'top':
			return { top: 0, left: area.left };
		case 'bottom':
			return { top: maxTop, left: area.left };
		case 'left':
			return { top: area.top, left: clampLeft(area.left - LINE_STEP_PX) };
		case 'right':
			return { top: area.top, left: clampLeft(area.left + LINE_STEP_PX) };
	}
}

/** What the frame asks of the document view that is shown. */
export interface Viewport {
	focus(): void;
	scroll(key: ScrollKey): void;
	/** The view's inner width in CSS pixels, its scroll bar left out. */
	width?(): number;
}
