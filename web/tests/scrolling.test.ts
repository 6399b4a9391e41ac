import { describe, expect, it } from 'vitest';
import { positionOf, scrollKeyOf, scrollTargetFor, scrollTopFor, type ScrollArea } from '$lib/view/scrolling';
import { hiddenBeyond, revealScrollLeft, stepScrollLeft } from '$lib/documents/tab-strip';
import { rowHeight } from '$lib/pages/logic';
import { columnLayout, pageAtTop, pagesWithin } from '$lib/view/column';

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

describe("the document view's column", () => {
	// Pages of 100, 50 and 200 pt at scale 1.5 (150, 75 and 300 px), 16 px above and below each.
	const sizes = [100, 50, 200].map((height, i) => ({ width: 80 + i * 40, height }));
	const layout = columnLayout(sizes, 1.5);

	it('places each page below the one before, the gap between, and ends with the column height', () => {
		expect([...layout.tops]).toEqual([16, 182, 273, 589]);
		expect([...layout.heights]).toEqual([150, 75, 300]);
		expect(layout.width).toBe(240);
	});

	it.each([
		// the band's top and bottom in the column, then the pages meeting it
		[0, 10, { first: 0, end: 0 }],
		[0, 17, { first: 0, end: 1 }],
		[165, 183, { first: 0, end: 2 }],
		[166, 183, { first: 1, end: 2 }],
		[200, 2000, { first: 1, end: 3 }],
		[573, 2000, { first: 3, end: 3 }],
		[-900, 5000, { first: 0, end: 3 }]
	])('the band from %d to %d meets %j', (top, bottom, want) => {
		expect(pagesWithin(layout, top, bottom)).toEqual(want);
	});

	it.each([
		[0, 0],
		[164, 0],
		[165, 1],
		[300, 2],
		[10_000, 2]
	])('scrolled %d px down, the page at the top is %d', (y, page) => {
		expect(pageAtTop(layout, y)).toBe(page);
	});

	// A long document's boxes are as high as the web view lays them out (1/64 px), so the sum of
	// ten thousand of them is exact: page 10,000 is where the web view would put it.
	it('keeps heights in the layout unit, so a long column adds up exactly', () => {
		const long = columnLayout(
			Array.from({ length: 10_000 }, () => ({ width: 612, height: 792 })),
			96 / 72 / 3
		);
		expect(long.heights[0] * 64).toBe(Math.round(long.heights[0] * 64));
		expect(long.tops[9_999]).toBe(16 + 9_999 * (long.heights[0] + 16));
		expect(pageAtTop(long, long.tops[5_000])).toBe(5_000);
	});
});
