// The OCR engine in the web view: Tesseract compiled to WebAssembly, in web workers (one per page
// recognised at once). Loaded only on first use (it is megabytes); everything it fetches comes
// from the app's own /ocr assets, never from outside: the worker script, the core the worker
// picks for the web view's WebAssembly features (SIMD where the web view has it), and the
// uncompressed language models.
import { createWorker, type Worker } from 'tesseract.js';
import type { OcrWordDto } from '$lib/backend/api.generated';
import { DEFAULT_OCR_LANG } from './languages';
import { ppmOf } from './pages';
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

// The workers made for one language string, by slot; a slot's worker is made on its first page.
let current: { lang: string; workers: Promise<Worker>[] } | null = null;

function makeWorker(lang: string): Promise<Worker> {
	const codes = lang.split('+').filter((code) => code !== '');
	return createWorker(codes, LSTM_ONLY, {
		workerPath: '/ocr/worker.min.js',
		corePath: '/ocr/',
		langPath: '/ocr',
		gzip: false,
		cacheMethod: 'none',
		workerBlobURL: false
	});
}

function workerFor(lang: string, slot: number, onNewWorker?: () => void): Promise<Worker> {
	if (current && current.lang !== lang) {
		const old = current.workers;
		current = null;
		for (const w of old) void w.then((worker) => worker.terminate()).catch(() => undefined);
	}
	if (!current) current = { lang, workers: [] };
	const pool = current;
	if (!pool.workers[slot]) {
		onNewWorker?.();
		const made = makeWorker(lang);
		pool.workers[slot] = made;
		// A worker that could not be made is forgotten, so the next call tries again.
		made.catch(() => {
			if (pool.workers[slot] === made) delete pool.workers[slot];
		});
	}
	return pool.workers[slot];
}

/**
 * The words of one page image, in the engine's reading order, recognised by the worker of
 * `slot` (pages going at once each use a slot of their own).
 */
export async function recognisePage(image: PageImage, lang: string = DEFAULT_OCR_LANG, onNewWorker?: () => void, slot = 0): Promise<OcrWordDto[]> {
	const worker = await workerFor(lang, slot, onNewWorker);
	// The pixels go to the worker as they are, in a format the engine reads without decoding:
	// no image encoded on the page's thread and decoded again in the worker.
	const { data } = await worker.recognize(ppmOf(image.width, image.height, image.data) as unknown as Parameters<Worker['recognize']>[0], {}, { blocks: true });
	return wordsOfBlocks(data.blocks);
}
