import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, MemoryStorage, Rejection, type FakeBridge } from './fakes';
import { Backend } from '$lib/backend/backend';
import { AppState, MODE_KEY, type Environment } from '$lib/frame/app.svelte';
import type { DocInfo } from '$lib/backend/types';

let bridge: FakeBridge;
let storage: MemoryStorage;
let nextHandle: number;

function doc(path: string, over: Partial<DocInfo> = {}): DocInfo {
	return {
		handle: nextHandle++,
		page_count: 3,
		page_sizes: [
			{ width: 612, height: 792 },
			{ width: 612, height: 792 },
			{ width: 612, height: 792 }
		],
		can_undo: false,
		can_redo: false,
		is_dirty: false,
		file_path: path,
		...over
	};
}

function makeApp(): AppState {
	const env: Environment = {
		storage: () => storage as unknown as Storage,
		windowWidth: () => 1100,
		settle: () => Promise.resolve(),
		clipboardWrite: async () => {},
		makeThumbnail: async () => null
	};
	const backend = new Backend({ storage: () => storage, now: () => 1, userAgent: () => 'Linux', fetch: vi.fn() as unknown as typeof fetch });
	return new AppState(backend, env);
}

const tick = () => new Promise((r) => setTimeout(r, 0));

async function dialog(app: AppState) {
	for (let i = 0; i < 50 && !app.dialogs.request; i++) await tick();
	const req = app.dialogs.request;
	if (!req) throw new Error('no dialog was shown');
	return req;
}

const sent = (cmd: string) => bridge.posted.filter((c) => c.cmd === cmd);

beforeEach(() => {
	bridge = installFakeBridge();
	storage = new MemoryStorage();
	nextHandle = 1;
	bridge.reply('open_document', (a) => doc(a.path as string));
	bridge.reply('list_form_fields_cmd', () => []);
	bridge.reply('document_outline_cmd', () => []);
	bridge.reply('close_document', () => null);
	bridge.reply('close_window', () => null);
});

describe('opening', () => {
	it('opens into a new active tab and loads only the lists whose commands exist', async () => {
		const app = makeApp();
		await app.openPath('/d/a.pdf');
		expect(app.tabs).toHaveLength(1);
		expect(app.filePath).toBe('/d/a.pdf');
		expect(app.activeTool).toBe('select');
		expect(sent('list_form_fields_cmd')).toHaveLength(1);
		expect(sent('list_page_annotations')).toHaveLength(0);
		expect(sent('list_signatures_cmd')).toHaveLength(0);
		expect(app.annotations).toEqual([]);
	});

	it('switches to a tab that already has the path, without the back end', async () => {
		const app = makeApp();
		await app.openPath('/d/a.pdf');
		await app.openPath('/d/b.pdf');
		await app.openPath('/d/a.pdf');
		expect(app.activeIndex).toBe(0);
		expect(sent('open_document')).toHaveLength(2);
	});

	it('cancelling the password prompt leaves no tab and no banner', async () => {
		bridge.reply('open_document', (a) => (a.password ? doc('/p.pdf') : new Rejection('PasswordRequired')));
		const app = makeApp();
		const opening = app.openPath('/p.pdf');
		const req = await dialog(app);
		expect(req).toMatchObject({ kind: 'prompt', masked: true, title: 'Password required', confirmLabel: 'Open' });
		expect(req.message).toBe('“p.pdf” is password-protected. Enter its password to open it:');
		expect(app.busy).toBe(true);
		app.dialogs.close(null);
		await opening;
		expect(app.tabs).toHaveLength(0);
		expect(app.banner).toBeNull();
		expect(app.busy).toBe(false);
	});

	it('asks again after a wrong password and gives up after three', async () => {
		bridge.reply('open_document', (a) =>
			a.password === null ? new Rejection('PasswordRequired') : new Rejection({ Doc: "that password didn't open the document" })
		);
		const app = makeApp();
		const opening = app.openPath('/d/p.pdf');
		for (let i = 0; i < 3; i++) {
			const req = await dialog(app);
			if (i > 0) expect(req.message).toBe('That password didn\'t open “p.pdf”. Try again:');
			app.dialogs.close('wrong');
			await tick();
		}
		await opening;
		expect(app.tabs).toHaveLength(0);
		expect(app.banner).toBe("Couldn't open “p.pdf” — the password wasn't accepted.");
		expect(sent('open_document').map((c) => c.args.password)).toEqual([null, 'wrong', 'wrong', 'wrong']);
	});

	it('shows a failed open in the banner, rewritten when the reader crashed', async () => {
		bridge.reply('open_document', () => new Rejection({ Engine: 'RuntimeError: unreachable executed' }));
		const app = makeApp();
		await app.openPath('/d/bad.pdf');
		expect(app.banner).toContain('Couldn\'t open “bad.pdf”: the PDF engine stopped partway');
	});

	it('switches to annotate, unstored, when a document with form fields opens in read', async () => {
		bridge.reply('list_form_fields_cmd', () => [{ pageIndex: 0, name: 'f', kind: 'text', rect: [0, 0, 1, 1], value: null, isChecked: null, isReadOnly: false, options: [] }]);
		const app = makeApp();
		await app.openPath('/d/form.pdf');
		expect(app.mode).toBe('annotate');
		expect(storage.getItem(MODE_KEY)).toBeNull();
	});
});

