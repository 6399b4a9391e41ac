import { describe, expect, it } from 'vitest';
import { Rejection } from './fakes';
import { frameFixture, tick } from './frame-fixture';
import { besideFile, exportStem, initialPictureSize, isPicture, textExportName } from '$lib/export/logic';
import { NO_TEXT_TITLE, VAULT_KEY } from '$lib/export/text-exports.svelte';
import { ENTRIES } from '$lib/frame/entries';
import { DECLINE_ANSWER } from '$lib/frame/dialogs.svelte';

const f = frameFixture();

describe('names', () => {
	it.each([
		['/d/Report.PDF', 'Report'],
		['photo (3)', 'photo'],
		['/d/photo (3).png', 'photo (3)'],
		['C:\\scans\\page.JPEG', 'page'],
		['/d/', 'document'],
		['/d/.pdf', 'document'],
		['/d/..', 'document'],
		['/d/archive.tar.pdf', 'archive.tar']
	])('exportStem(%j) is %j', (path, stem) => expect(exportStem(path)).toBe(stem));

	it.each([
		['/d/Report.pdf', 'extracted.pdf', '/d/extracted.pdf'],
		['/report.pdf', 'merged.pdf', '/merged.pdf'],
		['C:\\scans\\page.pdf', 'out.docx', 'C:\\scans/out.docx'],
		['page.pdf', 'merged.pdf', 'merged.pdf'],
		[null, 'merged.pdf', 'merged.pdf']
	])('a chooser for a file of %j starts at %j in its folder', (path, name, start) => expect(besideFile(path, name)).toBe(start));

	it('text exports take the file name with a new extension', () => {
		expect(textExportName('/d/Report.PDF', 'md')).toBe('Report.md');
		expect(textExportName('/d/notes.pdf', 'txt')).toBe('notes.txt');
		expect(textExportName('/d/', 'md')).toBe('document.md');
	});

	it.each([
		['en-US', 'letter'],
		['EN-ca', 'letter'],
		['es-MX', 'letter'],
		['fil-PH', 'letter'],
		['en-GB', 'a4'],
		['de', 'a4'],
		['', 'a4']
	])('pictures on %j start with %s pages', (tag, size) => expect(initialPictureSize(tag)).toBe(size));

	it('pictures are JPEG and PNG files', () => {
		expect(isPicture(' /d/a.JPG ')).toBe(true);
		expect(isPicture('/d/a.png')).toBe(true);
		expect(isPicture('/d/a.gif')).toBe(false);
		expect(isPicture('/d/a.pdf')).toBe(false);
	});
});

describe('the no-text check', () => {
	it('alerts before any chooser for Markdown, text, Word and Excel, not for page images', async () => {
		f.bridge.reply('document_has_text_cmd', () => false);
		const app = f.makeApp();
		await app.documents.openPath('/d/scan.pdf');
		for (const run of [
			() => app.textExports.markdown(),
			() => app.textExports.text(),
			() => app.exports.word(),
			() => app.exports.excel()
		]) {
			const done = run();
			const req = await f.dialog(app);
			expect(req).toMatchObject({ kind: 'alert', title: NO_TEXT_TITLE });
			app.dialogs.close('');
			await done;
		}
		expect(f.sent('plugin:dialog|save')).toHaveLength(0);
		app.exports.openPageImages();
		expect(app.exports.pageImagesOpen).toBe(true);
	});
});

