// The OCR engine in the web view: Tesseract compiled to WebAssembly (tesseract.js-core), in web
// workers (one per page recognised at once). Loaded only on first use (it is megabytes);
// everything it fetches comes from the app's own /ocr assets, never from outside: the core build
// for the web view's WebAssembly features (SIMD where the web view has it), compiled once on the
// page's thread (the web view compiles off it) as soon as a run starts and shared by every
// worker, and the uncompressed language models, fetched once for the workers of a language.
import type { OcrWordDto } from '$lib/backend/api.generated';
import { DEFAULT_OCR_LANG } from './languages';
import {
	CORE_BUILDS,
	OCR_ASSETS,
	type CompiledCore,
	type CoreBuild,
	type EngineReply,
	type EngineRequest,
	type LanguageData
} from './protocol';

export { ocrRenderWidth } from './languages';

export interface PageImage {
	width: number;
	height: number;
	/** RGBA, rows from the top. */
	data: Uint8Array;
}

// A request before its id is given.
type Request = DistributiveOmit<EngineRequest, 'id'>;
type DistributiveOmit<T, K extends PropertyKey> = T extends unknown ? Omit<T, K> : never;

// One worker and the answers it owes.
class EngineWorker {
	readonly #worker = new Worker(new URL('./engine.worker.ts', import.meta.url));
	readonly #waiting = new Map<number, { resolve: (reply: EngineReply) => void; reject: (e: Error) => void }>();
	#next = 0;
	#broken: Error | null = null;

	constructor() {
		this.#worker.onmessage = (event: MessageEvent<EngineReply>) => {
			const reply = event.data;
			const waiting = this.#waiting.get(reply.id);
			if (!waiting) return;
			this.#waiting.delete(reply.id);
			if (reply.kind === 'failed') waiting.reject(new Error(reply.message));
			else waiting.resolve(reply);
		};
		// A worker that could not run its script, or stopped: everything it owes fails.
		this.#worker.onerror = (event) => {
			event.preventDefault();
			this.#broken = new Error(event.message || 'the OCR engine stopped');
			for (const waiting of this.#waiting.values()) waiting.reject(this.#broken);
			this.#waiting.clear();
		};
	}

	ask(request: Request, transfer: Transferable[] = []): Promise<EngineReply> {
		if (this.#broken) return Promise.reject(this.#broken);
		const id = this.#next++;
		return new Promise((resolve, reject) => {
			this.#waiting.set(id, { resolve, reject });
			this.#worker.postMessage({ ...request, id }, transfer);
		});
	}

	/** Set once the worker has stopped; it answers nothing more. */
	get broken(): boolean {
		return this.#broken !== null;
	}

	terminate(): void {
		this.#worker.terminate();
	}
}

// Tiny modules that validate only where the web view has the feature: a SIMD instruction, and a
// relaxed-SIMD one.
const SIMD_PROBE = new Uint8Array([
	0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11
]);
const RELAXED_SIMD_PROBE = new Uint8Array([
	0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 15, 1, 13, 0, 65, 1, 253, 15, 65, 2, 253, 15, 253, 128, 2, 11
]);

function bestBuild(): CoreBuild {
	if (WebAssembly.validate(RELAXED_SIMD_PROBE)) return CORE_BUILDS[0];
	if (WebAssembly.validate(SIMD_PROBE)) return CORE_BUILDS[1];
	return CORE_BUILDS[2];
}

async function compile(): Promise<CompiledCore> {
	const build = bestBuild();
	const response = await fetch(`${OCR_ASSETS}/${build}.wasm`);
	if (!response.ok) throw new Error(`the OCR engine could not be loaded (${response.status})`);
	return { build, module: await WebAssembly.compileStreaming(response) };
}

// The engine compiled once for every worker; forgotten when it could not be compiled, so the
// next run tries again.
let compiled: Promise<CompiledCore> | null = null;

