import { describe, expect, it, vi } from 'vitest';
import type { SignatureInfo } from '$lib/backend/types';
import {
	badgeText,
	drawnInk,
	drawnPreview,
	fitBox,
	isInk,
	keptAlpha,
	normaliseDrawing,
	pictureScale,
	processPicture,
	signaturesAlert,
	signingTimeText,
	typedViewBox,
	withoutExtension,
	type NewSignature
} from '$lib/signatures/logic';
import { readPdfDate } from '$lib/annotate/logic';
import { BACKUP_KEY, LAST_USED_KEY, SIGNATURES_KEY, SignatureStore } from '$lib/signatures/store';
import { DRAW_FIRST, NO_LONGER_SAVED, NONE_SELECTED, NOT_KEPT, PICK_ONE, PLACE_HINT } from '$lib/signatures/signatures.svelte';
import { signatureBox } from '$lib/view/gestures';
import { MemoryStorage } from './fakes';
import { frameFixture } from './frame-fixture';

vi.mock('$lib/signatures/picture', () => ({
	decodeDataUrl: async () => ({ width: 2, height: 1, rgba: new Uint8ClampedArray([1, 2, 3, 255, 4, 5, 6, 0]) }),
	decodePicture: async () => {
		throw new Error('not in these tests');
	},
	pngDataUrl: () => 'data:image/png;base64,'
}));

describe('drawing normalisation', () => {
	it.each([
		[
			'a single horizontal stroke is 1 pixel high',
			[
				[
					[10, 50],
					[110, 50]
				]
			],
			[
				[
					[0, 0],
					[1, 0]
				]
			],
			100
		],
		[
			'a single dot-like stroke keeps a 1 by 1 box',
			[
				[
					[5, 5],
					[5, 5]
				]
			],
			[
				[
					[0, 0],
					[0, 0]
				]
			],
			1
		],
		[
			'two strokes share one box, y growing downwards',
			[
				[
					[0, 0],
					[40, 20]
				],
				[
					[20, 10],
					[40, 0]
				]
			],
			[
				[
					[0, 0],
					[1, 1]
				],
				[
					[0.5, 0.5],
					[1, 0]
				]
			],
			2
		]
	] as const)('%s', (_label, strokes, want, aspect) => {
		const got = normaliseDrawing(strokes as unknown as [number, number][][]);
		expect(got.strokes).toEqual(want);
		expect(got.aspect).toBe(aspect);
	});
});

describe('fitting a signature into its box', () => {
	it.each([
		['aspect 6 in the default box is full width, centred vertically', [0, 0, 180, 60], 6, { x: 0, y: 15, width: 180, height: 30 }],
		['a tall one is full height, centred horizontally', [100, 100, 280, 160], 1, { x: 160, y: 100, width: 60, height: 60 }],
		['the box aspect itself fills the box', [0, 0, 300, 100], 3, { x: 0, y: 0, width: 300, height: 100 }]
	] as const)('%s', (_label, rect, aspect, want) => {
		expect(fitBox([...rect], aspect)).toEqual(want);
	});

	it('a drawing goes to page space with y flipped, its rect widened by 2 points', () => {
		const ink = drawnInk(
			{
				aspect: 6,
				strokes: [
					[
						[0, 0],
						[1, 1]
					]
				]
			},
			[0, 0, 180, 60]
		);
		expect(ink.strokes).toEqual([
			[
				[0, 45],
				[180, 15]
			]
		]);
		expect(ink.rect).toEqual([-2, 13, 182, 47]);
		const moved = drawnInk(
			{
				aspect: 6,
				strokes: [
					[
						[0, 0],
						[1, 1]
					]
				]
			},
			[0, 0, 180, 60],
			(p) => ({ x: p.y, y: 612 - p.x })
		);
		expect(moved.strokes).toEqual([
			[
				[45, 612],
				[15, 432]
			]
		]);
	});

	it.each([
		['a tap mid-page is centred on it', { x: 300, y: 400 }, { width: 612, height: 792 }, [210, 370, 390, 430]],
		['a tap near the corner touches the page edges', { x: 5, y: 790 }, { width: 612, height: 792 }, [0, 732, 180, 792]],
		['a narrow page makes the box its width', { x: 50, y: 50 }, { width: 100, height: 40 }, [0, 0, 100, 40]]
	] as const)('%s', (_label, at, page, want) => {
		expect(signatureBox(at, page)).toEqual(want);
	});
});

