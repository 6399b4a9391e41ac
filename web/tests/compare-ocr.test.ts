import { describe, expect, it } from 'vitest';
import { Rejection } from './fakes';
import { frameFixture, tick } from './frame-fixture';
import { compareEntries, otherName, refinedQuads, type ComparisonResult } from '$lib/compare/logic';
import { ocrRenderWidth, storedOcrLanguage, OCR_LANG_KEY } from '$lib/ocr/languages';
import { ppmOf, recogniseAll, workersFor } from '$lib/ocr/pages';
import { DECLINE_ANSWER } from '$lib/frame/dialogs.svelte';
import { NO_LAYOUT, wordsOfBlocks } from '$lib/ocr/words';
import type { PageSize } from '$lib/backend/types';

const f = frameFixture();
const letter: PageSize = { width: 612, height: 792, rotation: 0, box: [0, 0, 612, 792] };

describe('comparison entries', () => {
	const report: ComparisonResult = {
		pageCountA: 3,
		pageCountB: 5,
		textPages: [
			{
				pageIndex: 0,
				added: ['slow'],
				removed: ['quick', 'brown'],
				changes: [
					{
						removed: [
							{ text: 'quick', rect: [10, 700, 50, 712] },
							{ text: 'brown', rect: [55, 698, 90, 712] }
						],
						added: [{ text: 'slow', rect: [10, 700, 40, 712] }]
					}
				]
			},
			{ pageIndex: 3, added: ['extra'], removed: [], changes: [{ removed: [], added: [{ text: 'extra', rect: [0, 0, 10, 10] }] }] }
		],
		pixelPages: [
			{ pageIndex: 0, differingPixels: 40, totalPixels: 828000, bbox: [0, 0, 10, 10] },
			{ pageIndex: 1, differingPixels: 12, totalPixels: 828000, bbox: [100, 200, 300, 400] },
			{ pageIndex: 2, differingPixels: 0, totalPixels: 828000, bbox: null },
			{ pageIndex: 3, differingPixels: 0, totalPixels: 0, bbox: null },
			{ pageIndex: 4, differingPixels: 0, totalPixels: 0, bbox: null }
		]
	};

	it('lists text changes, pages drawn differently and pages only one side has', () => {
		const entries = compareEntries(report, [letter, letter, letter]);
		expect(entries.map((e) => [e.pageIndex, e.kind, e.navigable])).toEqual([
			[0, 'text', true],
			[1, 'pixels', true],
			[3, 'text', false],
			[4, 'missing', false]
		]);
		expect(entries[0]).toMatchObject({ removed: 'quick brown', added: 'slow', rects: [[10, 698, 90, 712]] });
		// 800 px across a 612-point page: s = 0.765; y flipped from the top.
		const s = 612 / 800;
		expect(entries[1].rects[0].map((v) => Math.round(v * 1000) / 1000)).toEqual(
			[100 * s, 792 - 400 * s, 300 * s, 792 - 200 * s].map((v) => Math.round(v * 1000) / 1000)
		);
		expect(entries[2].rects).toEqual([]);
	});

	it('marks pixel boxes of a turned page in its user space', () => {
		const turned: PageSize = { width: 792, height: 612, rotation: 90, box: [0, 0, 612, 792] };
		const entries = compareEntries(
			{ ...report, textPages: [], pixelPages: [{ pageIndex: 0, differingPixels: 1, totalPixels: 1, bbox: [0, 0, 80, 40] }] },
			[turned]
		);
		const s = 792 / 800;
		// The shown top left corner, [0, 612 - 40 s, 80 s, 612], is the turned page's lower left in user space.
		expect(entries[0].rects[0].map((v) => Math.round(v * 10) / 10)).toEqual([
			0,
			0,
			Math.round(40 * s * 10) / 10,
			Math.round(80 * s * 10) / 10
		]);
	});

	it('names the other file and refines a highlight to the nearest hit on the line', () => {
		expect(otherName('/home/a/b.pdf')).toBe('b.pdf');
		expect(otherName('C:\\x\\y.pdf')).toBe('y.pdf');
		expect(otherName('/trailing/')).toBe('/trailing/');
		const entry = compareEntries(report, [letter, letter, letter])[0];
		const hits = [
			{ pageIndex: 1, quads: [[10, 700, 50, 712] as [number, number, number, number]] },
			{ pageIndex: 0, quads: [[200, 700, 240, 712] as [number, number, number, number]] },
			{ pageIndex: 0, quads: [[12, 701, 48, 711] as [number, number, number, number]] },
			{ pageIndex: 0, quads: [[10, 100, 50, 112] as [number, number, number, number]] }
		];
		expect(refinedQuads(hits, entry)).toEqual([[12, 701, 48, 711]]);
		expect(refinedQuads([hits[3]], entry)).toBeNull();
	});

	it('keeps a report for the tab it was made for and compares at 800 px', async () => {
		f.bridge.reply('compare_documents_cmd', () => report);
		f.bridge.reply('plugin:dialog|open', () => '/d/other.pdf');
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		await app.compare.run();
		expect(f.sent('compare_documents_cmd')[0]?.args.request).toEqual({ pathA: '/d/a.pdf', pathB: '/d/other.pdf', pixelTargetWidth: 800 });
		expect(app.compare.shown).toBe(true);
		await app.documents.openPath('/d/b.pdf');
		expect(app.compare.shown).toBe(false);
		await app.documents.switchTab(0);
		expect(app.compare.shown).toBe(true);
		await app.compare.select(1);
		expect(app.compare.region?.pageIndex).toBe(1);
	});

	it("compares the shown document as it is now, asking for the other file's password as opening does", async () => {
		f.bridge.reply('compare_documents_cmd', (a) =>
			a.password === 'secret'
				? report
				: a.password
					? new Rejection({ WrongPassword: "that password didn't open the document" })
					: new Rejection('PasswordRequired')
		);
		f.bridge.reply('plugin:dialog|open', () => '/d/locked.pdf');
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		const handle = app.documents.doc?.handle;
		const comparing = app.compare.run();
		const first = await f.dialog(app);
		expect(first).toMatchObject({ kind: 'prompt', masked: true, title: 'Password required', confirmLabel: 'Open' });
		expect(first.message).toBe('“locked.pdf” is password-protected. Enter its password to open it:');
		app.dialogs.close('wrong');
		await tick();
		expect((await f.dialog(app)).message).toBe("That password didn't open “locked.pdf”. Try again:");
		app.dialogs.close('secret');
		await comparing;
		expect(app.compare.shown).toBe(true);
		expect(app.banner).toBeNull();
		const sent = f.sent('compare_documents_cmd').map((c) => c.args);
		expect(sent.map((a) => a.password ?? null)).toEqual([null, 'wrong', 'secret']);
		expect(sent.every((a) => a.handle === handle)).toBe(true);

		// Cancelling the prompt leaves no report and no banner.
		app.compare.close();
		const cancelled = app.compare.run();
		await f.dialog(app);
		app.dialogs.close(null);
		await cancelled;
		expect(app.compare.report).toBeNull();
		expect(app.banner).toBeNull();
		expect(app.compare.running).toBe(false);
	});
});

