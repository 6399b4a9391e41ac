// Every page bitmap the page asks for goes through one queue. The back end renders one bitmap
// after the other, so what it is asked for decides what the user waits for:
// - the view's pages go first: a few at a time, in the order asked for; one whose page scrolled
//   out of reach before its turn (its caller aborts it) is dropped without ever being rendered,
//   so a fast scroll through a long document leaves no queue of pages nobody looks at;
// - thumbnails start only while no page is in flight or waiting, a few at a time, in the order
//   they were asked for, so a panel asking for a thousand of them never keeps a page waiting;
// - the page a document just opened shows first can be asked for as soon as its size is known,
//   before the view has laid it out (`early`): the view's own request for the same bitmap takes
//   that one over instead of starting another. That one request leaves at once from the page's
//   own thread (its bytes come back as they are): a worker's fetch waits for the page's thread,
//   which is busy laying the new view out just then.
import type { Bitmap } from '$lib/backend/types';
import { isImageBitmap, type PageImage } from '$lib/backend/tile-images';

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
	/** Fetched on the page's thread (the thumbnails' way) rather than by the page images' worker. */
	direct?: boolean;
	resolve: (value: T) => void;
	reject: (reason: unknown) => void;
}

interface EarlyPage {
	handle: number;
	pageIndex: number;
	widthPx: number;
	controller: AbortController;
	image: Promise<PageImage>;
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
	readonly page: FetchImage = (handle, pageIndex, widthPx, signal) => {
		const early = this.#early;
		if (early && early.handle === handle && early.pageIndex === pageIndex) {
			this.#early = null;
			if (early.widthPx === widthPx && !signal?.aborted) {
				signal?.addEventListener('abort', () => early.controller.abort(), { once: true });
				return early.image;
			}
			this.#release(early);
		} else if (early && early.handle !== handle) {
			this.#early = null;
			this.#release(early);
		}
		return this.#enqueue(this.#pagesWaiting, this.#pagesRunning, handle, pageIndex, widthPx, signal);
	};

	#early: EarlyPage | null = null;

	/**
	 * The view's first page of a document just shown, asked for ahead of the view: its request for
	 * the same page at the same width gets this bitmap. A request for that page at another width, or
	 * one for another document, lets it go.
	 */
	early(handle: number, pageIndex: number, widthPx: number): void {
		if (widthPx <= 0) return;
		if (this.#early) this.#release(this.#early);
		const controller = new AbortController();
		const image = this.#enqueue(this.#pagesWaiting, this.#pagesRunning, handle, pageIndex, widthPx, controller.signal, true);
		image.catch(() => undefined);
		this.#early = { handle, pageIndex, widthPx, controller, image };
		this.#pump();
	}

	// An early page nobody took: its fetch stops, or its bitmap goes.
	#release(early: EarlyPage): void {
		early.controller.abort();
		early.image.then(
			(image) => {
				if (isImageBitmap(image)) image.close();
			},
			() => undefined
		);
	}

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
		signal?: AbortSignal,
		direct = false
	): Promise<T> {
		if (signal?.aborted) return Promise.reject(abortError());
		return new Promise<T>((resolve, reject) => {
			const item: Item<T> = { handle, pageIndex, widthPx, controller: new AbortController(), direct, resolve, reject };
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
				(i.direct ? this.#fetchThumbnail : this.#fetchPage)(i.handle, i.pageIndex, i.widthPx, i.controller.signal)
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