describe('Word and Excel', () => {
	it('Word saves under the document stem and says where', async () => {
		f.bridge.reply('document_has_text_cmd', () => true);
		f.bridge.reply('plugin:dialog|save', (a) => `/out/${(a.options as { defaultPath: string }).defaultPath.split('/').pop()}`);
		f.bridge.reply('export_docx_cmd', (a) => ({ path: (a.request as { outputPath: string }).outputPath }));
		const app = f.makeApp();
		await app.documents.openPath('/d/Report (2).pdf');
		await app.exports.word();
		// The chooser starts in the document's folder.
		expect(f.sent('plugin:dialog|save')[0].args.options).toMatchObject({ defaultPath: '/d/Report (2).docx' });
		expect(f.sent('export_docx_cmd')[0].args).toEqual({ request: { handle: 1, outputPath: '/out/Report (2).docx' } });
		expect(app.dialogs.toast).toMatchObject({ title: 'Word document', message: 'Saved /out/Report (2).docx.' });
		expect(app.exports.running).toBeNull();
	});

	it('Excel offers tables only when there are some, and says when nothing was written', async () => {
		f.bridge.reply('document_has_text_cmd', () => true);
		f.bridge.reply('document_table_count_cmd', () => 0);
		f.bridge.reply('plugin:dialog|save', () => '/out/a.xlsx');
		f.bridge.reply('export_xlsx_cmd', () => ({ path: null }));
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		const running = app.exports.excel();
		const choice = await f.dialog(app);
		expect(choice.options.map((o) => o.value)).toEqual(['pages']);
		expect(choice.message).toMatch(/^No tables were found/);
		expect(ENTRIES.word.state!(app)).toMatchObject({ disabled: true });
		expect(ENTRIES.excel.state!(app)).toMatchObject({ busy: true });
		expect(ENTRIES.pageImages.state!(app)).toMatchObject({ disabled: true });
		app.dialogs.close('pages');
		const alert = await (async () => {
			for (let i = 0; i < 50; i++) {
				await tick();
				if (app.dialogs.request?.kind === 'alert') return app.dialogs.request;
			}
			return null;
		})();
		expect(alert).toMatchObject({ message: 'There was nothing to put in a sheet.', title: 'Export as Excel' });
		app.dialogs.close('');
		await running;
		expect(f.sent('export_xlsx_cmd')[0].args).toEqual({ request: { handle: 1, outputPath: '/out/a.xlsx', sheetsBy: 'pages' } });

		f.bridge.reply('document_table_count_cmd', () => 3);
		const again = app.exports.excel();
		const tables = await f.dialog(app);
		expect(tables.options.map((o) => o.label)).toEqual(['One sheet per table (3 found)', 'One sheet per page, every line a row']);
		expect(tables.defaultValue).toBe('tables');
		app.dialogs.close(null);
		await again;
		expect(f.sent('export_xlsx_cmd')).toHaveLength(1);
	});
});

describe('Markdown and plain text', () => {
	it('remembers a picked vault, writes into it without a chooser, and forgets it when that fails', async () => {
		f.bridge.reply('document_has_text_cmd', () => true);
		f.bridge.reply('plugin:dialog|open', () => '/home/me/Vault');
		f.bridge.reply('export_markdown_cmd', (a) => ({ path: (a.request as { outputPath: string }).outputPath, characters: 12 }));
		const app = f.makeApp();
		await app.documents.openPath('/d/Notes.PDF');
		let run = app.textExports.markdown();
		let ask = await f.dialog(app);
		expect(ask).toMatchObject({
			title: 'Export as Markdown',
			message: 'Where should the Markdown go?',
			defaultValue: 'file',
			confirmLabel: 'Export'
		});
		expect(ask.options.map((o) => o.label)).toEqual(['Save as a Markdown file', 'Save to an Obsidian vault…']);
		app.dialogs.close('pick');
		await run;
		// Into a vault a note of the same name is kept: no onConflict, so the next free name is taken.
		expect(f.sent('export_markdown_cmd')[0].args).toEqual({ request: { handle: 1, outputPath: '/home/me/Vault/Notes.md' } });
		expect(JSON.parse(f.storage.getItem(VAULT_KEY)!)).toEqual({ key: '/home/me/Vault', name: 'Vault' });
		expect(app.dialogs.toast).toMatchObject({ title: 'Markdown', message: 'Saved /home/me/Vault/Notes.md.' });

		f.bridge.reply('export_markdown_cmd', () => new Rejection({ Io: 'Permission denied (os error 13)' }));
		run = app.textExports.markdown();
		ask = await f.dialog(app);
		expect(ask.defaultValue).toBe('vault');
		expect(ask.options.map((o) => o.label)).toEqual(['Save as a Markdown file', 'Save to Vault', 'Choose a different folder…']);
		app.dialogs.close('vault');
		await run;
		// The refusal names the file and says why.
		expect(app.banner).toBe("Couldn't write “Notes.md”: permission to it was denied.");
		expect(f.storage.getItem(VAULT_KEY)).toBeNull();
	});

	it('says where the note went when the vault already had one of that name', async () => {
		f.bridge.reply('document_has_text_cmd', () => true);
		f.bridge.reply('export_markdown_cmd', () => ({ path: '/home/me/Vault/Notes 2.md', characters: 12 }));
		f.storage.setItem(VAULT_KEY, JSON.stringify({ key: '/home/me/Vault/', name: 'Vault' }));
		const app = f.makeApp();
		await app.documents.openPath('/d/Notes.pdf');
		const run = app.textExports.markdown();
		await f.dialog(app);
		app.dialogs.close('vault');
		await run;
		expect(f.sent('export_markdown_cmd')[0].args).toEqual({ request: { handle: 1, outputPath: '/home/me/Vault/Notes.md' } });
		expect(app.dialogs.toast).toMatchObject({ title: 'Markdown', message: 'Saved /home/me/Vault/Notes 2.md.' });
	});

	it('plain text with no characters written shows the no-text alert', async () => {
		f.bridge.reply('document_has_text_cmd', () => true);
		f.bridge.reply('plugin:dialog|save', () => '/out/a.txt');
		f.bridge.reply('export_text_cmd', () => ({ path: '/out/a.txt', characters: 0 }));
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		const run = app.textExports.text();
		const req = await (async () => {
			for (let i = 0; i < 50; i++) {
				await tick();
				if (app.dialogs.request) return app.dialogs.request;
			}
			return null;
		})();
		expect(req).toMatchObject({ kind: 'alert', title: NO_TEXT_TITLE });
		app.dialogs.close('');
		await run;
		// The chooser asked before replacing a file: only this path may overwrite.
		expect(f.sent('export_text_cmd')[0].args).toEqual({ request: { handle: 1, outputPath: '/out/a.txt', onConflict: 'overwrite' } });
	});
});

