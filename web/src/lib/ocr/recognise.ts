// The OCR engine in the web view: Tesseract compiled to WebAssembly, in a web worker. Loaded
// only on first use (it is megabytes); everything it fetches comes from the app's own /ocr
// assets, never from outside: the worker script, the core the worker picks for the web view's
// WebAssembly features, and the uncompressed language models.
import { createWorker, type Worker } from 'tesseract.js';
import type { OcrWordDto } from '$lib/backend/api.generated';
import { DEFAULT_OCR_LANG } from './languages';
import { wordsOfBlocks } from './words';

export { ocrRenderWidth } from './languages';

export interface PageImage {
	width: number;
	height: number;
	/** RGBA, rows from the top. */
	data: Uint8Array;
}

// The LSTM recogniser only.
const LSTM_ONLY = 1;

let current: { lang: string; worker: Promise<Worker> } | null = null;

function workerFor(lang: string, onNewWorker?: () => void): Promise<Worker> {
	if (current && current.lang !== lang) {
		const old = current.worker;
		current = null;
		void old.then((w) => w.terminate()).catch(() => undefined);
	}
	if (!current) {
		onNewWorker?.();
		const codes = lang.split('+').filter((code) => code !== '');
		const made = createWorker(codes, LSTM_ONLY, {
			workerPath: '/ocr/worker.min.js',
			corePath: '/ocr/',
			langPath: '/ocr',
			gzip: false,
			cacheMethod: 'none',
			workerBlobURL: false
		});
		const mine = { lang, worker: made };
		current = mine;
		// A worker that could not be made is forgotten, so the next call tries again.
		made.catch(() => {
			if (current === mine) current = null;
		});
	}
	return current.worker;
}

/** The words of one page image, in the engine's reading order. */
export async function recognisePage(image: PageImage, lang: string = DEFAULT_OCR_LANG, onNewWorker?: () => void): Promise<OcrWordDto[]> {
	const worker = await workerFor(lang, onNewWorker);
	const canvas = document.createElement('canvas');
	canvas.width = image.width;
	canvas.height = image.height;
	const context = canvas.getContext('2d');
	if (!context) throw new Error('could not get a 2d context to hand the page to OCR');
	const pixels = new Uint8ClampedArray(image.data.buffer as ArrayBuffer, image.data.byteOffset, image.data.byteLength);
	context.putImageData(new ImageData(pixels, image.width, image.height), 0, 0);
	const { data } = await worker.recognize(canvas, {}, { blocks: true });
	return wordsOfBlocks(data.blocks);
}
