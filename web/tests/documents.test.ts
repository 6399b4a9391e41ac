import { describe, expect, it, vi } from 'vitest';
import { Rejection } from './fakes';
import { frameFixture, tick } from './frame-fixture';
import { MODE_KEY } from '$lib/catalogue/tools.svelte';

const f = frameFixture();

describe('opening', () => {
	it('opens into a new active tab and loads only the lists whose commands exist', async () => {
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		expect(app.documents.tabs).toHaveLength(1);
		expect(app.documents.filePath).toBe('/d/a.pdf');
		expect(app.tools.activeTool).toBe('select');
		expect(f.sent('list_form_fields_cmd')).toHaveLength(1);
		expect(f.sent('list_annotations_cmd').map((c) => c.args)).toEqual([{ handle: 1, firstPage: 0, pageCount: 3 }]);
		expect(f.sent('list_page_annotations')).toHaveLength(0);
		expect(f.sent('list_signatures_cmd')).toHaveLength(1);
		expect(app.content.annotations.items).toEqual([]);
	});

	it('switches to a tab that already has the path, without the back end', async () => {
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		await app.documents.openPath('/d/b.pdf');
		await app.documents.openPath('/d/a.pdf');
		expect(app.documents.activeIndex).toBe(0);
		expect(f.sent('open_document')).toHaveLength(2);
	});

	it('cancelling the password prompt leaves no tab and no banner', async () => {
		f.bridge.reply('open_document', (a) => (a.password ? f.doc('/p.pdf') : new Rejection('PasswordRequired')));
		const app = f.makeApp();
		const opening = app.documents.openPath('/p.pdf');
		const req = await f.dialog(app);
		expect(req).toMatchObject({ kind: 'prompt', masked: true, title: 'Password required', confirmLabel: 'Open' });
		expect(req.message).toBe('“p.pdf” is password-protected. Enter its password to open it:');
		expect(app.busy).toBe(true);
		app.dialogs.close(null);
		await opening;
		expect(app.documents.tabs).toHaveLength(0);
		expect(app.banner).toBeNull();
		expect(app.busy).toBe(false);
	});

	it('asks again after a wrong password and gives up after three', async () => {
		f.bridge.reply('open_document', (a) =>
			a.password === null ? new Rejection('PasswordRequired') : new Rejection({ WrongPassword: "that password didn't open the document" })
		);
		const app = f.makeApp();
		const opening = app.documents.openPath('/d/p.pdf');
		for (let i = 0; i < 3; i++) {
			const req = await f.dialog(app);
			if (i > 0) expect(req.message).toBe("That password didn't open “p.pdf”. Try again:");
			app.dialogs.close('wrong');
			await tick();
		}
		await opening;
		expect(app.documents.tabs).toHaveLength(0);
		expect(app.banner).toBe("Couldn't open “p.pdf” — the password wasn't accepted.");
		expect(f.sent('open_document').map((c) => c.args.password)).toEqual([null, 'wrong', 'wrong', 'wrong']);
	});

	it("shows a failed open in the banner in the back end's words", async () => {
		f.bridge.reply('open_document', () => new Rejection({ Engine: 'failed to load the document (format error)' }));
		const app = f.makeApp();
		await app.documents.openPath('/d/bad.pdf');
		expect(app.banner).toBe('failed to load the document (format error)');
	});

	it('a refusal that mentions a password is no wrong password: it is shown, and nothing is asked again', async () => {
		f.bridge.reply('open_document', (a) =>
			a.password === null ? new Rejection('PasswordRequired') : new Rejection({ Doc: 'the password-protected file is damaged' })
		);
		const app = f.makeApp();
		const opening = app.documents.openPath('/d/p.pdf');
		await f.dialog(app);
		app.dialogs.close('secret');
		await opening;
		expect(app.banner).toBe('the password-protected file is damaged');
		expect(f.sent('open_document')).toHaveLength(2);
	});

	it('says so when the file opened was damaged and repaired, and only then', async () => {
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		expect(app.dialogs.toast).toBeNull();
		f.bridge.reply('open_document', (a) => f.doc(a.path as string, { repaired: true, is_dirty: true }));
		await app.documents.openPath('/d/damaged.pdf');
		expect(app.documents.filePath).toBe('/d/damaged.pdf');
		expect(app.dialogs.toast).toMatchObject({
			tone: 'warning',
			title: 'File repaired',
			message: 'This file was damaged and has been repaired. Save it to keep the repaired copy.'
		});
	});

	it('switches to annotate, unstored, when a document with form fields opens in read', async () => {
		f.bridge.reply('list_form_fields_cmd', () => [
			{ pageIndex: 0, name: 'f', kind: 'text', rect: [0, 0, 1, 1], value: null, isChecked: null, isReadOnly: false, options: [] }
		]);
		const app = f.makeApp();
		await app.documents.openPath('/d/form.pdf');
		expect(app.tools.mode).toBe('annotate');
		expect(f.storage.getItem(MODE_KEY)).toBeNull();
	});
});

