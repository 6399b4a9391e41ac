import { describe, expect, it } from 'vitest';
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

	it('with one dirty tab, declining to save and to discard keeps the window', async () => {
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		f.bridge.reply('open_document', (a) => f.doc(a.path as string, { is_dirty: true }));
		await app.documents.openPath('/d/b.pdf');
		await app.documents.switchTab(0);
		const closing = app.history.onCloseRequested();
		let req = await f.dialog(app);
		expect(app.documents.activeIndex).toBe(1);
		expect(req.message).toBe('You have unsaved changes. Save them before you close?');
		app.dialogs.close(null);
		await tick();
		req = await f.dialog(app);
		expect(req).toMatchObject({ title: 'Discard changes?', confirmLabel: 'Discard', destructive: true });
		app.dialogs.close(null);
		await closing;
		expect(f.sent('close_window')).toHaveLength(0);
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
