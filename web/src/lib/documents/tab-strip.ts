// The tab strip scrolls sideways when the tabs do not fit: the active tab is kept in sight, and
// each end shows whether more tabs lie beyond it.

/** How far a revealed tab stays from the strip's edge, so the fade never covers it. */
export const REVEAL_MARGIN_PX = 28;

/**
 * The scroll position that brings the item (its left edge and width within the strip's content)
 * into view, moving as little as possible; the position itself when it is in view already.
 */
export function revealScrollLeft(scrollLeft: number, viewWidth: number, itemLeft: number, itemWidth: number): number {
	const margin = Math.min(REVEAL_MARGIN_PX, Math.max(0, (viewWidth - itemWidth) / 2));
	if (itemLeft - margin < scrollLeft) return Math.max(0, itemLeft - margin);
	if (itemLeft + itemWidth + margin > scrollLeft + viewWidth) return itemLeft + itemWidth + margin - viewWidth;
	return scrollLeft;
}

/** Whether tabs lie hidden before the start and beyond the end of the strip. */
export function hiddenBeyond(scrollLeft: number, viewWidth: number, scrollWidth: number): { start: boolean; end: boolean } {
	return { start: scrollLeft > 1, end: scrollLeft + viewWidth < scrollWidth - 1 };
}

/** One press of a strip's arrow: most of the strip's width. */
export function stepScrollLeft(scrollLeft: number, viewWidth: number, scrollWidth: number, direction: -1 | 1): number {
	const step = Math.max(60, viewWidth * 0.75);
	return Math.min(Math.max(0, scrollWidth - viewWidth), Math.max(0, scrollLeft + direction * step));
}
