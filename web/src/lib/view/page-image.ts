// A page's image on its canvas. A bitmap made ready off the page's thread is handed to the canvas
// as it is ("bitmaprenderer": no copy, no upload on this thread, where a 2D canvas would copy and
// upload megabytes inside the frame); bytes (where no worker could make one) are put on a 2D one.
import { isImageBitmap, type PageImage } from '$lib/backend/tile-images';

/** Draws a page image on its canvas, sized to the image; answers false when the canvas cannot. */
export function drawPageImage(canvas: HTMLCanvasElement, image: PageImage): boolean {
	canvas.width = image.width;
	canvas.height = image.height;
	if (isImageBitmap(image)) {
		const renderer = canvas.getContext('bitmaprenderer');
		if (renderer) {
			renderer.transferFromImageBitmap(image);
			return true;
		}
		const ctx = canvas.getContext('2d');
		ctx?.drawImage(image, 0, 0);
		image.close();
		return ctx !== null;
	}
	const ctx = canvas.getContext('2d');
	if (!ctx) return false;
	// A view of the fetched bytes, not a copy: a page bitmap is megabytes.
	const pixels = new Uint8ClampedArray(image.rgba.buffer as ArrayBuffer, image.rgba.byteOffset, image.rgba.byteLength);
	ctx.putImageData(new ImageData(pixels, image.width, image.height), 0, 0);
	return true;
}

/**
 * Lets go of a canvas's pixels at once, whatever context drew them: a page or thumbnail leaving
 * the view (its tab put behind another, its row scrolled away) keeps no bitmap until the
 * collector comes round to the element.
 */
export function releaseCanvas(canvas: HTMLCanvasElement): void {
	const renderer = canvas.getContext('bitmaprenderer');
	renderer?.transferFromImageBitmap(null);
	canvas.width = 0;
	canvas.height = 0;
}

let probe: CanvasRenderingContext2D | null = null;

/** The colour of one pixel of a canvas, whatever context drew it; null when it cannot be read. */
export function pixelAt(canvas: HTMLCanvasElement, x: number, y: number): [number, number, number, number] | null {
	if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return null;
	if (!probe) {
		const one = document.createElement('canvas');
		one.width = 1;
		one.height = 1;
		probe = one.getContext('2d', { willReadFrequently: true });
	}
	if (!probe) return null;
	probe.clearRect(0, 0, 1, 1);
	probe.drawImage(canvas, x, y, 1, 1, 0, 0, 1, 1);
	const d = probe.getImageData(0, 0, 1, 1).data;
	return [d[0], d[1], d[2], d[3]];
}
