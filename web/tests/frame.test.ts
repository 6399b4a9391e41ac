import { describe, expect, it } from 'vitest';
import { frameFixture, tick } from './frame-fixture';
import { Rejection } from './fakes';
import type { SearchHit } from '$lib/backend/types';
import { TOOLS } from '$lib/catalogue/tables';
import { MODE_KEY } from '$lib/catalogue/tools.svelte';
import type { KeyLike } from '$lib/frame/frame.svelte';
import { PAGE_TOOLS } from '$lib/frame/page-tools';

const f = frameFixture();

describe('modes and keys', () => {
	const key = (k: string, over: Partial<KeyLike> = {}): KeyLike => ({
		key: k,
		code: /^[0-9]$/.test(k) ? `Digit${k}` : undefined,
		metaKey: false,
		ctrlKey: false,
		shiftKey: false,
		altKey: false,
		inEditable: false,
		...over
	});

	it('a stored mode that is not a mode starts in read', () => {
		f.storage.setItem(MODE_KEY, 'foo');
		expect(f.makeApp().tools.mode).toBe('read');
		f.storage.setItem(MODE_KEY, 'edit');
		expect(f.makeApp().tools.mode).toBe('edit');
	});

	it('Mod+2 switches to annotate even in a text field; a plain 2 there does not', async () => {
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		expect(app.handleKey(key('2', { inEditable: true }))).toBe(false);
		expect(app.tools.mode).toBe('read');
		expect(app.handleKey(key('2', { inEditable: true, ctrlKey: true }))).toBe(true);
		expect(app.tools.mode).toBe('annotate');
		expect(f.storage.getItem(MODE_KEY)).toBe('annotate');
		expect(app.handleKey(key('3'))).toBe(true);
		expect(app.tools.mode).toBe('edit');
	});

	it('the scrolling keys scroll the shown document unless a field, a control or a dialog has them', async () => {
		const app = f.makeApp();
		const scrolled: string[] = [];
		expect(app.handleKey(key('PageDown'))).toBe(false);
		await app.documents.openPath('/d/a.pdf');
		const detach = app.attachViewport({ focus: () => {}, scroll: (k) => scrolled.push(k) });
		expect(app.handleKey(key('PageDown'))).toBe(true);
		expect(app.handleKey(key(' '))).toBe(true);
		expect(app.handleKey(key(' ', { shiftKey: true }))).toBe(true);
		expect(app.handleKey(key('End'))).toBe(true);
		expect(app.handleKey(key('ArrowDown'))).toBe(true);
		expect(scrolled).toEqual(['pageDown', 'pageDown', 'pageUp', 'bottom', 'lineDown']);
		for (const over of [{ inEditable: true }, { inControl: true }, { ctrlKey: true }, { altKey: true }]) {
			expect(app.handleKey(key(' ', over))).toBe(false);
		}
		void app.dialogs.showAlert('Hello');
		expect(app.handleKey(key('PageDown'))).toBe(false);
		app.dialogs.close('');
		app.home.toggle();
		expect(app.handleKey(key('PageDown'))).toBe(false);
		app.home.toggle();
		expect(scrolled).toHaveLength(5);
		// A view that went is not scrolled; a newer one that came first stays.
		const second = app.attachViewport({ focus: () => {}, scroll: () => scrolled.push('second') });
		detach();
		expect(app.handleKey(key('PageDown'))).toBe(true);
		expect(scrolled.at(-1)).toBe('second');
		second();
		expect(app.handleKey(key('PageDown'))).toBe(false);
	});

	it('picking a panel from the catalogue keeps it open when it already is', async () => {
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		app.tools.pickFromCatalogue('pages');
		expect(app.tools.openPanels.pages).toBe(true);
		app.tools.pickFromCatalogue('pages');
		expect(app.tools.openPanels.pages).toBe(true);
	});

	it('Escape closes the error banner after the find bar, and not under a dialog', async () => {
		f.bridge.reply('open_document', () => new Rejection({ Io: 'No such file or directory' }));
		const app = f.makeApp();
		await app.documents.openPath('/d/gone.pdf');
		expect(app.banner).toContain('No such file or directory');
		void app.dialogs.showAlert('Hello');
		expect(app.handleKey(key('Escape'))).toBe(false);
		expect(app.banner).not.toBeNull();
		app.dialogs.close('');
		expect(app.handleKey(key('Escape'))).toBe(true);
		expect(app.banner).toBeNull();
		expect(app.handleKey(key('Escape'))).toBe(false);

		f.bridge.reply('open_document', (a) => f.doc(a.path as string));
		await app.documents.openPath('/d/a.pdf');
		app.find.openBar();
		app.showError('the search failed');
		expect(app.handleKey(key('Escape'))).toBe(true);
		expect(app.find.open).toBe(false);
		expect(app.banner).toBe('the search failed');
		expect(app.handleKey(key('Escape'))).toBe(true);
		expect(app.banner).toBeNull();

		// The tools sheet lies over the find bar: Escape closes it first.
		app.find.openBar();
		app.tools.toolsSheetOpen = true;
		expect(app.handleKey(key('Escape'))).toBe(true);
		expect(app.tools.toolsSheetOpen).toBe(false);
		expect(app.find.open).toBe(true);
		expect(app.handleKey(key('Escape'))).toBe(true);
		expect(app.find.open).toBe(false);
	});

	it('Mod+P tells that this build cannot print', () => {
		const app = f.makeApp();
		expect(app.handleKey(key('p', { metaKey: true }))).toBe(true);
		expect(app.dialogs.toast).toMatchObject({ tone: 'warning', title: 'Print' });
	});

	it('the entries show the open panel as selected and Save a copy as disabled while saving; an unoffered one does nothing', async () => {
		f.bridge.reply('save_document', () => new Promise(() => {}));
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		expect(app.tools.entryStates.pages).toEqual({ hidden: false, selected: false });
		app.tools.runEntry('pages');
		expect(app.tools.entryStates.pages.selected).toBe(true);
		expect(app.tools.entryStates.saveAs.disabled).toBe(false);
		void app.history.save();
		expect(app.tools.entryStates.saveAs.disabled).toBe(true);
		expect(app.tools.entryStates.print.hidden).toBe(true);
		app.tools.runEntry('print');
		expect(app.tools.openPanels.print).toBeUndefined();
	});
});

