import { afterEach, describe, expect, it, vi } from 'vitest';
import { Rejection } from './fakes';
import { frameFixture, tick } from './frame-fixture';
import { entryAvailable } from '$lib/catalogue/availability';
import { SEARCH_DELAY_MS } from '$lib/find/find.svelte';
import { activeOutlineIndex, contentsHint, snippetBefore } from '$lib/find/logic';
import type { SearchHit } from '$lib/backend/types';

const f = frameFixture();

function hit(pageIndex: number, n = 0): SearchHit {
	return {
		pageIndex,
		charStart: n,
		charEnd: n + 2,
		quads: [[10, 700 - n, 40, 712 - n]],
		contextBefore: 'a ',
		contextMatch: 'hit',
		contextAfter: ' b'
	};
}

afterEach(() => vi.useRealTimers());

describe('the find bar', () => {
	it('is offered with the contents and OCR entries', () => {
		for (const id of ['find', 'outline', 'ocr']) expect(entryAvailable(id)).toBe(true);
	});

	it('searches once, 200 ms after the last key, and wraps round the hits', async () => {
		f.bridge.reply('search_document_cmd', () => ({ hits: [hit(0), hit(1), hit(2)], truncated: false }));
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		vi.useFakeTimers();
		app.handleKey({ key: 'f', metaKey: true, ctrlKey: false, shiftKey: false, altKey: false, inEditable: false });
		expect(app.find.open).toBe(true);
		for (const q of ['w', 'wo', 'wor']) app.find.type(q);
		vi.advanceTimersByTime(SEARCH_DELAY_MS - 1);
		expect(f.sent('search_document_cmd')).toHaveLength(0);
		vi.advanceTimersByTime(1);
		vi.useRealTimers();
		await tick();
		expect(f.sent('search_document_cmd').map((c) => c.args.request)).toEqual([
			{ handle: 1, query: 'wor', matchCase: false, wholeWord: false }
		]);
		expect(app.find.countText).toBe('1 of 3');
		app.find.activeIndex = 2;
		app.find.move(1);
		expect(app.find.activeIndex).toBe(0);
		app.find.move(-1);
		expect(app.find.activeIndex).toBe(2);
		app.handleKey({ key: 'g', metaKey: false, ctrlKey: true, shiftKey: false, altKey: false, inEditable: true });
		expect(app.find.activeIndex).toBe(0);
		app.handleKey({ key: 'Escape', metaKey: false, ctrlKey: false, shiftKey: false, altKey: false, inEditable: true });
		expect(app.find.open).toBe(false);
		expect(app.find.hits).toEqual([]);
		expect(app.find.query).toBe('wor');
	});

	it('clears on a blank query without asking, and shows the limit', async () => {
		f.bridge.reply('search_document_cmd', () => ({ hits: Array.from({ length: 500 }, (_, i) => hit(0, i)), truncated: true }));
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		app.find.openBar();
		app.find.query = '   ';
		await app.find.search();
		expect(f.sent('search_document_cmd')).toHaveLength(0);
		expect(app.find.countText).toBe('');
		app.find.query = 'e';
		app.find.enter(false);
		await tick();
		expect(app.find.countText).toBe('1 of 500+');
	});

	it('uses only the latest answer and searches again after an edit', async () => {
		const answers: ((v: unknown) => void)[] = [];
		f.bridge.reply('search_document_cmd', () => new Promise((resolve) => answers.push(resolve)));
		f.bridge.reply('rotate_pages_cmd', () => f.doc('/d/a.pdf', { can_undo: true }));
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		app.find.openBar();
		app.find.query = 'old';
		void app.find.search();
		app.find.query = 'new';
		void app.find.search();
		answers[1]({ hits: [hit(1)], truncated: false });
		await tick();
		answers[0]({ hits: [hit(0), hit(2)], truncated: false });
		await tick();
		expect(app.find.hits.map((h) => h.pageIndex)).toEqual([1]);
		await app.documents.update(
			(info) => app.backend.call('rotate_pages_cmd', { handle: info.handle, pageIndices: [0], deltaDegrees: 90 }),
			{ edited: true }
		);
		await tick();
		expect(f.sent('search_document_cmd').at(-1)?.args.request).toMatchObject({ handle: 2, query: 'new' });
	});

	it('shows a failed search in the banner, as done without hits', async () => {
		f.bridge.reply('search_document_cmd', () => new Rejection({ Engine: 'unknown document handle 1' }));
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		app.find.openBar();
		app.find.query = 'x';
		await app.find.search();
		expect(app.banner).toBe('unknown document handle 1');
		expect(app.find.countText).toBe('No matches');
	});

	it('never shows beside Find & redact, and closes on another tab', async () => {
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		app.tools.openPanels.findRedact = true;
		app.tools.runEntry('find');
		expect(app.tools.openPanels.findRedact).toBe(false);
		expect(app.find.open).toBe(true);
		await app.documents.openPath('/d/b.pdf');
		expect(app.find.open).toBe(false);
	});
});

describe('the results list', () => {
	it('starts a snippet cut out of the page at a word, and keeps one from the start of the page', () => {
		expect(snippetBefore('ntract was signed by both ', 120)).toBe('…was signed by both ');
		expect(snippetBefore(' the contract ', 120)).toBe('…the contract ');
		expect(snippetBefore('Contract: ', 10)).toBe('Contract: ');
		expect(snippetBefore('', 300)).toBe('');
		expect(snippetBefore('abcdefghijklmnopqrstuvwxyz', 300)).toBe('…abcdefghijklmnopqrstuvwxyz');
	});
});

describe('the contents panel', () => {
	const entries = [
		{ title: 'One', pageIndex: 0, depth: 0, hasChildren: true },
		{ title: 'No page', pageIndex: null, depth: 1, hasChildren: false },
		{ title: 'Two', pageIndex: 3, depth: 1, hasChildren: false },
		{ title: 'Three', pageIndex: 5, depth: 0, hasChildren: false }
	];

	it('marks the last bookmark at or before the current page', () => {
		expect(activeOutlineIndex(entries, 0)).toBe(0);
		expect(activeOutlineIndex(entries, 4)).toBe(2);
		expect(activeOutlineIndex(entries, 9)).toBe(3);
		expect(activeOutlineIndex([], 2)).toBe(-1);
	});

	it('marks the first bookmark of the current page, not the next one on it, and the one clicked', () => {
		const sections = [
			{ title: 'Chapter', pageIndex: 2, depth: 0, hasChildren: true },
			{ title: 'Section', pageIndex: 2, depth: 1, hasChildren: false },
			{ title: 'Next', pageIndex: 4, depth: 1, hasChildren: false }
		];
		expect(activeOutlineIndex(sections, 2)).toBe(0);
		expect(activeOutlineIndex(sections, 3)).toBe(1);
		expect(activeOutlineIndex(sections, 4)).toBe(2);
		expect(activeOutlineIndex(sections, 2, 1)).toBe(1);
		// Scrolled on from the page of the one clicked: the page decides again.
		expect(activeOutlineIndex(sections, 4, 1)).toBe(2);
		expect(activeOutlineIndex(sections, 1)).toBe(-1);
	});

	it('names whether there are bookmarks', () => {
		expect(contentsHint(entries)).toBe('Contents');
		expect(contentsHint([])).toBe('Contents — this document has no bookmarks');
	});
});