describe('closing tabs', () => {
	it('closing the last tab returns home; closing the second of three activates the new second', async () => {
		const app = makeApp();
		for (const p of ['/a.pdf', '/b.pdf', '/c.pdf']) await app.openPath(p);
		await app.switchTab(1);
		await app.closeTab(1);
		expect(app.tabs.map((t) => t.filePath)).toEqual(['/a.pdf', '/c.pdf']);
		expect(app.activeIndex).toBe(1);
		expect(app.filePath).toBe('/c.pdf');
		await app.closeTab(1);
		await app.closeTab(0);
		expect(app.doc).toBeNull();
		expect(app.homeShown).toBe(true);
		expect(sent('close_document')).toHaveLength(3);
	});

	it('a dirty tab asks first and stays when declined', async () => {
		bridge.reply('open_document', (a) => doc(a.path as string, { is_dirty: true }));
		const app = makeApp();
		await app.openPath('/a.pdf');
		const closing = app.closeTab(0);
		const req = await dialog(app);
		expect(req).toMatchObject({ kind: 'confirm', confirmLabel: 'Discard and close', destructive: true });
		app.dialogs.close(null);
		await closing;
		expect(app.tabs).toHaveLength(1);
		expect(sent('close_document')).toHaveLength(0);
	});
});

describe('closing the window', () => {
	it('with two dirty tabs asks once for both, and a second request meanwhile is ignored', async () => {
		bridge.reply('open_document', (a) => doc(a.path as string, { is_dirty: true }));
		const app = makeApp();
		await app.openPath('/d/a.pdf');
		await app.openPath('/d/b.pdf');
		const first = app.onCloseRequested();
		const req = await dialog(app);
		expect(req.message).toBe('2 documents have unsaved changes: a.pdf, b.pdf.\nClose anyway and lose them?');
		expect(req.confirmLabel).toBe('Discard all and close');
		await app.onCloseRequested();
		expect(app.dialogs.request?.id).toBe(req.id);
		app.dialogs.close('');
		await first;
		expect(sent('close_window')).toHaveLength(1);
	});

	it('with one dirty tab, declining to save and to discard keeps the window', async () => {
		const app = makeApp();
		await app.openPath('/d/a.pdf');
		bridge.reply('open_document', (a) => doc(a.path as string, { is_dirty: true }));
		await app.openPath('/d/b.pdf');
		await app.switchTab(0);
		const closing = app.onCloseRequested();
		let req = await dialog(app);
		expect(app.activeIndex).toBe(1);
		expect(req.message).toBe('You have unsaved changes. Save them before you close?');
		app.dialogs.close(null);
		await tick();
		req = await dialog(app);
		expect(req).toMatchObject({ title: 'Discard changes?', confirmLabel: 'Discard', destructive: true });
		app.dialogs.close(null);
		await closing;
		expect(sent('close_window')).toHaveLength(0);
		expect(app.guardRunning).toBe(false);
	});

	it('saving first closes only when the save worked', async () => {
		bridge.reply('open_document', (a) => doc(a.path as string, { is_dirty: true }));
		bridge.reply('save_document', () => new Rejection({ Io: "Couldn't save — the file is open elsewhere" }));
		const app = makeApp();
		await app.openPath('/d/a.pdf');
		const closing = app.onCloseRequested();
		await dialog(app);
		app.dialogs.close('');
		await closing;
		expect(sent('close_window')).toHaveLength(0);
		expect(app.banner).toBe("Couldn't save — the file is open elsewhere");
	});
});

describe('extract and merge open the new file in a new tab', () => {
	it('keeps the source tab with its handle and dirty flag', async () => {
		bridge.reply('open_document', (a) => doc(a.path as string, { is_dirty: true, can_undo: true }));
		bridge.reply('extract_pages_cmd', (a) => doc((a.request as { outputPath: string }).outputPath));
		bridge.reply('plugin:dialog|save', () => '/out/extracted.pdf');
		const app = makeApp();
		await app.openPath('/d/src.pdf');
		const source = { ...app.tabs[0].doc };
		await app.extractPages([0, 2]);
		expect(sent('extract_pages_cmd')[0].args).toEqual({ request: { handle: source.handle, pageIndices: [0, 2], outputPath: '/out/extracted.pdf' } });
		expect(app.tabs).toHaveLength(2);
		expect(app.activeIndex).toBe(1);
		expect(app.filePath).toBe('/out/extracted.pdf');
		expect(app.tabs[0].filePath).toBe('/d/src.pdf');
		expect(app.tabs[0].doc).toEqual(source);
		expect(sent('close_document')).toHaveLength(0);
		expect(app.busy).toBe(false);
	});

	it('sends nothing when the chosen output is already open, and says so', async () => {
		bridge.reply('plugin:dialog|open', () => []);
		bridge.reply('plugin:dialog|save', () => '/d/other.pdf');
		bridge.reply('merge_documents_cmd', () => doc('/d/other.pdf'));
		const app = makeApp();
		await app.openPath('/d/src.pdf');
		await app.openPath('/d/other.pdf');
		await app.switchTab(0);
		const merging = app.merge();
		const req = await dialog(app);
		expect(req).toMatchObject({ title: 'Merge PDFs', confirmLabel: 'Include it' });
		app.dialogs.close('');
		await merging;
		expect(sent('merge_documents_cmd')).toHaveLength(0);
		expect(app.banner).toBe('“other.pdf” is open in a tab. Close that tab first, or choose another name.');
		expect(app.tabs).toHaveLength(2);
	});

	it('merge without the open document and without files does nothing', async () => {
		bridge.reply('plugin:dialog|open', () => null);
		const app = makeApp();
		await app.openPath('/d/src.pdf');
		const merging = app.merge();
		await dialog(app);
		app.dialogs.close(null);
		await merging;
		expect(sent('plugin:dialog|save')).toHaveLength(0);
		expect(sent('merge_documents_cmd')).toHaveLength(0);
	});
});

