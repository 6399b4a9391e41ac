import { describe, expect, it } from 'vitest';
import type { RedactionCandidate, RedactionScanResult } from '$lib/backend/api.generated';
import {
	FILL_KEY,
	applyLabel,
	applyTitle,
	areasOf,
	canFind,
	fillColour,
	noTextWarning,
	pageList,
	readFill,
	redactedNotice,
	stillReadableMessage,
	summaryText,
	termsOf,
	truncatedText
} from '$lib/redact/logic';
import { Rejection } from './fakes';
import { frameFixture, tick } from './frame-fixture';
import { MemoryStorage } from './fakes';

function hit(
	pageIndex: number,
	quads: [number, number, number, number][] = [[10, 10, 50, 20]],
	over: Partial<RedactionCandidate> = {}
): RedactionCandidate {
	return {
		category: 'email',
		pageIndex,
		charStart: 0,
		charEnd: 3,
		quads,
		contextBefore: 'a ',
		contextMatch: 'x@y.z',
		contextAfter: ' b',
		...over
	};
}

function scanOf(candidates: RedactionCandidate[], over: Partial<RedactionScanResult> = {}): RedactionScanResult {
	return { candidates, pageCount: 3, pagesWithoutText: [], truncated: false, ...over };
}

describe('the stored fill', () => {
	it.each([
		[null, 'white'],
		['white', 'white'],
		['black', 'black'],
		['Black', 'white'],
		['grey', 'white'],
		['', 'white']
	])('%j reads as %s', (stored, want) => {
		const storage = new MemoryStorage();
		if (stored !== null) storage.setItem(FILL_KEY, stored);
		expect(readFill(storage as unknown as Storage)).toBe(want);
	});

	it('an unreadable store reads as white', () => {
		expect(
			readFill({
				getItem: () => {
					throw new Error('denied');
				}
			})
		).toBe('white');
	});

	it('sends white as ones and black as zeros', () => {
		expect(fillColour('white')).toEqual([1, 1, 1]);
		expect(fillColour('black')).toEqual([0, 0, 0]);
	});
});

describe('texts', () => {
	it.each([
		[[], ''],
		[[0], '1'],
		[[2, 0, 1], '1–3'],
		[[0, 1, 3, 5, 6, 7], '1–2, 4, 6–8'],
		[[4, 4, 2], '3, 5']
	])('pages %j read %s', (pages, want) => expect(pageList(pages)).toBe(want));

	it.each([
		[[], 'No matches.'],
		[[hit(0)], '1 match on 1 page'],
		[[hit(0), hit(0)], '2 matches on 1 page'],
		[[hit(0), hit(2), hit(2)], '3 matches on 2 pages']
	])('summary of %#', (candidates, want) => expect(summaryText(scanOf(candidates))).toBe(want));

	it.each([
		[[], 3, null],
		[
			[0, 1, 2],
			3,
			'This document has no text layer — it is images of pages, so nothing in it can be found. Run OCR first, or draw boxes with the Redact tool.'
		],
		[
			[1],
			3,
			'Page 2 has no text layer (a scanned image), so nothing on it can be found. Run OCR first, or draw boxes with the Redact tool.'
		],
		[
			[0, 1, 3],
			5,
			'Pages 1–2, 4 have no text layer (scanned images), so nothing on them can be found. Run OCR first, or draw boxes with the Redact tool.'
		]
	])('pages without text %j of %i', (without, count, want) => {
		expect(noTextWarning(scanOf([], { pagesWithoutText: without, pageCount: count }))).toBe(want);
	});

	it('says when the list was cut short', () => {
		expect(truncatedText(scanOf([hit(0), hit(1)], { truncated: true }))).toBe(
			'Showing the first 2 matches. Turn off a category or narrow a phrase to see the rest.'
		);
		expect(truncatedText(scanOf([hit(0)]))).toBeNull();
	});

	it.each([
		[1, 'Redact 1 item', 'Redact 1 item?', 'Redacted 1 item.'],
		[4, 'Redact 4 items', 'Redact 4 items?', 'Redacted 4 items.']
	])('%i items', (n, label, title, notice) => {
		expect(applyLabel(n)).toBe(label);
		expect(applyTitle(n)).toBe(title);
		expect(redactedNotice(n, false)).toBe(notice);
		expect(redactedNotice(n, true)).toBe(`${notice} Checked the saved file: none of it can be found. ⌘Z undoes it.`);
		// Text outside the areas that did not stay is said instead, with its pages.
		for (const clean of [true, false])
			expect(redactedNotice(n, clean, [0, 2])).toBe(
				`${notice} Checked the saved file: something outside the redacted areas changed too (page 1, 3). ⌘Z undoes it.`
			);
		// What went whole beside the areas is said after that, each kind and page once.
		const removed = [
			{ pageIndex: 2, kind: 'image' as const },
			{ pageIndex: 0, kind: 'softMask' as const },
			{ pageIndex: 2, kind: 'image' as const }
		];
		expect(redactedNotice(n, true, [], removed)).toBe(
			`${notice} Checked the saved file: none of it can be found. ⌘Z undoes it. Content beside the redacted areas that could not be cut at their edges went with them: an image that cannot be redacted pixel by pixel, a transparency mask (page 1, 3).`
		);
	});

	it('names the still-readable pages in their order, once each', () => {
		const areas = [3, 0, 3].map((pageIndex) => ({ pageIndex, rect: [0, 0, 1, 1] as [number, number, number, number] }));
		expect(stillReadableMessage(areas)).toBe(
			'Some text can still be found where it was redacted (page 4, 1). Draw a box over it with the Redact tool, or undo and try again.'
		);
	});
});

