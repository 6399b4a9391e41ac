import { describe, expect, it } from 'vitest';
import { Rejection } from './fakes';
import { frameFixture, tick } from './frame-fixture';
import { entryAvailable } from '$lib/catalogue/availability';
import {
	compressToast,
	formatByteSize,
	hexToRgb,
	logoSize,
	pageLabel,
	passwordStrength,
	previewCells,
	surveyLine
} from '$lib/doctools/logic';
import { translate as t } from '$lib/i18n';

const f = frameFixture();

describe('document tool helpers', () => {
	it('formats sizes as the dialogs show them', () => {
		expect([0, 1023, 1024, 500000, 1048575, 1048576, 2000000].map(formatByteSize)).toEqual([
			'0 B',
			'1023 B',
			'1 KB',
			'488 KB',
			'1024 KB',
			'1.0 MB',
			'1.9 MB'
		]);
	});

	it('previews labels and reads colours', () => {
		expect(pageLabel('ABC-', 1, 6, '')).toBe('ABC-000001');
		expect(pageLabel('', 1234, 2, '')).toBe('1234');
		expect(pageLabel('', 7, 0, ' of 9')).toBe('7 of 9');
		expect(hexToRgb('#f00')).toEqual([1, 0, 0]);
		expect(hexToRgb('#0080ff')).toEqual([0, 128 / 255, 1]);
		expect(hexToRgb('red')).toEqual([0, 0, 0]);
	});

	it('rates passwords', () => {
		expect(passwordStrength('abcdefgh')).toBe('Reasonable');
		expect(passwordStrength('abcdef123456')).toBe('Reasonable');
		expect(passwordStrength('abcDEF123456')).toBe('Strong');
		expect(passwordStrength('aB3$x')).toBe('Short — easy to guess');
	});

	it('writes the survey line and the compression toast', () => {
		expect(surveyLine({ images: 0, adjustable: 0, maxDpi: null, suggested: 'lossless' }, t)).toBe(
			'No images in this document. Lossless removes edit history and unused data.'
		);
		expect(surveyLine({ images: 3, adjustable: 0, maxDpi: null, suggested: 'lossless' }, t)).toBe(
			'3 image(s), none in a format that can be reduced. Lossless is all that helps here.'
		);
		expect(surveyLine({ images: 3, adjustable: 2, maxDpi: 300, suggested: 'balanced' }, t)).toBe(
			'3 image(s); the sharpest is stored at 300 dpi for the size it is shown.'
		);
		const base = { beforeBytes: 2000000, afterBytes: 500000, preset: 'balanced' as const, imagesReencoded: 0 };
		expect(compressToast({ ...base, imagesReduced: 4, reducedToDpi: 150 }, t)).toBe(
			'Compressed copy saved: 1.9 MB → 488 KB (75% smaller). 4 image(s) reduced to 150 dpi.'
		);
		expect(compressToast({ ...base, imagesReduced: 0, reducedToDpi: null, imagesReencoded: 2 }, t)).toBe(
			'Compressed copy saved: 1.9 MB → 488 KB (75% smaller). 2 image(s) re-encoded as JPEG at their existing resolution.'
		);
		expect(compressToast({ ...base, afterBytes: 2100000, imagesReduced: 0, reducedToDpi: null }, t)).toBe(
			'Copy saved, but it is not smaller: 1.9 MB → 2.0 MB. No images needed reducing.'
		);
		expect(compressToast({ ...base, preset: 'lossless', beforeBytes: 0, afterBytes: 10, imagesReduced: 0, reducedToDpi: null }, t)).toBe(
			'Copy saved, but it is not smaller: 0 B → 10 B'
		);
		expect(compressToast({ ...base, afterBytes: 2000000, imagesReduced: 0, reducedToDpi: null }, t)).toBe(
			'Copy saved, but it is not smaller: 1.9 MB → 1.9 MB. No images needed reducing.'
		);
	});

	it('scales logos and tiles the preview', () => {
		expect(logoSize(2048, 1024)).toEqual({ width: 512, height: 256 });
		expect(logoSize(100, 40)).toEqual({ width: 100, height: 40 });
		expect(logoSize(5000, 3)).toEqual({ width: 512, height: 1 });
		const full = previewCells(360, 200, 'full', 1);
		expect(full[0]).toEqual({ cx: 10 + 20, cy: 6 + 12, width: 40, height: 24 });
		expect(previewCells(360, 200, 'top-bottom', 1).every((c) => c.cy < 24 || c.cy > 176)).toBe(true);
		expect(previewCells(360, 200, 'top', 0.1)).toHaveLength(previewCells(360, 200, 'top', 0.15).length);
	});
});

