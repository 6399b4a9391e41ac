import type { Bitmap } from './types';

/** Windows web views reach custom schemes through http://<scheme>.localhost. */
export function tileBase(userAgent: string): string {
	return userAgent.includes('Windows') ? 'http://tile.localhost' : 'tile://localhost';
}

export function tileUrl(base: string, handle: number, pageIndex: number, widthPx: number): string {
	return `${base}/${handle}/${pageIndex}/${widthPx}`;
}

/** Fetches one page bitmap; fails with a readable text on an error reply or a wrong size. */
export async function fetchTile(fetchFn: typeof fetch, url: string, signal?: AbortSignal): Promise<Bitmap> {
	const response = await fetchFn(url, { signal });
	if (!response.ok) {
		let body = '';
		try {
			body = await response.text();
		} catch {
			body = '';
		}
		console.error(`tile fetch returned ${response.status} for ${url}: ${body}`);
		throw new Error(`tile request failed (${response.status}): ${body || response.statusText}`);
	}
	const width = Number(response.headers.get('X-Tile-Width'));
	const height = Number(response.headers.get('X-Tile-Height'));
	const rgba = new Uint8Array(await response.arrayBuffer());
	if (!Number.isFinite(width) || !Number.isFinite(height) || rgba.length !== width * height * 4) {
		throw new Error(`tile response had unexpected size (got ${rgba.length} bytes for ${width}x${height})`);
	}
	return { width, height, rgba };
}