describe('rules', () => {
	it.each([
		['', []],
		['alpha\n\n  beta  \n', ['alpha', 'beta']],
		['one\r\ntwo', ['one', 'two']],
		['   \n\t', []]
	])('words %j are %j', (text, want) => expect(termsOf(text)).toEqual(want));

	it.each([
		[[], [], false, false],
		[['email'], [], false, true],
		[[], ['x'], false, true],
		[['email'], ['x'], true, false]
	])('find with %j and %j while running %s: %s', (cats, terms, running, want) => expect(canFind(cats, terms, running)).toBe(want));

	it('sends one area per quad of every checked hit, in hit order, with its page', () => {
		const two = hit(1, [
			[1, 2, 3, 4],
			[5, 6, 7, 8]
		]);
		const areas = areasOf([hit(0), two, hit(2)], [false, true, true]);
		expect(areas).toEqual([
			{ pageIndex: 1, rect: [1, 2, 3, 4] },
			{ pageIndex: 1, rect: [5, 6, 7, 8] },
			{ pageIndex: 2, rect: [10, 10, 50, 20] }
		]);
	});
});

describe('the panel and the tool', () => {
	const f = frameFixture();

	async function opened() {
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		app.tools.setMode('edit');
		app.tools.runEntry('findRedact');
		return app;
	}

	function answerNext(app: ReturnType<typeof f.makeApp>, value: string | null) {
		return f.dialog(app).then((req) => {
			app.dialogs.close(value);
			return req;
		});
	}

	it('opening closes the find bar; closing clears the scan and the notice', async () => {
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		app.tools.openPanels.find = true;
		app.tools.runEntry('findRedact');
		expect(app.tools.openPanels.find).toBe(false);
		expect(app.tools.openPanels.findRedact).toBe(true);
		f.bridge.reply('scan_for_redaction_cmd', () => scanOf([hit(0)]));
		await app.redact.find({ categories: ['email'], terms: [], matchCase: false, wholeWord: true });
		expect(app.redact.hits).toHaveLength(1);
		app.tools.runEntry('findRedact');
		expect(app.tools.openPanels.findRedact).toBe(false);
		expect(app.redact.scan).toBeNull();
		expect(app.redact.hits).toBeNull();
	});

	it('a scan checks every hit and selects the first; the request carries the choices', async () => {
		const app = await opened();
		f.bridge.reply('scan_for_redaction_cmd', () => scanOf([hit(0), hit(1)]));
		await app.redact.find({ categories: ['email', 'iban'], terms: ['Jane Doe'], matchCase: true, wholeWord: false });
		expect(f.sent('scan_for_redaction_cmd')[0].args).toEqual({
			request: { handle: 1, categories: ['email', 'iban'], terms: ['Jane Doe'], matchCase: true, wholeWord: false }
		});
		expect(app.redact.checked).toEqual([true, true]);
		expect(app.redact.activeIndex).toBe(0);
		app.redact.setAll(false);
		expect(app.redact.checkedCount).toBe(0);
	});

	it('drops a scan reply for a document no longer shown', async () => {
		const app = await opened();
		let answer: (v: unknown) => void = () => {};
		f.bridge.reply('scan_for_redaction_cmd', () => new Promise((r) => (answer = r)));
		const running = app.redact.find({ categories: ['email'], terms: [], matchCase: false, wholeWord: true });
		await tick();
		await app.documents.openPath('/d/b.pdf');
		answer(scanOf([hit(0)]));
		await running;
		expect(app.redact.scan).toBeNull();
		expect(app.redact.scanning).toBe(false);
		expect(app.banner).toBeNull();
	});

	it('a failed scan shows in the banner and keeps what was shown', async () => {
		const app = await opened();
		f.bridge.reply('scan_for_redaction_cmd', () => new Rejection('The document is not open.'));
		await app.redact.find({ categories: ['email'], terms: [], matchCase: false, wholeWord: true });
		expect(app.banner).toContain('not open');
		expect(app.redact.scanning).toBe(false);
	});

	it('apply: confirms, sends the checked quads with the fill, then shows the notice; an undo clears it', async () => {
		const app = await opened();
		app.redact.setFill('black');
		expect(f.storage.getItem(FILL_KEY)).toBe('black');
		f.bridge.reply('scan_for_redaction_cmd', () =>
			scanOf([
				hit(0, [
					[1, 1, 2, 2],
					[3, 3, 4, 4]
				]),
				hit(2)
			])
		);
		await app.redact.find({ categories: ['email'], terms: [], matchCase: false, wholeWord: true });
		app.redact.toggleHit(1);
		const after = f.doc('/d/a.pdf', { can_undo: true, is_dirty: true });
		f.bridge.reply('redact_areas_cmd', () => ({ document: after, redacted: 2, stillReadable: [], changedOutside: [], removedWhole: [] }));
		const applying = app.redact.apply();
		const req = await answerNext(app, 'ok');
		expect(req).toMatchObject({ title: 'Redact 1 item?', confirmLabel: 'Redact 1 item', destructive: true });
		await applying;
		expect(f.sent('redact_areas_cmd')[0].args).toEqual({
			request: {
				handle: 1,
				areas: [
					{ pageIndex: 0, rect: [1, 1, 2, 2] },
					{ pageIndex: 0, rect: [3, 3, 4, 4] }
				],
				color: [0, 0, 0]
			}
		});
		expect(app.documents.doc?.handle).toBe(after.handle);
		expect(app.redact.scan).toBeNull();
		expect(app.redact.notice).toBe('Redacted 1 item. Checked the saved file: none of it can be found. ⌘Z undoes it.');
		expect(app.busy).toBe(false);
		f.bridge.reply('undo_cmd', () => f.doc('/d/a.pdf'));
		await app.history.undo();
		expect(app.redact.notice).toBeNull();
	});

	it('apply with text left readable: the notice alone and the alert naming the pages', async () => {
		const app = await opened();
		f.bridge.reply('scan_for_redaction_cmd', () => scanOf([hit(1), hit(2)]));
		await app.redact.find({ categories: ['email'], terms: [], matchCase: false, wholeWord: true });
		f.bridge.reply('redact_areas_cmd', (a) => ({
			document: f.doc('/d/a.pdf'),
			redacted: 2,
			stillReadable: (a.request as { areas: unknown[] }).areas
		}));
		const applying = app.redact.apply();
		await answerNext(app, 'ok');
		const alert = await answerNext(app, 'ok');
		await applying;
		expect(alert).toMatchObject({ kind: 'alert', title: 'Find & redact' });
		expect(alert.message).toContain('(page 2, 3)');
		expect(app.redact.notice).toBe('Redacted 2 items.');
	});

	it('apply that changed something outside the areas says so instead of calling the file clean', async () => {
		const app = await opened();
		f.bridge.reply('scan_for_redaction_cmd', () => scanOf([hit(1)]));
		await app.redact.find({ categories: ['email'], terms: [], matchCase: false, wholeWord: true });
		f.bridge.reply('redact_areas_cmd', () => ({
			document: f.doc('/d/a.pdf'),
			redacted: 1,
			stillReadable: [],
			changedOutside: [1],
			removedWhole: [{ pageIndex: 1, kind: 'imageSamples' }]
		}));
		const applying = app.redact.apply();
		await answerNext(app, 'ok');
		await applying;
		expect(app.redact.notice).toBe(
			'Redacted 1 item. Checked the saved file: something outside the redacted areas changed too (page 2). ⌘Z undoes it. ' +
				'Content beside the redacted areas that could not be cut at their edges went with them: whole pixels of a coarse image (page 2).'
		);
	});

	it('a declined apply sends nothing', async () => {
		const app = await opened();
		f.bridge.reply('scan_for_redaction_cmd', () => scanOf([hit(0)]));
		await app.redact.find({ categories: ['email'], terms: [], matchCase: false, wholeWord: true });
		const applying = app.redact.apply();
		await answerNext(app, null);
		await applying;
		expect(f.sent('redact_areas_cmd')).toHaveLength(0);
		expect(app.redact.scan).not.toBeNull();
	});

	it('an edit while a scan is shown replaces the list with the notice', async () => {
		const app = await opened();
		f.bridge.reply('scan_for_redaction_cmd', () => scanOf([hit(0)]));
		await app.redact.find({ categories: ['email'], terms: [], matchCase: false, wholeWord: true });
		app.documents.apply(app.documents.active, f.doc('/d/a.pdf'));
		expect(app.redact.scan).toBeNull();
		expect(app.redact.notice).toBe('The document changed. Find again to see what is left.');
	});

	it('on a narrow window a selected hit hides the panel; Escape leaves the peek, then closes', async () => {
		const f2 = f.makeApp({ windowWidth: () => 600 });
		await f2.documents.openPath('/d/a.pdf');
		f2.tools.setMode('edit');
		f2.tools.runEntry('findRedact');
		f.bridge.reply('scan_for_redaction_cmd', () => scanOf([hit(0), hit(1)]));
		await f2.redact.find({ categories: ['email'], terms: [], matchCase: false, wholeWord: true });
		f2.redact.select(1);
		expect(f2.redact.peek).toBe(true);
		expect(f2.redact.activeIndex).toBe(1);
		const key = { key: 'Escape', metaKey: false, ctrlKey: false, shiftKey: false, altKey: false, inEditable: false };
		expect(f2.handleKey(key)).toBe(true);
		expect(f2.redact.peek).toBe(false);
		expect(f2.tools.openPanels.findRedact).toBe(true);
		expect(f2.handleKey(key)).toBe(true);
		expect(f2.tools.openPanels.findRedact).toBe(false);
	});

	it('the Redact tool: confirms, sends its one area in user space with the fill, alerts when text is left', async () => {
		const app = f.makeApp();
		f.bridge.reply('open_document', (a) =>
			f.doc(a.path as string, { page_sizes: [{ width: 792, height: 612, rotation: 90, box: [0, 0, 612, 792] }], page_count: 1 })
		);
		await app.documents.openPath('/d/turned.pdf');
		f.bridge.reply('redact_areas_cmd', (a) => ({
			document: f.doc('/d/turned.pdf'),
			redacted: 1,
			stillReadable: (a.request as { areas: unknown[] }).areas
		}));
		const running = app.redact.redactBox(0, [100, 200, 300, 250]);
		const confirm = await answerNext(app, 'ok');
		expect(confirm).toMatchObject({ title: 'Redact this area?', confirmLabel: 'Redact', destructive: true });
		const alert = await answerNext(app, 'ok');
		await running;
		expect(alert).toMatchObject({ kind: 'alert', title: 'Redact' });
		// Shown x runs along user y on a page turned a quarter; shown y runs down user x.
		expect(f.sent('redact_areas_cmd')[0].args).toEqual({
			request: { handle: 1, areas: [{ pageIndex: 0, rect: [362, 100, 412, 300] }], color: [1, 1, 1] }
		});
		expect(f.sent('redact_page_cmd')).toHaveLength(0);
	});

	it('a declined drag sends nothing', async () => {
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		const running = app.redact.redactBox(0, [10, 10, 100, 100]);
		await answerNext(app, null);
		await running;
		expect(f.sent('redact_areas_cmd')).toHaveLength(0);
	});
});