describe('document tool dialogs', () => {
	it('are offered by this build', () => {
		for (const id of ['properties', 'numbering', 'watermark', 'compress', 'password']) expect(entryAvailable(id)).toBe(true);
	});

	it('reads the properties, saves them and closes', async () => {
		let title = 'Old';
		f.bridge.reply('document_properties_cmd', () => ({
			title,
			author: '',
			subject: '',
			keywords: '',
			creator: null,
			producer: null,
			created: null,
			modified: null,
			pageCount: 3,
			fileSize: 10,
			pdfVersion: '1.7',
			encrypted: false,
			hasXmp: false
		}));
		f.bridge.reply('set_document_properties_cmd', (a) => {
			title = (a.request as { title: string }).title;
			return f.doc('/d/a.pdf', { can_undo: true });
		});
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		app.doctools.toggleProperties();
		expect(app.doctools.properties).toBeNull();
		await tick();
		expect(app.doctools.properties?.title).toBe('Old');
		await app.doctools.saveProperties({ title: 'New', author: '', subject: '', keywords: '' });
		expect(f.sent('set_document_properties_cmd')[0].args.request).toEqual({
			handle: 1,
			title: 'New',
			author: '',
			subject: '',
			keywords: ''
		});
		// Saved, the dialog closes; the next opening reads the values again.
		expect(app.doctools.propertiesOpen).toBe(false);
		app.doctools.toggleProperties();
		await tick();
		expect(app.doctools.properties?.title).toBe('New');
		expect(app.documents.doc?.can_undo).toBe(true);
		expect(app.dialogs.toast?.message).toBe('Document properties saved — ⌘Z undoes it.');
	});

	it('closes the properties and shows the error when they cannot be read', async () => {
		f.bridge.reply('document_properties_cmd', () => new Rejection({ Doc: 'no pages' }));
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		app.doctools.toggleProperties();
		await tick();
		expect(app.doctools.propertiesOpen).toBe(false);
		expect(app.banner).toBe('no pages');
	});

	it('numbers pages; a refusal keeps the dialog open with the text in the banner', async () => {
		let refuse = true;
		f.bridge.reply('number_pages_cmd', () => (refuse ? new Rejection({ Doc: 'no pages selected to stamp' }) : f.doc('/d/a.pdf')));
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		app.doctools.toggleNumbers();
		const request = {
			prefix: 'B-',
			suffix: '',
			startAt: 1,
			digits: 6,
			anchor: 'bottomRight',
			font: 'helvetica',
			fontSize: 9,
			color: [0, 0, 0] as [number, number, number],
			opacity: 1,
			margin: 24,
			pages: null
		};
		await app.doctools.numberPages(request);
		expect(app.doctools.numbersOpen).toBe(true);
		expect(app.banner).toBe('no pages selected to stamp');
		refuse = false;
		await app.doctools.numberPages(request);
		expect(app.doctools.numbersOpen).toBe(false);
		expect(app.banner).toBeNull();
		expect(app.dialogs.toast?.message).toBe('Pages numbered — ⌘Z undoes it.');
		expect(f.sent('number_pages_cmd')[1].args.request).toMatchObject({ handle: 1, prefix: 'B-', digits: 6 });
	});

	it('compresses to the chosen path and takes the survey suggestion', async () => {
		f.bridge.reply('image_survey_cmd', () => ({ images: 2, adjustable: 2, maxDpi: 300, suggested: 'balanced' }));
		f.bridge.reply('plugin:dialog|save', () => '/out/small.pdf');
		f.bridge.reply('compress_document_cmd', () => ({
			beforeBytes: 2000000,
			afterBytes: 500000,
			preset: 'balanced',
			imagesReduced: 2,
			imagesReencoded: 0,
			reducedToDpi: 150
		}));
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		app.doctools.openCompress();
		await tick();
		expect(app.doctools.survey?.suggested).toBe('balanced');
		await app.doctools.compress('balanced');
		expect(f.sent('compress_document_cmd')[0].args.request).toEqual({ handle: 1, outputPath: '/out/small.pdf', preset: 'balanced' });
		expect(app.doctools.compressOpen).toBe(false);
		expect(app.dialogs.toast?.message).toContain('75% smaller');
		expect(app.documents.doc?.handle).toBe(1);
	});

	it('a cancelled save location leaves the copy dialogs open and sends nothing', async () => {
		f.bridge.reply('plugin:dialog|save', () => null);
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		app.doctools.togglePassword();
		await app.doctools.protect({
			userPassword: 'pw',
			ownerPassword: '',
			allowPrint: true,
			allowModify: true,
			allowCopy: true,
			allowAnnotate: true
		});
		expect(app.doctools.passwordOpen).toBe(true);
		expect(f.sent('encrypt_document_cmd')).toHaveLength(0);
		app.doctools.openCompress();
		await app.doctools.compress('lossless');
		expect(app.doctools.compressOpen).toBe(true);
		expect(f.sent('compress_document_cmd')).toHaveLength(0);
	});

	it('writes the protected copy and says so', async () => {
		f.bridge.reply('plugin:dialog|save', () => '/out/locked.pdf');
		f.bridge.reply('encrypt_document_cmd', () => ({ bytes: 1234 }));
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		app.doctools.togglePassword();
		await app.doctools.protect({
			userPassword: 'pw',
			ownerPassword: '',
			allowPrint: false,
			allowModify: true,
			allowCopy: true,
			allowAnnotate: false
		});
		expect(f.sent('encrypt_document_cmd')[0].args.request).toEqual({
			handle: 1,
			outputPath: '/out/locked.pdf',
			userPassword: 'pw',
			ownerPassword: '',
			allowPrint: false,
			allowModify: true,
			allowCopy: true,
			allowAnnotate: false
		});
		expect(app.doctools.passwordOpen).toBe(false);
		expect(app.dialogs.toast).toMatchObject({
			title: 'Protected',
			message: "Saved a password-protected copy. The document you're editing is unchanged."
		});
	});
});

describe('protected files', () => {
	it('open with the right password after a wrong one, without a thumbnail', async () => {
		f.bridge.reply('open_document', (a) =>
			a.path !== '/d/p.pdf'
				? f.doc(a.path as string)
				: a.password === null
					? new Rejection('PasswordRequired')
					: a.password === 'right'
						? f.doc('/d/p.pdf')
						: new Rejection({ WrongPassword: "that password didn't open the document" })
		);
		let thumbnails = 0;
		const app = f.makeApp({
			makeThumbnail: async () => {
				thumbnails++;
				return 'data:image/jpeg;base64,AAAA';
			}
		});
		const opening = app.documents.openPath('/d/p.pdf');
		app.dialogs.close((await f.dialog(app), 'wrong'));
		await tick();
		const again = await f.dialog(app);
		expect(again.message).toBe("That password didn't open “p.pdf”. Try again:");
		app.dialogs.close('right');
		await opening;
		expect(app.documents.tabs).toHaveLength(1);
		expect(app.banner).toBeNull();
		expect(thumbnails).toBe(0);
		await app.documents.openPath('/d/plain.pdf');
		expect(thumbnails).toBe(1);
	});
});
