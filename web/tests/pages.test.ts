import { describe, expect, it } from 'vitest';
import { Rejection } from './fakes';
import { frameFixture } from './frame-fixture';
import { parseCropText } from '$lib/pages/logic';
import { DECLINE_ANSWER } from '$lib/frame/dialogs.svelte';

const f = frameFixture();

describe('extract and merge open the new file in a new tab', () => {
	it('keeps the source tab with its handle and dirty flag', async () => {
		f.bridge.reply('open_document', (a) => f.doc(a.path as string, { is_dirty: true, can_undo: true }));
		f.bridge.reply('extract_pages_cmd', (a) => f.doc((a.request as { outputPath: string }).outputPath));
		f.bridge.reply('plugin:dialog|save', () => '/out/extracted.pdf');
		const app = f.makeApp();
		await app.documents.openPath('/d/src.pdf');
		const source = { ...app.documents.tabs[0].doc };
		await app.pages.extractPages([0, 2]);
		expect(f.sent('extract_pages_cmd')[0].args).toEqual({
			request: { handle: source.handle, pageIndices: [0, 2], outputPath: '/out/extracted.pdf' }
		});
		// The chooser starts in the folder of the document the pages come from.
		expect(f.sent('plugin:dialog|save')[0].args.options).toMatchObject({ defaultPath: '/d/extracted.pdf' });
		expect(app.documents.tabs).toHaveLength(2);
		expect(app.documents.activeIndex).toBe(1);
		expect(app.documents.filePath).toBe('/out/extracted.pdf');
		expect(app.documents.tabs[0].filePath).toBe('/d/src.pdf');
		expect(app.documents.tabs[0].doc).toEqual(source);
		expect(f.sent('close_document')).toHaveLength(0);
		expect(app.busy).toBe(false);
	});

	it('sends nothing when the chosen output is already open, and says so', async () => {
		f.bridge.reply('plugin:dialog|open', () => []);
		f.bridge.reply('plugin:dialog|save', () => '/d/other.pdf');
		f.bridge.reply('merge_documents_cmd', () => f.doc('/d/other.pdf'));
		const app = f.makeApp();
		await app.documents.openPath('/d/src.pdf');
		await app.documents.openPath('/d/other.pdf');
		await app.documents.switchTab(0);
		const merging = app.pages.merge();
		const req = await f.dialog(app);
		expect(req).toMatchObject({ title: 'Merge PDFs', confirmLabel: 'Include it' });
		app.dialogs.close('');
		await merging;
		expect(f.sent('merge_documents_cmd')).toHaveLength(0);
		expect(app.banner).toBe('“other.pdf” is open in a tab. Close that tab first, or choose another name.');
		expect(app.documents.tabs).toHaveLength(2);
	});

	it('merge without the open document and without files does nothing', async () => {
		f.bridge.reply('plugin:dialog|open', () => null);
		const app = f.makeApp();
		await app.documents.openPath('/d/src.pdf');
		const merging = app.pages.merge();
		const req = await f.dialog(app);
		expect(req).toMatchObject({ kind: 'confirm', confirmLabel: 'Include it', declineLabel: 'Leave it out' });
		app.dialogs.close(DECLINE_ANSWER);
		await merging;
		expect(f.sent('plugin:dialog|open')).toHaveLength(1);
		expect(f.sent('plugin:dialog|save')).toHaveLength(0);
		expect(f.sent('merge_documents_cmd')).toHaveLength(0);
	});

	it('leaving the open document out merges the picked files alone', async () => {
		f.bridge.reply('plugin:dialog|open', () => ['/d/b.pdf', '/d/c.pdf']);
		f.bridge.reply('plugin:dialog|save', () => '/out/merged.pdf');
		f.bridge.reply('merge_documents_cmd', () => f.doc('/out/merged.pdf'));
		const app = f.makeApp();
		await app.documents.openPath('/d/src.pdf');
		const merging = app.pages.merge();
		await f.dialog(app);
		app.dialogs.close(DECLINE_ANSWER);
		await merging;
		expect(f.sent('merge_documents_cmd').map((c) => c.args)).toEqual([
			{ request: { openHandle: null, sourcePaths: ['/d/b.pdf', '/d/c.pdf'], outputPath: '/out/merged.pdf' } }
		]);
		expect(f.sent('plugin:dialog|save')[0].args.options).toMatchObject({ defaultPath: '/d/merged.pdf' });
	});

	it('Escape or closing the merge question stops the merge before any chooser', async () => {
		const app = f.makeApp();
		await app.documents.openPath('/d/src.pdf');
		const merging = app.pages.merge();
		await f.dialog(app);
		app.dialogs.close(null);
		await merging;
		expect(f.sent('plugin:dialog|open')).toHaveLength(0);
		expect(f.sent('plugin:dialog|save')).toHaveLength(0);
		expect(f.sent('merge_documents_cmd')).toHaveLength(0);
		expect(app.busy).toBe(false);
	});
});

describe('page operations', () => {
	it('replace the document, drop while busy, and show failures in the banner', async () => {
		f.bridge.reply('rotate_pages_cmd', () => f.doc('/d/a.pdf', { is_dirty: true, can_undo: true }));
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		const before = app.documents.doc!.handle;
		const first = app.pages.rotatePages([1], 'left');
		const second = app.pages.rotatePages([2], 'right');
		await Promise.all([first, second]);
		expect(f.sent('rotate_pages_cmd').map((c) => c.args)).toEqual([{ handle: before, pageIndices: [1], deltaDegrees: -90 }]);
		expect(app.documents.doc!.handle).not.toBe(before);
		expect(app.documents.tabs[0].doc.handle).toBe(app.documents.doc!.handle);
		f.bridge.reply('rotate_pages_cmd', () => new Rejection({ UnknownHandle: 99 }));
		await app.pages.rotatePages([0], 'right');
		expect(app.banner).toBe('{"UnknownHandle":99}');
		expect(app.busy).toBe(false);
	});

	it('refuses to delete every page with an alert and sends nothing', async () => {
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		const deleting = app.pages.deletePages([0, 1, 2]);
		const req = await f.dialog(app);
		expect(req).toMatchObject({ kind: 'alert', message: 'A document has to keep at least one page.' });
		app.dialogs.close('');
		await deleting;
		expect(f.sent('delete_pages_cmd')).toHaveLength(0);
	});

	it('crop text with three numbers alerts; an empty part reads as 0', async () => {
		f.bridge.reply('set_crop_box_cmd', () => f.doc('/d/a.pdf'));
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		let cropping = app.pages.cropByNumbers(0, parseCropText);
		let req = await f.dialog(app);
		expect(req.message).toBe('Crop box for page 1, as "left,bottom,right,top" in PDF points (page is 612×792pt):');
		app.dialogs.close('1,2,3');
		req = await f.dialog(app);
		expect(req.kind).toBe('alert');
		app.dialogs.close('');
		await cropping;
		cropping = app.pages.cropByNumbers(0, parseCropText);
		await f.dialog(app);
		app.dialogs.close('10,,400,500');
		await cropping;
		expect(f.sent('set_crop_box_cmd').map((c) => c.args.rect)).toEqual([[10, 0, 400, 500]]);
	});
});
