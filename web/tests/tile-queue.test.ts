import { describe, expect, it } from 'vitest';
import type { Bitmap } from '$lib/backend/types';
import { TileQueue } from '$lib/view/tile-queue';

const settle = () => new Promise((r) => setTimeout(r, 0));

/** A back end whose fetches the test answers one by one. */
function backEnd() {
	const calls: { handle: number; page: number; width: number; signal?: AbortSignal; answer: () => void }[] = [];
	const fetch = (handle: number, page: number, width: number, signal?: AbortSignal) =>
		new Promise<Bitmap>((resolve, reject) => {
			signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
			calls.push({ handle, page, width, signal, answer: () => resolve({ width, height: 1, rgba: new Uint8Array(width * 4) }) });
		});
	const started = () => calls.map((c) => (c.width === 64 ? `t${c.handle}:${c.page}` : `p${c.handle}:${c.page}`));
	return { calls, fetch, started };
}

describe('the tile queue', () => {
	it('starts thumbnails in the order asked for, a few at a time', async () => {
		const b = backEnd();
		const queue = new TileQueue(b.fetch, 2);
		const done: number[] = [];
		for (const page of [4, 0, 7, 2, 9]) void queue.thumbnail(1, page, 64).then(() => done.push(page));
		await settle();
		expect(b.started()).toEqual(['t1:4', 't1:0']);
		b.calls[1].answer();
		await settle();
		expect(b.started()).toEqual(['t1:4', 't1:0', 't1:7']);
		b.calls[0].answer();
		await settle();
		expect(b.started()).toEqual(['t1:4', 't1:0', 't1:7', 't1:2']);
		b.calls[2].answer();
		b.calls[3].answer();
		await settle();
		expect(b.started()).toEqual(['t1:4', 't1:0', 't1:7', 't1:2', 't1:9']);
		b.calls[4].answer();
		await settle();
		expect(done.sort((x, y) => x - y)).toEqual([0, 2, 4, 7, 9]);
		expect(queue.counts).toEqual({ waiting: 0, running: 0, pages: 0, pagesWaiting: 0 });
	});

	it("lets the view's pages go first: no thumbnail starts while a page is in flight", async () => {
		const b = backEnd();
		const queue = new TileQueue(b.fetch, 2);
		const page = queue.page(1, 0, 800);
		void queue.thumbnail(1, 0, 64);
		void queue.thumbnail(1, 1, 64);
		await settle();
		expect(b.started()).toEqual(['p1:0']);
		b.calls[0].answer();
		await page;
		await settle();
		expect(b.started()).toEqual(['p1:0', 't1:0', 't1:1']);
		// A page asked for while thumbnails run starts at once; the next thumbnail waits for it.
		void queue.thumbnail(1, 2, 64);
		void queue.page(1, 1, 800);
		b.calls[1].answer();
		await settle();
		expect(b.started()).toEqual(['p1:0', 't1:0', 't1:1', 'p1:1']);
		b.calls[3].answer();
		await settle();
		expect(b.started()).toEqual(['p1:0', 't1:0', 't1:1', 'p1:1', 't1:2']);
	});

	it('keeps a few pages in flight and drops one that scrolled away before its turn, never fetching it', async () => {
		const b = backEnd();
		const queue = new TileQueue(b.fetch, 2, b.fetch, 2);
		const away = new AbortController();
		const answers = [0, 1, 2, 3].map((p) =>
			queue.page(1, p, 800, p === 2 ? away.signal : undefined).then(
				() => `drawn ${p}`,
				(e: DOMException) => e.name
			)
		);
		await settle();
		expect(b.started()).toEqual(['p1:0', 'p1:1']);
		expect(queue.counts).toMatchObject({ pages: 2, pagesWaiting: 2 });
		away.abort();
		b.calls[0].answer();
		await settle();
		expect(b.started()).toEqual(['p1:0', 'p1:1', 'p1:3']);
		b.calls[1].answer();
		b.calls[2].answer();
		expect(await Promise.all(answers)).toEqual(['drawn 0', 'drawn 1', 'AbortError', 'drawn 3']);
		// A page aborted while in flight is given up too (its fetch is told), and the next starts.
		const late = new AbortController();
		const inFlight = queue.page(1, 4, 800, late.signal);
		void queue.page(1, 5, 800);
		void queue.page(1, 6, 800);
		await settle();
		late.abort();
		await expect(inFlight).rejects.toMatchObject({ name: 'AbortError' });
		expect(b.calls[3].signal?.aborted).toBe(true);
		await settle();
		expect(b.started().slice(3)).toEqual(['p1:4', 'p1:5', 'p1:6']);
	});

	it('aborts every thumbnail of the old handle when one of a new handle is asked for', async () => {
		const b = backEnd();
		const queue = new TileQueue(b.fetch, 2);
		const old = [0, 1, 2, 3].map((p) =>
			queue.thumbnail(1, p, 64).then(
				() => 'drawn',
				(e: DOMException) => e.name
			)
		);
		await settle();
		expect(b.started()).toEqual(['t1:0', 't1:1']);
		const fresh = queue.thumbnail(2, 0, 64);
		expect(await Promise.all(old)).toEqual(['AbortError', 'AbortError', 'AbortError', 'AbortError']);
		expect(b.calls.slice(0, 2).map((c) => c.signal?.aborted)).toEqual([true, true]);
		await settle();
		expect(b.started()).toEqual(['t1:0', 't1:1', 't2:0']);
		b.calls[2].answer();
		await expect(fresh).resolves.toMatchObject({ width: 64 });
	});

	it('drops a thumbnail whose caller aborts it, waiting or in flight, and serves the next', async () => {
		const b = backEnd();
		const queue = new TileQueue(b.fetch, 1);
		const running = new AbortController();
		const waiting = new AbortController();
		const first = queue.thumbnail(1, 0, 64, running.signal);
		const second = queue.thumbnail(1, 1, 64, waiting.signal);
		void queue.thumbnail(1, 2, 64);
		await settle();
		waiting.abort();
		await expect(second).rejects.toMatchObject({ name: 'AbortError' });
		running.abort();
		await expect(first).rejects.toMatchObject({ name: 'AbortError' });
		await settle();
		expect(b.started()).toEqual(['t1:0', 't1:2']);
		await expect(queue.thumbnail(1, 3, 64, AbortSignal.abort())).rejects.toMatchObject({ name: 'AbortError' });
	});
});
