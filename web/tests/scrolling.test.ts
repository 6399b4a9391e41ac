import { describe, expect, it } from 'vitest';
import { positionOf, scrollKeyOf, scrollTargetFor, scrollTopFor, type ScrollArea } from '$lib/view/scrolling';
import { hiddenBeyond, revealScrollLeft, stepScrollLeft } from '$lib/documents/tab-strip';
import { rowHeight } from '$lib/pages/logic';

describe('a view position', () => {
	// Three page boxes 100 px high with 16 px between them, the view scrolled 150 px down.
	const boxes = (scroll: number) => [0, 1, 2].map((i) => ({ top: 16 + i * 116 - scroll, bottom: 116 + i * 116 - scroll }));

	it.each([
		[0, { page: 0, fraction: 0 }],
		[66, { page: 0, fraction: 0.5 }],
		[115, { page: 1, fraction: 0 }],
		[150, { page: 1, fraction: 0.18 }],
		[400, null]
	])('scrolled %d px down: %j', (scroll, want) => {
		const at = positionOf(boxes(scroll), 7);
		if (want === null) expect(at).toBeNull();
		else expect(at).toMatchObject({ page: want.page, left: 7, fraction: expect.closeTo(want.fraction, 2) });
	});

	it('comes back at the same place of the page at another zoom', () => {
		const at = positionOf(boxes(150), 0)!;
		// Twice the zoom: page 1 starts at 264 px of the column and is 200 px high.
		expect(scrollTopFor(at, 264, 200)).toBeCloseTo(264 + 0.18 * 200, 0);
		expect(scrollTopFor({ page: 0, fraction: 0, left: 0 }, -5, 100)).toBe(0);
	});
});

describe('the scrolling keys', () => {
	it.each([
		['PageDown', false, 'pageDown'],
		['PageUp', false, 'pageUp'],
		[' ', false, 'pageDown'],
		[' ', true, 'pageUp'],
		['Home', false, 'top'],
		['End', false, 'bottom'],
		['ArrowDown', false, 'lineDown'],
		['ArrowUp', false, 'lineUp'],
		['ArrowLeft', false, 'left'],
		['ArrowRight', true, 'right'],
		['Enter', false, null],
		['a', false, null],
		['Tab', false, null]
	] as const)('%j (shift %s) is %s', (key, shift, want) => expect(scrollKeyOf(key, shift)).toBe(want));

	const area: ScrollArea = { top: 500, left: 10, width: 800, height: 600, scrollWidth: 1000, scrollHeight: 5000 };
	it.each([
		['pageDown', { top: 1060, left: 10 }],
		['pageUp', { top: 0, left: 10 }],
		['lineDown', { top: 540, left: 10 }],
		['lineUp', { top: 460, left: 10 }],
		['top', { top: 0, left: 10 }],
		['bottom', { top: 4400, left: 10 }],
		['left', { top: 500, left: 0 }],
		['right', { top: 500, left: 50 }]
	] as const)('%s scrolls to %j', (key, want) => expect(scrollTargetFor(key, area)).toEqual(want));

	it('never scrolls past the ends', () => {
		expect(scrollTargetFor('pageDown', { ...area, top: 4300 }).top).toBe(4400);
		expect(scrollTargetFor('right', { ...area, left: 195 }).left).toBe(200);
		expect(scrollTargetFor('bottom', { ...area, scrollHeight: 300 }).top).toBe(0);
	});
});

describe('the tab strip', () => {
	it.each([
		// scrollLeft, view width, tab left, tab width → scrollLeft
		[0, 500, 100, 120, 0], // in view: stays
		[0, 500, 600, 120, 248], // beyond the end: its right edge 28 px inside
		[400, 500, 100, 120, 72], // before the start: its left edge 28 px inside
		[400, 500, 10, 120, 0],
		[0, 100, 300, 90, 295] // a tab nearly as wide as the strip: the margin shrinks
	])('scrolled %d, %d wide, tab at %d (%d wide): %d', (scroll, width, left, tabWidth, want) =>
		expect(revealScrollLeft(scroll, width, left, tabWidth)).toBe(want)
	);

	it('tells which ends hide tabs, and steps within the strip', () => {
		expect(hiddenBeyond(0, 500, 500)).toEqual({ start: false, end: false });
		expect(hiddenBeyond(0, 500, 1200)).toEqual({ start: false, end: true });
		expect(hiddenBeyond(300, 500, 1200)).toEqual({ start: true, end: true });
		expect(hiddenBeyond(700, 500, 1200)).toEqual({ start: true, end: false });
		expect(stepScrollLeft(0, 500, 1200, 1)).toBe(375);
		expect(stepScrollLeft(600, 500, 1200, 1)).toBe(700);
		expect(stepScrollLeft(100, 500, 1200, -1)).toBe(0);
	});
});

describe('a pages panel row', () => {
	it.each([
		[{ width: 612, height: 792 }, 101], // a portrait letter page: its thumbnail sets the height
		[{ width: 792, height: 612 }, 94], // landscape: the buttons beside it do
		[{ width: 0, height: 0 }, 94]
	])('%j is %d px high', (size, want) => expect(rowHeight(size)).toBe(want));
});