describe('page images', () => {
	it('stops after the page in hand when asked, keeping or removing the images as the user says', async () => {
		f.bridge.reply('plugin:dialog|open', () => '/out/pages');
		f.bridge.reply('cancel_page_images_cmd', () => null);
		const app = f.makeApp();
		await app.documents.openPath('/d/Report.pdf');
		for (const [answer, removeWritten, files, message] of [
			[DECLINE_ANSWER, true, 0, 'Stopped: the images written were removed.'],
			['', false, 3, 'Stopped: 3 images kept in /out/pages.']
		] as const) {
			let finish: (v: unknown) => void = () => {};
			f.bridge.reply('export_page_images_cmd', () => new Promise((r) => (finish = r)));
			app.exports.openPageImages();
			const exporting = app.exports.exportPageImages();
			await tick();
			// Escape and the close button come here too: the export goes on while it asks.
			app.exports.closePageImages();
			expect(app.exports.pageImagesOpen).toBe(true);
			const question = await f.dialog(app);
			expect(question).toMatchObject({
				kind: 'confirm',
				title: 'Stop the export?',
				confirmLabel: 'Stop and keep them',
				declineLabel: 'Stop and remove them'
			});
			app.dialogs.close(answer);
			await tick();
			expect(f.sent('cancel_page_images_cmd').at(-1)!.args).toEqual({ removeWritten });
			expect(app.exports.imageStopping).toBe(true);
			finish({ folder: '/out/pages', files, stopped: true });
			await exporting;
			expect(app.exports.pageImagesOpen).toBe(false);
			expect(app.exports.imageStopping).toBe(false);
			expect(app.dialogs.toast).toMatchObject({ title: 'Page images', message });
		}

		// Done while the question is open: the question goes, nothing is stopped.
		let finish: (v: unknown) => void = () => {};
		f.bridge.reply('export_page_images_cmd', () => new Promise((r) => (finish = r)));
		app.exports.openPageImages();
		const exporting = app.exports.exportPageImages();
		await tick();
		app.exports.stopPageImages();
		await f.dialog(app);
		finish({ folder: '/out/pages', files: 3, stopped: false });
		await exporting;
		expect(app.dialogs.request).toBeNull();
		expect(f.sent('cancel_page_images_cmd')).toHaveLength(2);
		expect(app.dialogs.toast).toMatchObject({ message: 'Saved 3 images to /out/pages.' });
	});

	it('stays open when the folder chooser is cancelled, closes with a toast when done, shows failures itself', async () => {
		const app = f.makeApp();
		await app.documents.openPath('/d/Report.pdf');
		app.exports.openPageImages();
		f.bridge.reply('plugin:dialog|open', () => null);
		await app.exports.exportPageImages();
		expect(app.exports.pageImagesOpen).toBe(true);
		expect(f.sent('export_page_images_cmd')).toHaveLength(0);

		f.bridge.reply('plugin:dialog|open', () => '/out/pages');
		f.bridge.reply('export_page_images_cmd', () => new Rejection({ Engine: 'unknown document handle 1' }));
		await app.exports.exportPageImages();
		expect(app.exports.imageError).toBe('unknown document handle 1');
		expect(app.exports.pageImagesOpen).toBe(true);

		// The back end tells each page as it goes; the dialog shows which of how many.
		let finish: (v: unknown) => void = () => {};
		f.bridge.reply('export_page_images_cmd', () => new Promise((r) => (finish = r)));
		app.exports.imageFormat = 'jpeg';
		app.exports.imageDpi = 300;
		const exporting = app.exports.exportPageImages();
		await tick();
		const args = f.sent('export_page_images_cmd').at(-1)!.args as { onProgress: string };
		expect(args).toEqual({
			request: { handle: 1, folder: '/out/pages', stem: 'Report', options: { format: 'jpeg', dpi: 300 } },
			onProgress: expect.stringMatching(/^__CHANNEL__:\d+$/)
		});
		const channel = Number(args.onProgress.split(':')[1]);
		await app.backend.ready();
		expect(app.exports.imageProgress).toBeNull();
		window.__vellumShell!.channel(channel, JSON.stringify({ page: 2, total: 3 }));
		expect(app.exports.imageProgress).toEqual({ page: 2, total: 3 });
		finish({ folder: '/out/pages', files: 3 });
		await exporting;
		expect(app.exports.imageProgress).toBeNull();
		expect(app.exports.pageImagesOpen).toBe(false);
		expect(app.dialogs.toast).toMatchObject({ title: 'Page images', message: 'Saved 3 images to /out/pages.' });
	});
});