describe('pictures', () => {
	it.each([
		[2400, 800, 1200, 400],
		[800, 2400, 400, 1200],
		[300, 200, 300, 200],
		[5000, 1, 1200, 1]
	])('%d by %d is processed at %d by %d', (w, h, ww, wh) => {
		expect(pictureScale(w, h)).toEqual({ width: ww, height: wh });
	});

	it.each([
		// r, g, b, a, threshold, ink, kept alpha
		[255, 255, 255, 255, 200, false, 0],
		[200, 200, 200, 255, 200, false, 0],
		[180, 180, 180, 255, 200, true, 128],
		[170, 170, 170, 200, 200, true, 150],
		[160, 160, 160, 255, 200, true, 255],
		[20, 20, 20, 255, 200, true, 255],
		[20, 20, 20, 16, 200, false, 16],
		[230, 230, 230, 255, 250, true, 128]
	])('(%d, %d, %d, %d) at threshold %d: ink %s, alpha %d', (r, g, b, a, threshold, ink, alpha) => {
		expect(isInk(r, g, b, a, threshold)).toBe(ink);
		expect(keptAlpha(r, g, b, a, threshold)).toBe(alpha);
	});

	/** A white picture with dark pixels at the given places. */
	function picture(width: number, height: number, dark: [number, number][]): Uint8ClampedArray {
		const rgba = new Uint8ClampedArray(width * height * 4).fill(255);
		for (const [x, y] of dark) rgba.set([10, 10, 10, 255], 4 * (y * width + x));
		return rgba;
	}

	it('crops to the ink widened by at least 2 pixels, clamped to the picture, the white made clear', () => {
		const got = processPicture(
			picture(20, 10, [
				[1, 4],
				[8, 5]
			]),
			20,
			10,
			200,
			true
		)!;
		expect(got.crop).toEqual({ x: 0, y: 2, width: 11, height: 6 });
		const alphaAt = (x: number, y: number) => got.pixels[4 * (y * got.crop.width + x) + 3];
		expect(alphaAt(1, 2)).toBe(255);
		expect(alphaAt(0, 0)).toBe(0);
	});

	it('a long signature widens by 2 % of its longer side', () => {
		const got = processPicture(
			picture(400, 100, [
				[50, 50],
				[350, 50]
			]),
			400,
			100,
			200,
			true
		)!;
		expect(got.crop).toEqual({ x: 44, y: 44, width: 313, height: 13 });
	});

	it('without background removal the crop still follows the threshold and the white stays', () => {
		const rgba = picture(20, 10, [[5, 5]]);
		rgba.set([150, 150, 150, 255], 4 * (5 * 20 + 15));
		const low = processPicture(rgba, 20, 10, 120, false)!;
		expect(low.crop).toEqual({ x: 3, y: 3, width: 5, height: 5 });
		expect(low.pixels[3]).toBe(255);
		expect(processPicture(rgba, 20, 10, 200, false)!.crop).toEqual({ x: 3, y: 3, width: 15, height: 5 });
	});

	it('a picture without ink gives no result', () => {
		expect(processPicture(picture(8, 8, []), 8, 8, 250, true)).toBeNull();
	});

	it.each([
		['scan.png', 'scan'],
		['my.scan.v2.jpeg', 'my.scan.v2'],
		['.hidden', '.hidden'],
		['noext', 'noext']
	])('the file %s names the signature %s', (file, name) => {
		expect(withoutExtension(file)).toBe(name);
	});
});

describe('previews', () => {
	it('a drawn preview is M and L paths in a 100 wide box', () => {
		const p = drawnPreview(
			[
				[
					[0, 0],
					[0.5, 1],
					[1, 0.25]
				],
				[
					[0.123, 0.456],
					[0.2, 0.5]
				]
			],
			3
		);
		expect(p.d).toBe('M0.0,0.0 L50.0,33.3 L100.0,8.3 M12.3,15.2 L20.0,16.7');
		expect(p.viewBox).toBe('0 0 100 33.3');
	});

	it.each([
		[3.14159265, '0 0 3.1416 1'],
		[2, '0 0 2.0000 1']
	])('a typed preview of aspect %d has the view box %s', (aspect, box) => {
		expect(typedViewBox(aspect)).toBe(box);
	});
});

