// Every page bitmap the page asks for goes through one queue, so that the pages of the document
// view never wait behind thumbnails: a page fetch starts at once; thumbnails start only while no
// page fetch is in flight, a few at a time, in the order they were asked for. The back end
// renders one bitmap after the other, so a panel asking for a thousand thumbnails at once would
// otherwise keep the view's first page waiting behind all of them.
import type { Bitmap } from '$lib/backend/types';

export type FetchBitmap = (handle: number, pageIndex: number, widthPx: number, signal?: AbortSignal) => Promise<Bitmap>;

/** Thumbnails in flight at most; enough to keep the back end busy between the view's pages. */
export const THUMBNAILS_AT_ONCE = 2;

interface Thumbnail {
	handle: number;
	pageIndex: number;
	widthPx: number;
	controller: AbortController;
	resolve: (bitmap: Bitmap) => void;
	reject: (reason: unknown) => void;
}

function abortError(): DOMException {
	return new DOMException('The thumbnail is no longer wanted.', 'AbortError');
}

export class TileQueue {
	readonly #fetch: FetchBitmap;
	readonly #limit: number;
	#pagesInFlight = 0;
	readonly #waiting: Thumbnail[] = [];
	readonly #running = new Set<Thumbnail>();
	#handle: number | null = null;
	#pumpQueued = false;

	constructor(fetch: FetchBitmap, limit = THUMBNAILS_AT_ONCE) {
		this.#fetch = fetch;
		this.#limit = Math.max(1, limit);
	}

	/** A page of the document view: straight to the back end. */
	readonly page: FetchBitmap = (handle, pageIndex, widthPx, signal) => {
		this.#pagesInFlight++;
		const settle = () => {
			this.#pagesInFlight--;
			this.#schedule();
		};
		const fetched = this.#fetch(handle, pageIndex, widthPx, signal);
		fetched.then(settle, settle);
		return fetched;
	};

	/**
	 * A thumbnail, fetched when its turn comes. Thumbnails are for the document shown: asking for
	 * one of another handle (the document changed, or another tab came to the front) aborts every
	 * thumbnail still waiting or in flight for the old one.
	 */
	readonly thumbnail: FetchBitmap = (handle, pageIndex, widthPx, signal) => {
		if (signal?.aborted) return Promise.reject(abortError());
		if (handle !== this.#handle) this.#show(handle);
		return new Promise<Bitmap>((resolve, reject) => {
			const item: Thumbnail = { handle, pageIndex, widthPx, controller: new AbortController(), resolve, reject };
			signal?.addEventListener('abort', () => this.#drop(item), { once: true });
			this.#waiting.push(item);
			this.#schedule();
		});
	};

	/** Thumbnails waiting for their turn and in flight, for the tests and the log. */
	get counts(): { waiting: number; running: number; pages: number } {
		return { waiting: this.#waiting.length, running: this.#running.size, pages: this.#pagesInFlight };
	}

	#show(handle: number): void {
		this.#handle = handle;
		for (const item of [...this.#waiting, ...this.#running]) if (item.handle !== handle) this.#drop(item);
	}

	#drop(item: Thumbnail): void {
		const at = this.#waiting.indexOf(item);
		if (at >= 0) this.#waiting.splice(at, 1);
		this.#running.delete(item);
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

	#pump(): void {
		while (this.#pagesInFlight === 0 && this.#running.size < this.#limit && this.#waiting.length > 0) {
			const item = this.#waiting.shift()!;
			this.#running.add(item);
			this.#fetch(item.handle, item.pageIndex, item.widthPx, item.controller.signal).then(
				(bitmap) => {
					if (!this.#running.delete(item)) return;
					item.resolve(bitmap);
					this.#schedule();
				},
				(e) => {
					if (!this.#running.delete(item)) return;
					item.reject(e);
					this.#schedule();
				}
			);
		}
	}
}
