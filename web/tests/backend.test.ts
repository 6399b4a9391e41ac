import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, MemoryStorage, Rejection, type FakeBridge } from './fakes';
import { Backend } from '$lib/backend/backend';
import { RECENTS_KEY, THUMBS_KEY } from '$lib/backend/recents';

let bridge: FakeBridge;
let storage: MemoryStorage;
let clock: number;

function tileResponse(body: BodyInit | null, init: ResponseInit) {
	return new Response(body, init);
}

function backend(fetchImpl?: typeof fetch) {
	return new Backend({
		storage: () => storage,
		now: () => clock,
		userAgent: () => 'X11; Linux',
		fetch: fetchImpl ?? (vi.fn() as unknown as typeof fetch)
	});
}

const info = (handle: number, path = '/docs/a.pdf') => ({
	handle,
	page_count: 1,
	page_sizes: [{ width: 612, height: 792, rotation: 0, box: [0, 0, 612, 792] }],
	can_undo: false,
	can_redo: false,
	is_dirty: false,
	file_path: path
});

beforeEach(() => {
	bridge = installFakeBridge();
	storage = new MemoryStorage();
	clock = 1_000_000;
});

describe('tile fetch', () => {
	it('asks for handle/page/width and checks the size', async () => {
		const fetchFn = vi.fn(async () =>
			tileResponse(new Uint8Array(2 * 3 * 4), { status: 200, headers: { 'X-Tile-Width': '2', 'X-Tile-Height': '3' } })
		);
		const bitmap = await backend(fetchFn as unknown as typeof fetch).getPageBitmap(5, 1, 2);
		expect(fetchFn).toHaveBeenCalledWith('tile://localhost/5/1/2', expect.objectContaining({ signal: undefined }));
		expect(bitmap.width).toBe(2);
		expect(bitmap.height).toBe(3);
		expect(bitmap.rgba.length).toBe(24);
	});
	it('refuses a body of the wrong length', async () => {
		const fetchFn = async () => tileResponse(new Uint8Array(10), { status: 200, headers: { 'X-Tile-Width': '2', 'X-Tile-Height': '3' } });
		await expect(backend(fetchFn as unknown as typeof fetch).getPageBitmap(5, 0, 2)).rejects.toThrow(
			'tile response had unexpected size (got 10 bytes for 2x3)'
		);
	});
	it('fails an error reply with its status and body, or the status text', async () => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		const withBody = async () => tileResponse('unknown document handle 5', { status: 404, statusText: 'Not Found' });
		await expect(backend(withBody as unknown as typeof fetch).getPageBitmap(5, 0, 2)).rejects.toThrow(
			'tile request failed (404): unknown document handle 5'
		);
		const empty = async () => tileResponse('', { status: 500, statusText: 'Internal Server Error' });
		await expect(backend(empty as unknown as typeof fetch).getPageBitmap(5, 0, 2)).rejects.toThrow(
			'tile request failed (500): Internal Server Error'
		);
	});
	it('passes the abort signal on', async () => {
		const controller = new AbortController();
		const fetchFn = vi.fn(async (_u: string, init?: RequestInit) => {
			controller.abort();
			init?.signal?.throwIfAborted();
			return tileResponse(null, { status: 200 });
		});
		await expect(backend(fetchFn as unknown as typeof fetch).getPageBitmap(1, 0, 10, controller.signal)).rejects.toHaveProperty(
			'name',
			'AbortError'
		);
	});
});