describe('the store', () => {
	const drawn = (name: string): NewSignature => ({
		kind: 'drawn',
		name,
		aspect: 2,
		strokes: [
			[
				[0, 0],
				[1, 1]
			]
		]
	});

	class FullStorage extends MemoryStorage {
		setItem(): void {
			throw new DOMException('full', 'QuotaExceededError');
		}
	}

	it('starts empty without a stored list, names and dates what it adds, and writes the whole list', () => {
		const storage = new MemoryStorage();
		const store = new SignatureStore(() => storage as unknown as Storage);
		expect(store.load()).toEqual([]);
		const first = store.add(drawn('  '), Date.UTC(2026, 0, 2, 3, 4, 5));
		const second = store.add(drawn(' Ada '));
		expect(first.kept).toBe(true);
		expect(first.saved).toMatchObject({ name: 'Signature 1', createdAt: '2026-01-02T03:04:05.000Z' });
		expect(first.saved.id).toMatch(/^1767323045000-[0-9a-z]{6}$/);
		expect(second.saved.name).toBe('Ada');
		expect(JSON.parse(storage.getItem(SIGNATURES_KEY)!).map((s: { name: string }) => s.name)).toEqual(['Signature 1', 'Ada']);
		const again = new SignatureStore(() => storage as unknown as Storage);
		expect(again.load().map((s) => s.id)).toEqual([first.saved.id, second.saved.id]);
	});

	it('a full storage keeps the signature for this run and says it was not kept', () => {
		const store = new SignatureStore(() => new FullStorage() as unknown as Storage);
		store.load();
		const { saved, kept } = store.add(drawn('Ada'));
		expect(kept).toBe(false);
		expect(store.list).toEqual([saved]);
		const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
		store.remove(saved.id);
		expect(store.list).toEqual([]);
		expect(errors).toHaveBeenCalledWith('failed to save signatures');
		errors.mockRestore();
	});

	it('no storage at all is an empty list that is never kept', () => {
		const store = new SignatureStore(() => undefined);
		expect(store.load()).toEqual([]);
		expect(store.add(drawn('x')).kept).toBe(false);
		expect(store.lastUsed()).toBeNull();
	});

	it.each([['{not json'], ['{"a": 1}']])('a stored %s becomes empty and is copied aside once before the first write', (text) => {
		const storage = new MemoryStorage();
		storage.setItem(SIGNATURES_KEY, text);
		const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
		const store = new SignatureStore(() => storage as unknown as Storage);
		expect(store.load()).toEqual([]);
		expect(errors).toHaveBeenCalledWith('failed to load saved signatures');
		errors.mockRestore();
		expect(storage.getItem(BACKUP_KEY)).toBeNull();
		store.add(drawn('Ada'));
		expect(storage.getItem(BACKUP_KEY)).toBe(text);
		storage.setItem(BACKUP_KEY, 'kept');
		store.add(drawn('Bob'));
		expect(storage.getItem(BACKUP_KEY)).toBe('kept');
		expect(JSON.parse(storage.getItem(SIGNATURES_KEY)!)).toHaveLength(2);
	});

	it('the last-used id counts only when it names a saved signature', () => {
		const storage = new MemoryStorage();
		const store = new SignatureStore(() => storage as unknown as Storage);
		store.load();
		const { saved } = store.add(drawn('Ada'));
		store.setLastUsed(saved.id);
		expect(storage.getItem(LAST_USED_KEY)).toBe(saved.id);
		const next = new SignatureStore(() => storage as unknown as Storage);
		next.load();
		expect(next.lastUsed()).toBe(saved.id);
		storage.setItem(LAST_USED_KEY, 'gone');
		expect(next.lastUsed()).toBeNull();
		next.setLastUsed(null);
		expect(storage.getItem(LAST_USED_KEY)).toBeNull();
	});
});

