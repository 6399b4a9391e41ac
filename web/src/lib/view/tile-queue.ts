// Every page bitmap the page asks for goes through one queue. The back end renders one bitmap
// after the other, so what it is asked for decides what the user waits for:
// - the view's pages go first: a few at a time, in the order asked for; one whose page scrolled
//   out of reach before its turn (its caller aborts it) is dropped without ever being rendered,
//   so a fast scroll through a long document leaves no queue of pages nobody looks at;
// - thumbnails start only while no page is in flight or waiting, a few at a time, in the order
//   they were asked for, so a panel asking for a thousand of them never keeps a page waiting.
import type { Bitmap } from '$lib/backend/types';
import type { PageImage } from '$lib/backend/tile-images';

export type FetchBitmap = (handle: number, pageIndex: number, widthPx: number, signal?: AbortSignal) => Promise<Bitmap>;
export type FetchImage = (handle: number, pageIndex: number, widthPx: number, signal?: AbortSignal) => Promise<PageImage>;

/** Thumbnails in flight at most; enough to keep the back end busy between the view's pages. */
export const THUMBNAILS_AT_ONCE = 2;
/** The view's pages in flight at most: one rendering, one ready to go next. */
export const PAGES_AT_ONCE = 2;

interface Item<T> {
	handle: number;
	pageIndex: number;
	widthPx: number;
	controller: AbortController;
	resolve: (value: T) => void;
	reject: (reason: unknown) => void;
}

function abortError(): DOMException {
	return new DOMException('The bitmap is no longer wanted.', 'AbortError');
}

export class TileQueue {
	readonly #fetchThumbnail: FetchBitmap;
	readonly #fetchPage: FetchImage;
	readonly #limit: number;
	readonly #pageLimit: number;
	readonly #pagesWaiting: Item<PageImage>[] = [];
	readonly #pagesRunning = new Set<Item<PageImage>>();
	readonly #waiting: Item<Bitmap>[] = [];
	readonly #running = new Set<Item<Bitmap>>();
	#handle: number | null = null;
	#pumpQueued = false;

	constructor(fetch: FetchBitmap, limit = THUMBNAILS_AT_ONCE, fetchPage: FetchImage = fetch, pageLimit = PAGES_AT_ONCE) {
		this.#fetchThumbnail = fetch;
		this.#fetchPage = fetchPage;
		this.#limit = Math.max(1, limit);
		this.#pageLimit = Math.max(1, pageLimit);
	}

	/** A page of the document view: before every thumbnail, a few at a time. */
	readonly page: FetchImage = (handle, pageIndex, widthPx, signal) =>
		this.#enqueue(this.#pagesWaiting, this.#pagesRunning, handle, pageIndex, widthPx, signal);

	/**
	 * A thumbnail, fetched when its turn comes. Thumbnails are for the document shown: asking for
	 * one of another handle (the document changed, or another tab came to the front) aborts every
	 * thumbnail still waiting or in flight for the old one.
	 */
	readonly thumbnail: FetchBitmap = (handle, pageIndex, widthPx, signal) => {
		if (!signal?.aborted && handle !== this.#handle) this.#show(handle);
		return this.#enqueue(this.#waiting, this.#running, handle, pageIndex, widthPx, signal);
	};

	/** Bitmaps waiting for their turn and in flight, for the tests and the log. */
	get counts(): { waiting: number; running: number; pages: number; pagesWaiting: number } {
		return {
			waiting: this.#waiting.length,
			running: this.#running.size,
			pages: this.#pagesRunning.size,
			pagesWaiting: this.#pagesWaiting.length
		};
	}

	#enqueue<T>(
		waiting: Item<T>[],
		running: Set<Item<T>>,
		handle: number,
		pageIndex: number,
		widthPx: number,
		signal?: AbortSignal
	): Promise<T> {
		if (signal?.aborted) return Promise.reject(abortError());
		return new Promise<T>((resolve, reject) => {
			const item: Item<T> = { handle, pageIndex, widthPx, controller: new AbortController(), resolve, reject };
			signal?.addEventListener('abort', () => this.#drop(waiting, running, item), { once: true });
			waiting.push(item);
			this.#schedule();
		});
	}

	#show(handle: number): void {
		this.#handle = handle;
		for (const item of [...this.#waiting, ...this.#running]) if (item.handle !== handle) this.#drop(this.#waiting, this.#running, item);
	}

	#drop<T>(waiting: Item<T>[], running: Set<Item<T>>, item: Item<T>): void {
		const at = waiting.indexOf(item);
		if (at >= 0) waiting.splice(at, 1);
		running.delete(item);
		item.controller.abort();
		item.reject(abortError());
		this.#schedule();
	}

	// After the current turn of the script, so that page fetches asked for in the same update
	// (a new handle reaches the view and the panel together) are already counted.
	#schedule(): void {
		if (this.#pumpQueued) return;
		this.#pumpQueued = true;
		queueMicrotask(() => {
			this.#pumpQueued = false;
			this.#pump();
		});
	}

	#start<T>(running: Set<Item<T>>, item: Item<T>, fetch: (item: Item<T>) => Promise<T>): void {
		running.add(item);
		fetch(item).then(
			(value) => {
				if (!running.delete(item)) return;
				item.resolve(value);
				this.#schedule();
			},
			(e) => {
				if (!running.delete(item)) return;
				item.reject(e);
				this.#schedule();
			}
		);
	}

	#pump(): void {
		while (this.#pagesRunning.size < this.#pageLimit && this.#pagesWaiting.length > 0) {
			this.#start(this.#pagesRunning, this.#pagesWaiting.shift()!, (i) =>
				this.#fetchPage(i.handle, i.pageIndex, i.widthPx, i.controller.signal)
			);
		}
		const pagesPending = this.#pagesRunning.size + this.#pagesWaiting.length;
		while (pagesPending === 0 && this.#running.size < this.#limit && this.#waiting.length > 0) {
			this.#start(this.#running, this.#waiting.shift()!, (i) =>
				this.#fetchThumbnail(i.handle, i.pageIndex, i.widthPx, i.controller.signal)
			);
		}
	}
}