function compiledCore(): Promise<CompiledCore> {
	if (!compiled) {
		const made = compile();
		compiled = made;
		made.catch(() => {
			if (compiled === made) compiled = null;
		});
	}
	return compiled;
}

/**
 * Starts compiling the engine, if it is not compiled yet, so that a run about to start finds it
 * ready (asked while the run's language is chosen). Where the web view cannot run the engine it
 * does nothing; a compile that fails is tried again by the run.
 */
export function prepareEngine(): void {
	if (typeof Worker === 'undefined' || typeof WebAssembly === 'undefined') return;
	compiledCore().catch(() => undefined);
}

async function languageData(code: string): Promise<LanguageData> {
	const response = await fetch(`${OCR_ASSETS}/${code}.traineddata`);
	if (!response.ok) throw new Error(`Network error while fetching ${OCR_ASSETS}/${code}.traineddata. Response code: ${response.status}`);
	return { code, data: await response.arrayBuffer() };
}

// The workers made for one language string, by slot (a slot's worker is made on its first page),
// and the language's models they are started with.
interface Pool {
	lang: string;
	workers: Promise<EngineWorker>[];
	models: Promise<LanguageData[]> | null;
}
let current: Pool | null = null;

function modelsOf(pool: Pool): Promise<LanguageData[]> {
	if (!pool.models) {
		const codes = pool.lang.split('+').filter((code) => code !== '');
		const loading = Promise.all(codes.map(languageData));
		pool.models = loading;
		loading.catch(() => {
			if (pool.models === loading) pool.models = null;
		});
	}
	return pool.models;
}

async function makeWorker(pool: Pool): Promise<EngineWorker> {
	const worker = new EngineWorker();
	try {
		const [core, languages] = await Promise.all([compiledCore(), modelsOf(pool)]);
		// Copies of the models: every worker keeps its own in the engine's memory.
		await worker.ask({ kind: 'start', core, languages });
		return worker;
	} catch (e) {
		worker.terminate();
		throw e;
	}
}

function workerFor(lang: string, slot: number, onNewWorker?: () => void): Promise<EngineWorker> {
	if (current && current.lang !== lang) {
		const old = current.workers;
		current = null;
		for (const w of old) void w.then((worker) => worker.terminate()).catch(() => undefined);
	}
	if (!current) current = { lang, workers: [], models: null };
	const pool = current;
	if (!pool.workers[slot]) {
		onNewWorker?.();
		const made = makeWorker(pool);
		pool.workers[slot] = made;
		// A worker that could not be made is forgotten, so the next call tries again.
		made.catch(() => {
			if (pool.workers[slot] === made) delete pool.workers[slot];
		});
	}
	return pool.workers[slot];
}

/**
 * Starts the workers of slots 0 to `slots` − 1 for `lang` (those not started yet), so they load
 * while the first pages render. A worker that cannot be made fails the page that needs it.
 */
export function prepareWorkers(lang: string, slots: number): void {
	for (let slot = 0; slot < slots; slot++) workerFor(lang, slot).catch(() => undefined);
}

/**
 * The words of one page image, in the engine's reading order, recognised by the worker of
 * `slot` (pages going at once each use a slot of their own). The image's pixels are handed to
 * the worker: `image.data` is empty afterwards.
 */
export async function recognisePage(
	image: PageImage,
	lang: string = DEFAULT_OCR_LANG,
	onNewWorker?: () => void,
	slot = 0
): Promise<OcrWordDto[]> {
	const made = workerFor(lang, slot, onNewWorker);
	const worker = await made;
	const { width, height, data } = image;
	try {
		const reply = await worker.ask({ kind: 'recognise', width, height, rgba: data }, [data.buffer as ArrayBuffer]);
		return (reply as Extract<EngineReply, { kind: 'recognised' }>).words;
	} catch (e) {
		// A worker that stopped is replaced on the slot's next page.
		if (worker.broken && current?.workers[slot] === made) delete current.workers[slot];
		throw e;
	}
}
