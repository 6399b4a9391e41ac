// Which items of a scrolling list are within reach of its visible area: only they mount their
// content (canvas, buttons, overlays) and fetch bitmaps; the others are empty boxes of the right
// size, so a list of a thousand pages costs what the few near the view cost.
/** Where the indices in reach are kept: a SvelteSet, or flags of one's own. */
export interface ReachSet {
	add(index: number): unknown;
	delete(index: number): unknown;
}

/**
 * Keeps `reach` holding the index (from `indexOf`) of every item whose box lies within
 * `marginPx` above or below the visible area of `root`. Answers the function that stops watching.
 */
// Wider than any column of pages can be.
const SIDEWAYS_PX = 1_000_000;

export function watchReach(
	root: HTMLElement,
	items: Iterable<Element>,
	marginPx: number,
	reach: ReachSet,
	indexOf: (item: HTMLElement) => number
): () => void {
	const observer = new IntersectionObserver(
		(entries) => {
			for (const e of entries) {
				const i = indexOf(e.target as HTMLElement);
				if (e.isIntersecting) reach.add(i);
				else reach.delete(i);
			}
		},
		// Reach is above and below only: a page beside the visible area (a narrow page centred in a
		// column that a much wider one made wide) is still in reach.
		{ root, rootMargin: `${marginPx}px ${SIDEWAYS_PX}px ${marginPx}px ${SIDEWAYS_PX}px` }
	);
	for (const el of items) observer.observe(el);
	return () => observer.disconnect();
}