describe('pictures to PDF', () => {
	it('fills the list from the catalogue, the Open chooser and drops', async () => {
		f.bridge.reply('plugin:dialog|open', (a) => ((a.options as { multiple?: boolean }).multiple ? ['/p/a.jpg', '/p/b.png'] : '/p/c.JPEG'));
		const app = f.makeApp();
		ENTRIES.imagesToPdf.run!(app);
		await tick();
		expect(app.pictures.list).toEqual(['/p/a.jpg', '/p/b.png']);
		await app.documents.chooseAndOpen();
		expect(app.pictures.list).toEqual(['/p/a.jpg', '/p/b.png', '/p/c.JPEG']);
		expect(f.sent('open_document')).toHaveLength(0);
		app.documents.onFilesDropped(['/d/one.pdf', '/p/d.png', '/d/two.PDF', '/x/notes.txt']);
		for (let i = 0; i < 10; i++) await tick();
		expect(app.pictures.list).toEqual(['/p/a.jpg', '/p/b.png', '/p/c.JPEG', '/p/d.png']);
		expect(f.sent('open_document').map((c) => c.args.path)).toEqual(['/d/one.pdf', '/d/two.PDF']);
	});

	it('reorders, removes and creates; the new document opens in a tab', async () => {
		f.bridge.reply('plugin:dialog|save', (a) => `/out/${(a.options as { defaultPath: string }).defaultPath.split('/').pop()}`);
		f.bridge.reply('create_pdf_from_images_cmd', (a) => f.doc((a.request as { outputPath: string }).outputPath));
		const app = f.makeApp({ languageTag: () => 'en-US' });
		expect(app.pictures.pageSize).toBe('letter');
		app.pictures.append(['/p/a.jpg', '/p/b.png', '/p/c.png']);
		app.pictures.move(0, 1);
		app.pictures.move(0, -1);
		expect(app.pictures.list).toEqual(['/p/b.png', '/p/a.jpg', '/p/c.png']);
		app.pictures.remove(2);
		app.pictures.pageSize = 'image';
		app.pictures.margin = 72;
		await app.pictures.create();
		expect(f.sent('create_pdf_from_images_cmd')[0].args).toEqual({
			request: { imagePaths: ['/p/b.png', '/p/a.jpg'], outputPath: '/out/b.pdf', pageSize: 'image', margin: 0 }
		});
		expect(f.sent('plugin:dialog|save')[0].args.options).toMatchObject({ defaultPath: '/p/b.pdf' });
		expect(app.pictures.list).toBeNull();
		expect(app.documents.filePath).toBe('/out/b.pdf');
	});

	it('sends nothing over a document open in a tab, and an emptied list stays open', async () => {
		f.bridge.reply('plugin:dialog|save', () => '/d/open.pdf');
		const app = f.makeApp();
		await app.documents.openPath('/d/open.pdf');
		app.pictures.append(['/p/a.jpg']);
		await app.pictures.create();
		expect(f.sent('create_pdf_from_images_cmd')).toHaveLength(0);
		expect(app.pictures.error).toBe('“open.pdf” is open in a tab. Close that tab first, or choose another name.');
		app.pictures.remove(0);
		expect(app.pictures.list).toEqual([]);
		app.pictures.cancel();
		expect(app.pictures.list).toBeNull();
		expect(app.pictures.error).toBeNull();
	});

	it('the home quick tool asks for pictures, not for a document', async () => {
		f.bridge.reply('plugin:dialog|open', () => ['/p/a.png']);
		const app = f.makeApp();
		await app.home.pickFromHome('imagesToPdf');
		expect(app.pictures.list).toEqual(['/p/a.png']);
		expect(f.sent('open_document')).toHaveLength(0);
	});
});
