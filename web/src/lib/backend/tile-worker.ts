// The page bitmaps of the document view, fetched and made drawable off the page's thread: the
// tile's bytes arrive here, are checked, and become an ImageBitmap handed over without a copy, so
// a frame never waits for megabytes to be read, converted and uploaded while the user scrolls.
import { fetchTile } from './tiles';
import type { TileReply, TileRequest } from './tile-images';

const scope = self as unknown as {
	onmessage: ((e: MessageEvent<TileRequest>) => void) | null;
	postMessage(message: TileReply, transfer?: Transferable[]): void;
};
const running = new Map<number, AbortController>();

// A bitmap kept in memory rather than on the GPU. What createImageBitmap makes here goes through
// the web view's GPU path, which keeps holding it after the page has let it go: with 25 tabs
// opened in turn the web process kept about 80 MB more than with bitmaps made this way. A canvas
// that is read from is never put on the GPU; its bitmap still goes over without a copy.
async function drawable(data: ImageData): Promise<ImageBitmap> {
	if (typeof OffscreenCanvas === 'function') {
		const canvas = new OffscreenCanvas(data.width, data.height);
		const ctx = canvas.getContext('2d', { willReadFrequently: true });
		if (ctx) {
			ctx.putImageData(data, 0, 0);
			return canvas.transferToImageBitmap();
		}
	}
	return createImageBitmap(data);
}

async function serve(id: number, url: string): Promise<void> {
	const controller = new AbortController();
	running.set(id, controller);
	try {
		const tile = await fetchTile(fetch, url, controller.signal);
		if (controller.signal.aborted) throw new DOMException('The page is no longer shown.', 'AbortError');
		const pixels = new Uint8ClampedArray(tile.rgba.buffer as ArrayBuffer, tile.rgba.byteOffset, tile.rgba.byteLength);
		if (typeof createImageBitmap === 'function') {
			const image = await drawable(new ImageData(pixels, tile.width, tile.height));
			scope.postMessage({ id, image }, [image]);
		} else {
			// A web view without bitmaps in workers: the bytes go over, moved rather than copied.
			scope.postMessage({ id, width: tile.width, height: tile.height, rgba: tile.rgba }, [tile.rgba.buffer as ArrayBuffer]);
		}
	} catch (e) {
		const aborted = controller.signal.aborted || (e instanceof DOMException && e.name === 'AbortError');
		scope.postMessage({ id, error: e instanceof Error ? e.message : String(e), aborted });
	} finally {
		running.delete(id);
	}
}

scope.onmessage = (e) => {
	const m = e.data;
	if ('cancel' in m) running.get(m.cancel)?.abort();
	else void serve(m.id, m.url);
};