describe('closing tabs', () => {
	it('closing the last tab returns home; closing the second of three activates the new second', async () => {
		const app = f.makeApp();
		for (const p of ['/a.pdf', '/b.pdf', '/c.pdf']) await app.documents.openPath(p);
		await app.documents.switchTab(1);
		await app.documents.closeTab(1);
		expect(app.documents.tabs.map((t) => t.filePath)).toEqual(['/a.pdf', '/c.pdf']);
		expect(app.documents.activeIndex).toBe(1);
		expect(app.documents.filePath).toBe('/c.pdf');
		await app.documents.closeTab(1);
		await app.documents.closeTab(0);
		expect(app.documents.doc).toBeNull();
		expect(app.home.shown).toBe(true);
		expect(f.sent('close_document')).toHaveLength(3);
	});

	it('tells a follower that joins of every change of the shown document, in order', async () => {
		const app = f.makeApp();
		const heard: string[] = [];
		app.documents.join({
			documentShown: (info) => heard.push(`shown ${info?.handle ?? 'none'}`),
			documentToFront: () => heard.push('front'),
			documentsAllClosed: () => heard.push('all closed')
		});
		await app.documents.openPath('/a.pdf');
		await app.documents.openPath('/b.pdf');
		await app.documents.switchTab(0);
		await app.documents.closeTab(1);
		await app.documents.closeTab(0);
		// Closing a tab shows the one that takes its place again, even where that was the shown one.
		expect(heard).toEqual(['shown 1', 'front', 'shown 2', 'front', 'shown 1', 'front', 'shown 1', 'front', 'shown none', 'all closed']);
		// The features that joined have let go of what they held.
		expect(app.selection.current).toBeNull();
		expect(app.tools.openPanels).toEqual({});
		expect(app.home.shown).toBe(true);
	});

	it('a dirty tab asks first and stays when declined', async () => {
		f.bridge.reply('open_document', (a) => f.doc(a.path as string, { is_dirty: true }));
		const app = f.makeApp();
		await app.documents.openPath('/a.pdf');
		const closing = app.documents.closeTab(0);
		const req = await f.dialog(app);
		expect(req).toMatchObject({ kind: 'confirm', confirmLabel: 'Discard and close', destructive: true });
		app.dialogs.close(null);
		await closing;
		expect(app.documents.tabs).toHaveLength(1);
		expect(f.sent('close_document')).toHaveLength(0);
	});
});