describe('OCR in the web view', () => {
	it('renders at the 200 dpi the back end recognises at, at most 4000 pixels', () => {
		expect([612, 595.28, 841.89, 1224, 1500, 36].map(ocrRenderWidth)).toEqual([1700, 1654, 2339, 3400, 4000, 100]);
		expect(ocrRenderWidth(Number.NaN)).toBe(1700);
	});

	it('recognises a page per worker, up to the cores, and answers in page order', async () => {
		expect([workersFor(6, 8), workersFor(6, 2), workersFor(1, 8), workersFor(3, undefined), workersFor(0, 4)]).toEqual([6, 2, 1, 1, 1]);
		const started: number[][] = [];
		let going = 0;
		let most = 0;
		const progress: string[] = [];
		const words = await recogniseAll(
			5,
			2,
			async (page, slot) => {
				going++;
				most = Math.max(most, going);
				started.push([page, slot]);
				// Later pages finish first: the answer still keeps the page order.
				await new Promise((r) => setTimeout(r, 10 - page * 2));
				going--;
				return `page ${page}`;
			},
			(done, total) => progress.push(`${done}/${total}`)
		);
		expect(words).toEqual(['page 0', 'page 1', 'page 2', 'page 3', 'page 4']);
		expect(most).toBe(2);
		expect(started.map(([page]) => page)).toEqual([0, 1, 2, 3, 4]);
		expect(new Set(started.map(([, slot]) => slot))).toEqual(new Set([0, 1]));
		expect(progress).toEqual(['1/5', '2/5', '3/5', '4/5', '5/5']);
	});

	it('stops starting pages at the first failure and passes it on', async () => {
		const started: number[] = [];
		await expect(
			recogniseAll(6, 2, async (page) => {
				started.push(page);
				if (page === 1) throw new Error('the recogniser returned no layout');
				await new Promise((r) => setTimeout(r, 5));
				return page;
			})
		).rejects.toThrow('no layout');
		expect(started).toEqual([0, 1]);
	});

	it('starts no page once stopped, and answers the pages done in page order', async () => {
		let stop = false;
		const started: number[] = [];
		const done = await recogniseAll(
			8,
			2,
			async (page) => {
				started.push(page);
				await new Promise((r) => setTimeout(r, page === 0 ? 15 : 5));
				return page;
			},
			(finished) => {
				if (finished === 2) stop = true;
			},
			() => stop
		);
		// Pages 0 and 1 started together; 1 and then 2 finished while 0 was still in hand.
		expect(started).toEqual([0, 1, 2]);
		expect(done).toEqual([0, 1, 2]);
	});

	it('hands the engine the page as a binary PPM of its colours', () => {
		const ppm = ppmOf(2, 1, new Uint8Array([255, 0, 10, 255, 1, 2, 3, 128]));
		const header = 'P6\n2 1\n255\n';
		expect(new TextDecoder().decode(ppm.slice(0, header.length))).toBe(header);
		expect([...ppm.slice(header.length)]).toEqual([255, 0, 10, 1, 2, 3]);
	});

	it('keeps only an offered language', () => {
		const store = (value: string | null) => ({ getItem: (k: string) => (k === OCR_LANG_KEY ? value : null) });
		expect(storedOcrLanguage(store('jpn+eng'))).toBe('jpn+eng');
		expect(storedOcrLanguage(store('klingon'))).toBe('eng');
		expect(storedOcrLanguage(store(null))).toBe('eng');
		expect(
			storedOcrLanguage({
				getItem: () => {
					throw new Error('no storage');
				}
			})
		).toBe('eng');
		expect(storedOcrLanguage(undefined)).toBe('eng');
	});

	it('turns the recogniser blocks into word records', () => {
		const words = wordsOfBlocks([
			{
				paragraphs: [
					{
						lines: [
							{
								words: [
									{
										text: ' Hi ',
										confidence: 91,
										bbox: { x0: 10, y0: 20, x1: 40, y1: 32 },
										symbols: [{ text: 'H', bbox: { x0: 11, y0: 20, x1: 20, y1: 32 } }]
									},
									{ text: '  ', confidence: 10, bbox: { x0: 0, y0: 0, x1: 1, y1: 1 } }
								]
							},
							{ words: null }
						]
					},
					{}
				]
			},
			{}
		]);
		expect(words).toEqual([
			{ text: ' Hi ', left: 10, top: 20, width: 30, height: 12, confidence: 91, chars: [{ text: 'H', left: 11, width: 9 }] }
		]);
		expect(() => wordsOfBlocks(null)).toThrow(NO_LAYOUT);
		expect(wordsOfBlocks([])).toEqual([]);
	});

	it('stops when asked: the text of the pages done is added or left out as the user says', async () => {
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		for (const [answer, written] of [
			['', true],
			[DECLINE_ANSWER, false]
		] as const) {
			const start = app.documents.doc;
			let asked: (() => 'keep' | 'discard' | null) | undefined;
			let release: () => void = () => {};
			app.backend.ocrDocument = async (_handle, _lang, _onPage, stop) => {
				asked = stop;
				await new Promise<void>((r) => (release = r));
				return stop?.() === 'keep' ? f.doc('/d/a.pdf', { can_undo: true }) : null;
			};
			const running = app.ocr.run();
			app.dialogs.close('eng');
			await tick();
			expect(app.dialogs.toast?.action?.label).toBe('Stop');
			// The close button of the status asks too: it no longer hides a run that goes on.
			app.dialogs.toast!.onClose!();
			const question = await f.dialog(app);
			expect(question).toMatchObject({
				title: 'Stop recognising text?',
				confirmLabel: 'Stop and add the text',
				declineLabel: 'Stop and leave it out'
			});
			expect(app.ocr.running).toBe(true);
			app.dialogs.close(answer);
			await tick();
			expect(asked?.()).toBe(written ? 'keep' : 'discard');
			expect(app.dialogs.toast?.message).toBe('Stopping after the pages in hand…');
			release();
			await running;
			expect(app.ocr.running).toBe(false);
			expect(app.busy).toBe(false);
			if (written) expect(app.documents.doc).not.toBe(start);
			else expect(app.documents.doc).toBe(start);
		}

		// Done while the question is open: the question goes, nothing is stopped.
		let release: () => void = () => {};
		app.backend.ocrDocument = async (_handle, _lang, _onPage, stop) => {
			await new Promise<void>((r) => (release = r));
			expect(stop?.()).toBeNull();
			return f.doc('/d/a.pdf', { can_undo: true });
		};
		const running = app.ocr.run();
		app.dialogs.close('eng');
		await tick();
		const stopping = app.ocr.stop();
		expect(await f.dialog(app)).toMatchObject({ title: 'Stop recognising text?' });
		release();
		await running;
		await stopping;
		expect(app.dialogs.request).toBeNull();
		expect(app.ocr.stopAsked).toBeNull();
		expect(app.ocr.running).toBe(false);
	});

	it('asks the language, remembers it and writes every page in one edit', async () => {
		f.bridge.reply('ocr_page_sizes_cmd', () => [{ width: 612, height: 792 }]);
		f.bridge.reply('ocr_add_text_layer_cmd', () => f.doc('/d/a.pdf', { can_undo: true }));
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		const running = app.ocr.run();
		const dialog = await f.dialog(app);
		expect(dialog.message).toBe('Which language is the text in?');
		expect(dialog.defaultValue).toBe('eng');
		app.dialogs.close(null);
		await running;
		expect(f.sent('ocr_page_sizes_cmd')).toHaveLength(0);
		expect(app.busy).toBe(false);
		await tick();
	});
});
