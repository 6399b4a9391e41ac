import { describe, expect, it } from 'vitest';
import { frameFixture } from './frame-fixture';
import { MODE_KEY } from '$lib/catalogue/tools.svelte';
import type { KeyLike } from '$lib/frame/frame.svelte';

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

	it('picking a panel from the catalogue keeps it open when it already is', async () => {
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		app.tools.pickFromCatalogue('pages');
		expect(app.tools.openPanels.pages).toBe(true);
		app.tools.pickFromCatalogue('pages');
		expect(app.tools.openPanels.pages).toBe(true);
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
		expect(app.tools.entryStates.signatures.hidden).toBe(true);
		app.tools.runEntry('signatures');
		expect(app.tools.openPanels.signatures).toBeUndefined();
	});
});