describe("each tab's place in its document", () => {
	it('a new tab starts at its top and page 0, whatever the tab before showed', async () => {
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		const a = app.documents.active!;
		a.position = { page: 2, fraction: 0.5, left: 0 };
		app.documents.setCurrentPage(2);
		await app.documents.openPath('/d/b.pdf');
		const b = app.documents.active!;
		expect(b).not.toBe(a);
		expect(b.position).toBeNull();
		expect(app.documents.currentPage).toBe(0);
		await app.documents.switchTab(0);
		expect(app.documents.active).toBe(a);
		expect(a.position).toEqual({ page: 2, fraction: 0.5, left: 0 });
		expect(app.documents.currentPage).toBe(2);
	});

	it("a page reported by a tab's view goes to that tab, even once another is in front", async () => {
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		const a = app.documents.active!;
		await app.documents.openPath('/d/b.pdf');
		app.documents.setCurrentPage(2, a);
		expect(a.currentPage).toBe(2);
		expect(app.documents.currentPage).toBe(0);
	});

	it('a go-to-page request belongs to the tab it was made for, and is done once', async () => {
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		const a = app.documents.active!;
		app.documents.goToPage(2);
		const asked = app.documents.goTo!;
		expect(asked.page).toBe(2);
		await app.documents.openPath('/d/b.pdf');
		expect(app.documents.goTo).toBeNull();
		// Back on the first tab its request still waits for its view; the view reports it done.
		await app.documents.switchTab(0);
		expect(app.documents.goTo).toEqual(asked);
		app.documents.goToDone(a, asked.nonce + 1);
		expect(app.documents.goTo).toEqual(asked);
		app.documents.goToDone(a, asked.nonce);
		expect(app.documents.goTo).toBeNull();
		// Asking twice for the same page asks twice.
		app.documents.goToPage(2);
		const again = app.documents.goTo!;
		expect(again.nonce).toBeGreaterThan(asked.nonce);
	});

	it('leaving the home screen makes no request: the view comes back where its tab was', async () => {
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		app.documents.setCurrentPage(2);
		app.home.toggle();
		expect(app.home.shown).toBe(true);
		app.home.toggle();
		expect(app.home.shown).toBe(false);
		expect(app.documents.goTo).toBeNull();
		expect(app.documents.currentPage).toBe(2);
	});
});

describe('a start with files', () => {
	it('shows neither the home screen nor a document until the first file is shown', async () => {
		const app = f.makeApp({ startupFiles: () => 2 });
		expect(app.home.starting).toBe(true);
		expect(app.home.shown).toBe(false);
		app.documents.onFilesDropped(['/d/a.pdf', '/d/b.pdf']);
		expect(app.home.shown).toBe(false);
		for (let i = 0; i < 20 && app.documents.tabs.length < 2; i++) await tick();
		expect(app.documents.tabs.map((t) => t.filePath)).toEqual(['/d/a.pdf', '/d/b.pdf']);
		expect(app.home.starting).toBe(false);
		expect(app.home.shown).toBe(false);
	});

	it('shows the home screen once the files fail to open, or when none is a PDF', async () => {
		f.bridge.reply('open_document', () => new Rejection('file not found'));
		const failing = f.makeApp({ startupFiles: () => 1 });
		failing.documents.onFilesDropped(['/d/gone.pdf']);
		for (let i = 0; i < 20 && failing.home.starting; i++) await tick();
		expect(failing.home.starting).toBe(false);
		expect(failing.home.shown).toBe(true);
		expect(failing.banner).not.toBeNull();

		const pictures = f.makeApp({ startupFiles: () => 1 });
		pictures.documents.onFilesDropped(['/p/a.png']);
		expect(pictures.home.starting).toBe(false);
		expect(pictures.home.shown).toBe(true);
	});

	it('a start without files, or files that never arrive, shows the home screen', () => {
		expect(f.makeApp().home.shown).toBe(true);
		expect(f.makeApp({ startupFiles: () => 0 }).home.starting).toBe(false);
		vi.useFakeTimers();
		try {
			const app = f.makeApp({ startupFiles: () => 1 });
			expect(app.home.shown).toBe(false);
			vi.advanceTimersByTime(10_000);
			expect(app.home.shown).toBe(true);
		} finally {
			vi.useRealTimers();
		}
	});

	it('waits for a file handed over as long as it takes to open', async () => {
		let opened: () => void = () => {};
		f.bridge.reply('open_document', (a) => new Promise((r) => (opened = () => r(f.doc(a.path as string)))));
		vi.useFakeTimers();
		try {
			const app = f.makeApp({ startupFiles: () => 1 });
			app.documents.onFilesDropped(['/d/big.pdf']);
			await vi.advanceTimersByTimeAsync(20_000);
			expect(app.home.starting).toBe(true);
			expect(app.home.shown).toBe(false);
			opened();
			for (let i = 0; i < 20 && app.home.starting; i++) await vi.advanceTimersByTimeAsync(0);
			expect(app.home.starting).toBe(false);
			expect(app.documents.tabs.map((t) => t.filePath)).toEqual(['/d/big.pdf']);
			expect(app.home.shown).toBe(false);
		} finally {
			vi.useRealTimers();
		}
	});
});
