// The canvas side of picture signatures: a chosen file decoded and scaled to its working size, and
// processed pixels written back as a PNG data URL.
import { pictureScale } from './logic';

export interface Pixels {
	width: number;
	height: number;
	rgba: Uint8ClampedArray;
}

function canvasOf(width: number, height: number): { canvas: HTMLCanvasElement; context: CanvasRenderingContext2D } {
	const canvas = document.createElement('canvas');
	canvas.width = width;
	canvas.height = height;
	const context = canvas.getContext('2d');
	if (!context) throw new Error('no canvas');
	return { canvas, context };
}

/** The picture at its working size (its longer side at most 1,200 pixels). */
export async function decodePicture(file: Blob): Promise<Pixels> {
	const image = await createImageBitmap(file);
	try {
		const { width, height } = pictureScale(image.width, image.height);
		const { context } = canvasOf(width, height);
		context.drawImage(image, 0, 0, width, height);
		return { width, height, rgba: context.getImageData(0, 0, width, height).data };
	} finally {
		image.close();
	}
}

export function pngDataUrl(pixels: Pixels): string {
	const { canvas, context } = canvasOf(pixels.width, pixels.height);
	context.putImageData(new ImageData(new Uint8ClampedArray(pixels.rgba), pixels.width, pixels.height), 0, 0);
	return canvas.toDataURL('image/png');
}

/** A stored PNG data URL back into RGBA pixels at its natural size. */
export async function decodeDataUrl(dataUrl: string): Promise<Pixels> {
	const image = new Image();
	image.src = dataUrl;
	await image.decode();
	const { context } = canvasOf(image.naturalWidth, image.naturalHeight);
	context.drawImage(image, 0, 0);
	const data = context.getImageData(0, 0, image.naturalWidth, image.naturalHeight);
	return { width: data.width, height: data.height, rgba: data.data };
}
