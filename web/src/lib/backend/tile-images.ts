// The document view's page images: fetched, checked and turned into a drawable ImageBitmap by one
// worker (./tile-worker.ts), so drawing a page costs the page's thread only the draw itself.
// Where no worker can run (the unit tests' Node), the bytes are fetched here as a Bitmap instead.
import type { Bitmap } from './types';

/** What a page draws: a bitmap ready for the canvas, or its bytes to put there. */
export type PageImage = ImageBitmap | Bitmap;

export type TileRequest = { id: number; url: string } | { cancel: number };
export type TileReply =
	| { id: number; image: ImageBitmap }
	| { id: number; width: number; height: number; rgba: Uint8Array }
	| { id: number; error: string; aborted: boolean };

interface Waiting {
	url: string;
	signal?: AbortSignal;
	resolve: (image: PageImage) => void;
	reject: (reason: unknown) => void;
}

function abortError(): DOMException {
	return new DOMException('The page is no longer shown.', 'AbortError');
}

export function isImageBitmap(image: PageImage): image is ImageBitmap {
	return typeof ImageBitmap !== 'undefined' && image instanceof ImageBitmap;
}

export class TileImages {
	#worker: Worker | null = null;
	#nextId = 1;
	readonly #waiting = new Map<number, Waiting>();
	readonly #fallback: (url: string, signal?: AbortSignal) => Promise<Bitmap>;

	constructor(fallback: (url: string, signal?: AbortSignal) => Promise<Bitmap>) {
		this.#fallback = fallback;
	}

	#failed = false;

	/** Starts the worker ahead of the first page, which then waits for no script to load. */
	warm(): void {
		this.#start();
	}

	#start(): Worker | null {
		if (this.#worker) return this.#worker;
		if (this.#failed || typeof Worker === 'undefined') return null;
		try {
			this.#worker = new Worker(new URL('./tile-worker.ts', import.meta.url), { type: 'module' });
		} catch {
			this.#failed = true;
			return null;
		}
		this.#worker.onmessage = (e: MessageEvent<TileReply>) => this.#settle(e.data);
		// A worker that cannot run (its script refused): what it was asked is fetched here instead.
		this.#worker.onerror = () => {
			this.#failed = true;
			this.#worker?.terminate();
			this.#worker = null;
			const waiting = [...this.#waiting.values()];
			this.#waiting.clear();
			for (const w of waiting) this.#fallback(w.url, w.signal).then(w.resolve, w.reject);
		};
		return this.#worker;
	}

	#settle(reply: TileReply): void {
		const waiting = this.#waiting.get(reply.id);
		if (!waiting) {
			if ('image' in reply) reply.image.close();
			return;
		}
		this.#waiting.delete(reply.id);
		if ('image' in reply) waiting.resolve(reply.image);
		else if ('rgba' in reply) waiting.resolve({ width: reply.width, height: reply.height, rgba: reply.rgba });
		else waiting.reject(reply.aborted ? abortError() : new Error(reply.error));
	}

	/** The image of a tile URL; an abort drops it, and the worker stops fetching it. */
	fetch(url: string, signal?: AbortSignal): Promise<PageImage> {
		const worker = this.#start();
		if (!worker) return this.#fallback(url, signal);
		if (signal?.aborted) return Promise.reject(abortError());
		const id = this.#nextId++;
		return new Promise<PageImage>((resolve, reject) => {
			this.#waiting.set(id, { url, signal, resolve, reject });
			signal?.addEventListener(
				'abort',
				() => {
					if (!this.#waiting.delete(id)) return;
					worker.postMessage({ cancel: id } satisfies TileRequest);
					reject(abortError());
				},
				{ once: true }
			);
			worker.postMessage({ id, url } satisfies TileRequest);
		});
	}
}