describe('selection on a turned page', () => {
	it('sends the corners of the drag as shown in user space and keeps the quads the back end answers', async () => {
		// A page turned a quarter and cut to a box off the origin: 200 wide and 100 high as shown.
		f.bridge.reply('open_document', (a) =>
			f.doc(a.path as string, { page_count: 1, page_sizes: [{ width: 200, height: 100, rotation: 90, box: [10, 20, 110, 220] }] })
		);
		f.bridge.reply('select_text_cmd', () => ({ quads: [[30, 50, 40, 90]], text: 'Hi' }));
		const app = f.makeApp();
		await app.documents.openPath('/d/turned.pdf');
		// Dragged from 20, 90 (near the top left as shown) to 60, 70.
		await app.selection.selectText(0, [20, 70, 60, 90]);
		const [call] = f.sent('select_text_cmd');
		// The top left as shown is x 110 - 90, y 20 + 20 in user space; the bottom right 110 - 70, 20 + 60.
		expect(call.args.request).toEqual({ handle: 1, pageIndex: 0, x0: 20, y0: 40, x1: 40, y1: 80 });
		expect(app.selection.current).toEqual({ pageIndex: 0, quads: [[30, 50, 40, 90]], text: 'Hi' });
	});
});

describe('copying a selection', () => {
	it('puts line feeds on the clipboard where the page text breaks lines with CR LF, and counts what it put there', async () => {
		f.bridge.reply('select_text_cmd', () => ({ quads: [[30, 50, 40, 90]], text: 'one\r\ntwo\rthree' }));
		const written: string[] = [];
		const app = f.makeApp({ clipboardWrite: async (text: string) => void written.push(text) });
		await app.documents.openPath('/d/a.pdf');
		await app.selection.selectText(0, [20, 70, 60, 90]);
		await app.selection.copy();
		expect(written).toEqual(['one\ntwo\nthree']);
		expect(app.dialogs.toast?.message).toBe('Copied 13 characters.');
	});
});

describe('the page under the tools', () => {
	it('every tool of the catalogue, and the crop, has a line of the page tools', () => {
		expect(Object.keys(PAGE_TOOLS).sort()).toEqual([...TOOLS.map((tool) => tool.id), 'crop'].sort());
	});

	it("a gesture goes to the active tool's feature; what another tool makes is dropped", async () => {
		f.bridge.reply('select_text_cmd', () => ({ quads: [[30, 50, 40, 90]], text: 'Hi' }));
		f.bridge.reply('crop_pages_cmd', () => f.doc('/d/a.pdf'));
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		// Select takes its text drag and nothing of the crop or the redaction (which would ask first).
		app.tools.gesture(0, { kind: 'crop', rect: [10, 10, 100, 100] });
		app.tools.gesture(0, { kind: 'redact', rect: [10, 10, 100, 100] });
		app.tools.gesture(0, { kind: 'selectText', rect: [20, 70, 60, 90] });
		await tick();
		expect(f.sent('crop_pages_cmd')).toHaveLength(0);
		expect(app.dialogs.request).toBeNull();
		expect(f.sent('select_text_cmd').map((c) => c.args.request)).toEqual([{ handle: 1, pageIndex: 0, x0: 20, y0: 90, x1: 60, y1: 70 }]);
		app.pages.startCropTool();
		app.tools.gesture(0, { kind: 'selectText', rect: [20, 70, 60, 90] });
		app.tools.gesture(0, { kind: 'crop', rect: [10, 10, 100, 100] });
		await tick();
		expect(f.sent('select_text_cmd')).toHaveLength(1);
		expect(f.sent('crop_pages_cmd').map((c) => c.args)).toEqual([{ handle: 1, pageIndices: [0], rect: [10, 10, 100, 100] }]);
		expect(app.tools.activeTool).toBe('select');
	});

	it("the page marks the find bar's hits, and the redaction scan's instead while its panel shows one", async () => {
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		const found: SearchHit[] = [0, 2].map((pageIndex) => ({
			pageIndex,
			charStart: 0,
			charEnd: 2,
			quads: [[1, 2, 3, 4]],
			contextBefore: '',
			contextMatch: 'Hi',
			contextAfter: ''
		}));
		app.find.hits = found;
		app.find.activeIndex = 1;
		expect([app.shownHits, app.shownHitIndex]).toEqual([[], -1]);
		app.find.openBar();
		expect([app.shownHits, app.shownHitIndex]).toEqual([found, 1]);
		app.redact.scan = {
			candidates: [
				{
					category: 'email',
					pageIndex: 1,
					charStart: 0,
					charEnd: 3,
					quads: [[5, 6, 7, 8]],
					contextBefore: '',
					contextMatch: 'x@y.z',
					contextAfter: ''
				}
			],
			pageCount: 3,
			pagesWithoutText: [],
			truncated: false
		};
		app.redact.activeIndex = 0;
		expect([app.shownHits, app.shownHitIndex]).toEqual([found, 1]);
		app.tools.openPanels.findRedact = true;
		expect([app.shownHits, app.shownHitIndex]).toEqual([[{ pageIndex: 1, quads: [[5, 6, 7, 8]] }], 0]);
	});
});