describe('the badge and its alert', () => {
	it.each([
		[1, '1 signature'],
		[2, '2 signatures'],
		[10, '10 signatures']
	])('%d reads %s', (n, text) => {
		expect(badgeText(n)).toBe(text);
	});

	it('shows a signing time as a date of the interface language, and a text that is no date as it came', () => {
		expect(signingTimeText("D:20260102030405+05'30'", 'en-GB')).toBe(
			new Intl.DateTimeFormat('en-GB', { dateStyle: 'long', timeStyle: 'short' }).format(new Date(Date.UTC(2026, 0, 1, 21, 34, 5)))
		);
		expect(signingTimeText('D:20260102030405Z', 'de')).toMatch(/2026/);
		expect(signingTimeText('D:20260102030405Z', 'de')).not.toMatch(/D:/);
		expect(signingTimeText('2024-05-01T10:00:00Z', 'en-GB')).toMatch(/May 2024/);
		expect(signingTimeText('sometime in May', 'en')).toBe('sometime in May');
		expect(signingTimeText('D:20260431', 'en')).toBe('D:20260431');
	});

	it('reads PDF dates with and without their parts and offset', () => {
		expect(readPdfDate("D:20260102030405+05'30'")?.toISOString()).toBe('2026-01-01T21:34:05.000Z');
		expect(readPdfDate("D:20260102030405-08'00")?.toISOString()).toBe('2026-01-02T11:04:05.000Z');
		expect(readPdfDate('D:20260102030405Z')?.toISOString()).toBe('2026-01-02T03:04:05.000Z');
		expect(readPdfDate('D:2026')?.getFullYear()).toBe(2026);
		for (const text of ['D:2026130', 'D:20260230', 'yesterday', 'D:20261301']) expect(readPdfDate(text), text).toBeNull();
	});

	it('lists every signature, "(not stated)" and "(unknown)" for what is missing', () => {
		const list: SignatureInfo[] = [
			{
				name: 'Ada',
				reason: 'Approval',
				signingTime: '2024-05-01T10:00:00Z',
				subFilter: 'adbe.pkcs7.detached',
				byteRangeIsStructurallySound: true
			},
			{ name: null, reason: null, signingTime: null, subFilter: null, byteRangeIsStructurallySound: false }
		] as SignatureInfo[];
		expect(signaturesAlert(list)).toBe(
			[
				'NOT CRYPTOGRAPHICALLY VERIFIED — this only shows what the document itself claims.',
				'VellumCraft does not yet check the signature is genuine, untampered, or trusted.',
				'Signature 1',
				'  Signer: Ada',
				'  Reason: Approval',
				'  Signed: 2024-05-01T10:00:00Z',
				'  Format: adbe.pkcs7.detached',
				'  Byte range looks structurally sound: yes',
				'Signature 2',
				'  Signer: (not stated)',
				'  Reason: (not stated)',
				'  Signed: (not stated)',
				'  Format: (unknown)',
				'  Byte range looks structurally sound: no'
			].join('\n')
		);
	});
});

