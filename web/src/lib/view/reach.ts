// Which items of a scrolling list are within reach of its visible area: only they mount their
// content (canvas, buttons, overlays) and fetch bitmaps; the others are empty boxes of the right
// size, so a list of a thousand pages costs what the few near the view cost.
import type { SvelteSet } from 'svelte/reactivity';

/**
 * Keeps `reach` holding the index (from `indexOf`) of every item whose box lies within
 * `marginPx` above or below the visible area of `root`. Answers the function that stops watching.
 */
export function watchReach(
	root: HTMLElement,
	items: Iterable<Element>,
	marginPx: number,
	reach: SvelteSet<number>,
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
		{ root, rootMargin: `${marginPx}px 0px ${marginPx}px 0px` }
	);
	for (const el of items) observer.observe(el);
	return () => observer.disconnect();
}
