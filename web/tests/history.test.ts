import { describe, expect, it } from 'vitest';
import { ALTERNATIVE_ANSWER } from '$lib/frame/dialogs.svelte';
import { Rejection } from './fakes';
import { frameFixture, tick } from './frame-fixture';

const f = frameFixture();

describe('closing the window', () => {
	it('with two dirty tabs asks once for both, and a second request meanwhile is ignored', async () => {
		f.bridge.reply('open_document', (a) => f.doc(a.path as string, { is_dirty: true }));
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		await app.documents.openPath('/d/b.pdf');
		const first = app.history.onCloseRequested();
		const req = await f.dialog(app);
		expect(req.message).toBe('2 documents have unsaved changes: a.pdf, b.pdf.\nClose anyway and lose them?');
		expect(req.confirmLabel).toBe('Discard all and close');
		await app.history.onCloseRequested();
		expect(app.dialogs.request?.id).toBe(req.id);
		app.dialogs.close('');
		await first;
		expect(f.sent('close_window')).toHaveLength(1);
	});

	it.each([
		['cancelled', null, 0],
		['discarded', ALTERNATIVE_ANSWER, 1]
	] as const)('with one dirty tab asks one question: %s', async (_, answer, closed) => {
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		f.bridge.reply('open_document', (a) => f.doc(a.path as string, { is_dirty: true }));
		await app.documents.openPath('/d/b.pdf');
		await app.documents.switchTab(0);
		const closing = app.history.onCloseRequested();
		const req = await f.dialog(app);
		expect(app.documents.activeIndex).toBe(1);
		expect(req).toMatchObject({
			message: 'You have unsaved changes. Save them before you close?',
			title: 'Unsaved changes',
			confirmLabel: 'Save and continue',
			alternativeLabel: 'Discard'
		});
		app.dialogs.close(answer);
		await closing;
		expect(app.dialogs.request).toBeNull();
		expect(f.sent('save_document')).toHaveLength(0);
		expect(f.sent('close_window')).toHaveLength(closed);
		expect(app.history.guardRunning).toBe(false);
	});

	it('saving first closes only when the save worked', async () => {
		f.bridge.reply('open_document', (a) => f.doc(a.path as string, { is_dirty: true }));
		f.bridge.reply('save_document', () => new Rejection({ Io: "Couldn't save — the file is open elsewhere" }));
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		const closing = app.history.onCloseRequested();
		await f.dialog(app);
		app.dialogs.close('');
		await closing;
		expect(f.sent('close_window')).toHaveLength(0);
		expect(app.banner).toBe("Couldn't save — the file is open elsewhere");
	});
});

describe('undo and redo', () => {
	it('hold the one busy flag: an edit asked while one runs is refused, not sent with the handle it replaces', async () => {
		f.bridge.reply('open_document', (a) => f.doc(a.path as string, { can_undo: true, is_dirty: true }));
		let finish: (v: unknown) => void = () => {};
		f.bridge.reply('undo_cmd', () => new Promise((r) => (finish = r)));
		f.bridge.reply('rotate_pages_cmd', () => f.doc('/d/a.pdf', { can_undo: true }));
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		const undoing = app.history.undo();
		await tick();
		expect(app.busy).toBe(true);
		expect(
			await app.edit((info) => app.backend.call('rotate_pages_cmd', { handle: info.handle, pageIndices: [0], deltaDegrees: 90 }))
		).toBe(false);
		expect(f.sent('rotate_pages_cmd')).toHaveLength(0);
		finish(f.doc('/d/a.pdf', { can_redo: true }));
		await undoing;
		expect(app.busy).toBe(false);
		const handle = app.documents.doc!.handle;
		expect(
			await app.edit((info) => app.backend.call('rotate_pages_cmd', { handle: info.handle, pageIndices: [0], deltaDegrees: 90 }))
		).toBe(true);
		expect(f.sent('rotate_pages_cmd')[0].args.handle).toBe(handle);
	});
});