describe('the signature tool in the frame', () => {
	const f = frameFixture();
	const SIGNED: SignatureInfo[] = [
		{ name: 'A', reason: null, signingTime: null, subFilter: 'ETSI.RFC3161', byteRangeIsStructurallySound: true },
		{ name: 'B', reason: null, signingTime: null, subFilter: null, byteRangeIsStructurallySound: false }
	] as SignatureInfo[];

	async function opened(signatures: SignatureInfo[] = []) {
		f.bridge.reply('list_signatures_cmd', () => signatures);
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		return app;
	}

	const typed: NewSignature = { kind: 'typed', name: 'Ada', path: 'M0 0L1 1Z', aspect: 2.5, text: 'Ada', font: 'Caveat' };

	it('shows the badge and the alert of the signatures the document holds', async () => {
		const app = await opened(SIGNED);
		expect(app.signatures.badge).toBe('2 signatures');
		void app.signatures.showDocumentSignatures();
		const shown = await f.dialog(app);
		expect(shown).toMatchObject({ kind: 'alert', message: signaturesAlert(SIGNED) });
		const plain = await opened([]);
		expect(plain.signatures.badge).toBeNull();
	});

	it('picking the tool with nothing saved opens the panel and asks for a drawing; again opens the panel', async () => {
		const app = await opened();
		app.tools.selectTool('signature');
		expect(app.tools.openPanels.signatures).toBe(true);
		expect(app.dialogs.toast).toMatchObject({ title: 'Signature', message: DRAW_FIRST });
		app.tools.openPanels.signatures = false;
		app.tools.selectTool('signature');
		expect(app.tools.openPanels.signatures).toBe(true);
	});

	it('saving arms the signature, closes the panel and the dialog and picks the tool; a saved but unarmed one asks to pick', async () => {
		const app = await opened();
		app.signatures.dialogOpen = true;
		app.tools.openPanels.signatures = true;
		app.signatures.add(typed);
		const id = app.signatures.saved[0].id;
		expect(app.signatures.armedId).toBe(id);
		expect(f.storage.getItem(LAST_USED_KEY)).toBe(id);
		expect(app.signatures.dialogOpen).toBe(false);
		expect(app.tools.openPanels.signatures).toBe(false);
		expect(app.tools.activeTool).toBe('signature');
		expect(app.tools.mode).toBe('annotate');
		expect(app.dialogs.toast?.message).toBe(PLACE_HINT);
		// A later run restores the armed one.
		const later = await opened();
		expect(later.signatures.armedId).toBe(id);
		later.signatures.armedId = null;
		later.tools.selectTool('select');
		later.tools.selectTool('signature');
		expect(later.dialogs.toast?.message).toBe(PICK_ONE);
	});

	it('a signature storage cannot keep is armed with the warning', async () => {
		const app = await opened();
		f.storage.setItem = () => {
			throw new DOMException('full', 'QuotaExceededError');
		};
		const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
		app.signatures.add(typed);
		errors.mockRestore();
		expect(app.signatures.saved).toHaveLength(1);
		expect(app.signatures.armedId).toBe(app.signatures.saved[0].id);
		expect(app.tools.activeTool).toBe('signature');
		expect(app.dialogs.toast).toMatchObject({ tone: 'warning', message: NOT_KEPT });
	});

	it('placing with nothing armed alerts and opens the panel', async () => {
		const app = await opened();
		const placing = app.signatures.place(0, [0, 0, 180, 60]);
		expect(await f.dialog(app)).toMatchObject({ kind: 'alert', title: 'No signature selected', message: NONE_SELECTED });
		app.dialogs.close('');
		await placing;
		expect(app.tools.openPanels.signatures).toBe(true);
	});

	it('placing after the armed one was deleted alerts and disarms', async () => {
		const app = await opened();
		app.signatures.add(typed);
		const removing = app.signatures.remove(app.signatures.saved[0]);
		expect(await f.dialog(app)).toMatchObject({ kind: 'confirm', title: 'Delete signature?', confirmLabel: 'Delete', destructive: true });
		app.dialogs.close('ok');
		await removing;
		expect(app.signatures.saved).toEqual([]);
		const placing = app.signatures.place(0, [0, 0, 180, 60]);
		expect(await f.dialog(app)).toMatchObject({ kind: 'alert', message: NO_LONGER_SAVED });
		app.dialogs.close('');
		await placing;
		expect(app.signatures.armedId).toBeNull();
		expect(f.storage.getItem(LAST_USED_KEY)).toBeNull();
		expect(f.sent('add_vector_signature_cmd')).toHaveLength(0);
	});

	it('places each kind through its command in user space with the ink colour', async () => {
		const app = await opened();
		f.bridge.reply('add_annotation_cmd', () => f.doc('/d/a.pdf', { is_dirty: true }));
		f.bridge.reply('add_vector_signature_cmd', () => f.doc('/d/a.pdf', { is_dirty: true }));
		f.bridge.reply('add_image_signature_cmd', () => f.doc('/d/a.pdf', { is_dirty: true }));
		app.signatures.setInkColour([0, 0, 1]);

		app.signatures.add({
			kind: 'drawn',
			name: 'd',
			aspect: 6,
			strokes: [
				[
					[0, 0],
					[1, 1]
				]
			]
		});
		await app.signatures.place(0, [0, 0, 180, 60]);
		expect(f.sent('add_annotation_cmd')[0].args.request).toMatchObject({
			handle: 1,
			pageIndex: 0,
			rect: [-2, 13, 182, 47],
			color: [0, 0, 1],
			opacity: 1,
			annotation: {
				kind: 'ink',
				strokes: [
					[
						[0, 45],
						[180, 15]
					]
				]
			}
		});

		app.signatures.add(typed);
		await app.signatures.place(0, [10, 20, 190, 80]);
		const vector = f.sent('add_vector_signature_cmd')[0].args.request as Record<string, unknown>;
		expect(vector).toMatchObject({
			handle: 2,
			pageIndex: 0,
			rect: [10, 20, 190, 80],
			contents: 'Signature',
			color: [0, 0, 1],
			signature: { path: 'M0 0L1 1Z', aspect: 2.5 }
		});
		expect(vector.modified).toMatch(/^D:\d{14}/);

		app.signatures.add({ kind: 'image', name: 'i', aspect: 2, width: 2, height: 1, dataUrl: 'data:image/png;base64,' });
		await app.signatures.place(0, [0, 0, 100, 50]);
		expect(f.sent('add_image_signature_cmd')[0].args.request).toMatchObject({
			handle: 3,
			rect: [0, 0, 100, 50],
			width: 2,
			height: 1,
			rgbaBase64: btoa(String.fromCharCode(1, 2, 3, 255, 4, 5, 6, 0))
		});
		expect(app.documents.doc?.handle).toBe(4);
		expect(app.busy).toBe(false);
	});

	it('a refused placement goes to the banner and keeps the document', async () => {
		const app = await opened();
		const { Rejection } = await import('./fakes');
		f.bridge.reply('add_vector_signature_cmd', () => new Rejection({ Annot: 'the signature has no geometry' }));
		app.signatures.add(typed);
		await app.signatures.place(0, [0, 0, 180, 60]);
		expect(app.banner).toBe('the signature has no geometry');
		expect(app.documents.doc?.handle).toBe(1);
		expect(app.busy).toBe(false);
	});
});
