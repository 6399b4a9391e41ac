import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Bitmap } from '$lib/backend/types';
import { TileImages, type TileReply, type TileRequest } from '$lib/backend/tile-images';

// A worker the test answers: what the page posted, and a way to reply or fail.
class FakeWorker {
	static made: FakeWorker[] = [];
	posted: TileRequest[] = [];
	onmessage: ((e: MessageEvent<TileReply>) => void) | null = null;
	onerror: ((e: Event) => void) | null = null;
	terminated = false;
	constructor() {
		FakeWorker.made.push(this);
	}
	postMessage(m: TileRequest) {
		this.posted.push(m);
	}
	terminate() {
		this.terminated = true;
	}
	reply(r: TileReply) {
		this.onmessage?.({ data: r } as MessageEvent<TileReply>);
	}
}

const bitmap = (width: number): Bitmap => ({ width, height: 1, rgba: new Uint8Array(width * 4) });

describe('page images made in a worker', () => {
	afterEach(() => {
		vi.unstubAllGlobals();
		FakeWorker.made = [];
	});

	it('starts its one worker ahead of the first page when warmed, and keeps it', async () => {
		vi.stubGlobal('Worker', FakeWorker);
		const images = new TileImages(vi.fn(async () => bitmap(1)));
		expect(FakeWorker.made).toHaveLength(0);
		images.warm();
		images.warm();
		expect(FakeWorker.made).toHaveLength(1);
		void images.fetch('tile://localhost/1/0/800');
		expect(FakeWorker.made).toHaveLength(1);
		expect(FakeWorker.made[0].posted).toEqual([{ id: 1, url: 'tile://localhost/1/0/800' }]);
	});

	it('answers each request by its id, tells the worker of an abort and drops a late reply', async () => {
		vi.stubGlobal('Worker', FakeWorker);
		const fallback = vi.fn(async () => bitmap(1));
		const images = new TileImages(fallback);
		const first = images.fetch('tile://localhost/1/0/800');
		const away = new AbortController();
		const second = images.fetch('tile://localhost/1/1/800', away.signal);
		const worker = FakeWorker.made[0];
		expect(FakeWorker.made).toHaveLength(1);
		expect(worker.posted).toEqual([
			{ id: 1, url: 'tile://localhost/1/0/800' },
			{ id: 2, url: 'tile://localhost/1/1/800' }
		]);
		away.abort();
		await expect(second).rejects.toMatchObject({ name: 'AbortError' });
		expect(worker.posted.at(-1)).toEqual({ cancel: 2 });
		const close = vi.fn();
		worker.reply({ id: 2, image: { width: 800, height: 1, close } as unknown as ImageBitmap });
		expect(close).toHaveBeenCalled();
		worker.reply({ id: 1, width: 800, height: 1, rgba: new Uint8Array(3200) });
		await expect(first).resolves.toMatchObject({ width: 800 });
		worker.reply({ id: 3, error: 'tile request failed (404): unknown document handle 9', aborted: false });
		const third = images.fetch('tile://localhost/9/0/800');
		worker.reply({ id: 3, error: 'tile request failed (404): unknown document handle 9', aborted: false });
		await expect(third).rejects.toThrow('unknown document handle 9');
		expect(fallback).not.toHaveBeenCalled();
	});

	it('fetches on the page itself what a worker that cannot run was asked, and everything after', async () => {
		vi.stubGlobal('Worker', FakeWorker);
		const fallback = vi.fn(async (url: string) => bitmap(url.endsWith('800') ? 800 : 400));
		const images = new TileImages(fallback);
		const waiting = images.fetch('tile://localhost/1/0/800');
		FakeWorker.made[0].onerror?.(new Event('error'));
		await expect(waiting).resolves.toMatchObject({ width: 800 });
		expect(FakeWorker.made[0].terminated).toBe(true);
		await expect(images.fetch('tile://localhost/1/0/400')).resolves.toMatchObject({ width: 400 });
		expect(FakeWorker.made).toHaveLength(1);
		expect(fallback).toHaveBeenCalledTimes(2);
	});

	it('without workers, fetches on the page', async () => {
		const fallback = vi.fn(async () => bitmap(2));
		await expect(new TileImages(fallback).fetch('tile://localhost/1/0/2')).resolves.toMatchObject({ width: 2 });
	});
});