describe('page operations', () => {
	it('replace the document, drop while busy, and show failures in the banner', async () => {
		bridge.reply('rotate_pages_cmd', () => doc('/d/a.pdf', { is_dirty: true, can_undo: true }));
		const app = makeApp();
		await app.openPath('/d/a.pdf');
		const before = app.doc!.handle;
		const first = app.rotatePages([1], 'left');
		const second = app.rotatePages([2], 'right');
		await Promise.all([first, second]);
		expect(sent('rotate_pages_cmd').map((c) => c.args)).toEqual([{ handle: before, pageIndices: [1], deltaDegrees: -90 }]);
		expect(app.doc!.handle).not.toBe(before);
		expect(app.tabs[0].doc.handle).toBe(app.doc!.handle);
		bridge.reply('rotate_pages_cmd', () => new Rejection({ UnknownHandle: 99 }));
		await app.rotatePages([0], 'right');
		expect(app.banner).toBe('{"UnknownHandle":99}');
		expect(app.busy).toBe(false);
	});

	it('refuses to delete every page with an alert and sends nothing', async () => {
		const app = makeApp();
		await app.openPath('/d/a.pdf');
		const deleting = app.deletePages([0, 1, 2]);
		const req = await dialog(app);
		expect(req).toMatchObject({ kind: 'alert', message: 'A document has to keep at least one page.' });
		app.dialogs.close('');
		await deleting;
		expect(sent('delete_pages_cmd')).toHaveLength(0);
	});

	it('crop text with three numbers alerts; an empty part reads as 0', async () => {
		bridge.reply('set_crop_box_cmd', () => doc('/d/a.pdf'));
		const { parseCropText } = await import('$lib/pages/logic');
		const app = makeApp();
		await app.openPath('/d/a.pdf');
		let cropping = app.cropByNumbers(0, parseCropText);
		let req = await dialog(app);
		expect(req.message).toBe('Crop box for page 1, as "left,bottom,right,top" in PDF points (page is 612×792pt):');
		app.dialogs.close('1,2,3');
		req = await dialog(app);
		expect(req.kind).toBe('alert');
		app.dialogs.close('');
		await cropping;
		cropping = app.cropByNumbers(0, parseCropText);
		await dialog(app);
		app.dialogs.close('10,,400,500');
		await cropping;
		expect(sent('set_crop_box_cmd').map((c) => c.args.rect)).toEqual([[10, 0, 400, 500]]);
	});
});

describe('modes and keys', () => {
	const key = (k: string, over: Partial<Parameters<AppState['handleKey']>[0]> = {}) => ({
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
		storage.setItem(MODE_KEY, 'foo');
		expect(makeApp().mode).toBe('read');
		storage.setItem(MODE_KEY, 'edit');
		expect(makeApp().mode).toBe('edit');
	});

	it('Mod+2 switches to annotate even in a text field; a plain 2 there does not', async () => {
		const app = makeApp();
		await app.openPath('/d/a.pdf');
		expect(app.handleKey(key('2', { inEditable: true }))).toBe(false);
		expect(app.mode).toBe('read');
		expect(app.handleKey(key('2', { inEditable: true, ctrlKey: true }))).toBe(true);
		expect(app.mode).toBe('annotate');
		expect(storage.getItem(MODE_KEY)).toBe('annotate');
		expect(app.handleKey(key('3'))).toBe(true);
		expect(app.mode).toBe('edit');
	});

	it('picking a panel from the catalogue keeps it open when it already is', async () => {
		const app = makeApp();
		await app.openPath('/d/a.pdf');
		app.pickFromCatalogue('pages');
		expect(app.openPanels.pages).toBe(true);
		app.pickFromCatalogue('pages');
		expect(app.openPanels.pages).toBe(true);
	});

	it('Mod+P tells that this build cannot print', () => {
		const app = makeApp();
		expect(app.handleKey(key('p', { metaKey: true }))).toBe(true);
		expect(app.dialogs.toast).toMatchObject({ tone: 'warning', title: 'Print' });
	});
});