describe('commands', () => {
	it('send the documented keys, with request records where the command takes one', async () => {
		bridge.reply('extract_pages_cmd', () => info(8, '/out.pdf'));
		bridge.reply('merge_documents_cmd', () => info(9, '/m.pdf'));
		bridge.reply('insert_blank_page_cmd', () => info(10));
		bridge.reply('plan_split_cmd', () => [[0], [1]]);
		const b = backend();
		await b.call('extract_pages_cmd', { request: { handle: 3, pageIndices: [0], outputPath: '/out.pdf' } });
		await b.call('merge_documents_cmd', { request: { openHandle: null, sourcePaths: ['/x.pdf'], outputPath: '/m.pdf' } });
		await b.call('insert_blank_page_cmd', { handle: 3, pageIndex: 2, after: true });
		await b.call('plan_split_cmd', { pageCount: 2, mode: { kind: 'everyN', n: 1 } });
		expect(bridge.posted).toEqual([
			{ cmd: 'extract_pages_cmd', args: { request: { handle: 3, pageIndices: [0], outputPath: '/out.pdf' } } },
			{ cmd: 'merge_documents_cmd', args: { request: { openHandle: null, sourcePaths: ['/x.pdf'], outputPath: '/m.pdf' } } },
			{ cmd: 'insert_blank_page_cmd', args: { handle: 3, pageIndex: 2, after: true } },
			{ cmd: 'plan_split_cmd', args: { pageCount: 2, mode: { kind: 'everyN', n: 1 } } }
		]);
	});
	it('pass rejections on unchanged', async () => {
		bridge.reply('delete_pages_cmd', () => new Rejection({ Doc: 'a document has to keep at least one page' }));
		await expect(backend().call('delete_pages_cmd', { handle: 1, pageIndices: [0] })).rejects.toEqual({
			Doc: 'a document has to keep at least one page'
		});
	});
	it('know which commands this build has', () => {
		const b = backend();
		expect(b.has('load_flows_cmd')).toBe(true);
		expect(b.has('export_docx_cmd')).toBe(true);
		expect(b.has('print_document_cmd' as never)).toBe(false);
	});
	it('splits into a picked folder, and does nothing when the picker is cancelled', async () => {
		const answers = ['/out', null];
		bridge.reply('plugin:dialog|open', () => answers.shift());
		bridge.reply('split_document_cmd', () => ({ files: ['/out/a.pdf'] }));
		const b = backend();
		await expect(b.splitDocument(4, { kind: 'everyN', n: 1 })).resolves.toEqual({ files: ['/out/a.pdf'] });
		expect(bridge.posted[0].args).toMatchObject({ options: { directory: true } });
		expect(bridge.posted[1]).toEqual({
			cmd: 'split_document_cmd',
			args: { request: { handle: 4, mode: { kind: 'everyN', n: 1 }, outputDir: '/out' } }
		});
		await expect(b.splitDocument(4, { kind: 'everyN', n: 1 })).resolves.toBeNull();
		expect(bridge.posted.filter((c) => c.cmd === 'split_document_cmd')).toHaveLength(1);
	});
	it('picks one open path with the PDF and picture filters; several answers count as none', async () => {
		const answers: unknown[] = ['/a.pdf', ['/a.pdf', '/b.pdf']];
		bridge.reply('plugin:dialog|open', () => answers.shift());
		const b = backend();
		await expect(b.pickOpenPath()).resolves.toBe('/a.pdf');
		await expect(b.pickOpenPath()).resolves.toBeNull();
		expect((bridge.posted[0].args.options as { filters: { name: string }[] }).filters.map((f) => f.name)).toEqual(['PDF', 'JPEG or PNG']);
	});
});

describe('recent documents', () => {
	it('are recorded on a successful open, newest first, six at most, without duplicates', async () => {
		bridge.reply('open_document', (a) => info(1, a.path as string));
		const b = backend();
		for (let i = 1; i <= 7; i++) {
			clock += 1000;
			await b.openDocument(`/d/${i}.pdf`, null);
		}
		expect(b.recentDocuments().map((e) => e.name)).toEqual(['7.pdf', '6.pdf', '5.pdf', '4.pdf', '3.pdf', '2.pdf']);
		clock += 1000;
		await b.openDocument('/d/4.pdf', null);
		expect(b.recentDocuments().map((e) => e.name)).toEqual(['4.pdf', '7.pdf', '6.pdf', '5.pdf', '3.pdf', '2.pdf']);
	});
	it('are not recorded when the open fails', async () => {
		bridge.reply('open_document', () => new Rejection('PasswordRequired'));
		await expect(backend().openDocument('/x.pdf', null)).rejects.toBe('PasswordRequired');
		expect(storage.getItem(RECENTS_KEY)).toBeNull();
	});
	it('read leniently: bad text or bad items are dropped', () => {
		storage.setItem(RECENTS_KEY, '{"not":"an array"}');
		expect(backend().recentDocuments()).toEqual([]);
		storage.setItem(
			RECENTS_KEY,
			JSON.stringify([{ id: '/a', name: 'a', openedAt: 5 }, { id: 3 }, null, { id: '/b', name: 'b', openedAt: 9 }])
		);
		expect(
			backend()
				.recentDocuments()
				.map((e) => e.id)
		).toEqual(['/b', '/a']);
	});
	it('a recent entry that no longer opens is forgotten', async () => {
		storage.setItem(RECENTS_KEY, JSON.stringify([{ id: '/gone.pdf', name: 'gone.pdf', openedAt: 5 }]));
		bridge.reply('open_document', () => new Rejection({ Io: 'No such file' }));
		await expect(backend().openRecent('/gone.pdf')).resolves.toBeNull();
		expect(backend().recentDocuments()).toEqual([]);
	});
	it('keep the ten newest thumbnails', () => {
		const b = backend();
		for (let i = 0; i < 11; i++) {
			clock += 1;
			b.storeThumbnail(`/t/${i}.pdf`, `data:${i}`);
		}
		const thumbs = b.thumbnails();
		expect(Object.keys(thumbs)).toHaveLength(10);
		expect(thumbs['/t/0.pdf']).toBeUndefined();
		b.dropThumbnail('/t/5.pdf');
		expect(b.thumbnails()['/t/5.pdf']).toBeUndefined();
		storage.setItem(THUMBS_KEY, '[1,2]');
		expect(b.thumbnails()).toEqual({});
	});
});
