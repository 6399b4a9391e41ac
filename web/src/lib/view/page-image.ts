// Drawing a page's image on its canvas: a ready bitmap is drawn as it is; bytes are put there.
import { isImageBitmap, type PageImage } from '$lib/backend/tile-images';

/** Draws a page image on its canvas, sized to the image; answers false without a 2D context. */
export function drawPageImage(canvas: HTMLCanvasElement, image: PageImage): boolean {
	canvas.width = image.width;
	canvas.height = image.height;
	const ctx = canvas.getContext('2d');
	if (!ctx) return false;
	if (isImageBitmap(image)) {
		ctx.drawImage(image, 0, 0);
		image.close();
	} else {
		// A view of the fetched bytes, not a copy: a page bitmap is megabytes.
		const pixels = new Uint8ClampedArray(image.rgba.buffer as ArrayBuffer, image.rgba.byteOffset, image.rgba.byteLength);
		ctx.putImageData(new ImageData(pixels, image.width, image.height), 0, 0);
	}
	return true;
}
