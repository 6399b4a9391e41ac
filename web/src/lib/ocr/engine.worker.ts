// An OCR worker: one Tesseract (a tesseract.js-core build, LSTM recogniser only) that recognises
// one page at a time. The page's thread compiles the engine and hands the compiled module to
// every worker, so the engine is compiled once and the code the web view optimises as it runs is
// shared by all workers instead of warmed up again in each. The language models come from the
// page's thread too (fetched once); a page comes as its RGBA pixels and goes back as word
// records, so nothing big crosses between the threads but the pixels, once.
import { ppmOf } from './pages';
import { OCR_ASSETS, type CompiledCore, type EngineReply, type EngineRequest, type LanguageData } from './protocol';
import { wordsOfBlocks } from './words';

// What the page-side thread of a dedicated worker offers (the project's types are the window's).
interface WorkerScope {
	onmessage: ((event: MessageEvent<EngineRequest>) => void) | null;
	postMessage(message: EngineReply): void;
	importScripts(...urls: string[]): void;
	TesseractCore?: CoreFactory;
}
const scope = self as unknown as WorkerScope;

// The part of tesseract.js-core's interface used here.
interface TessApi {
	Init(dataPath: string | null, languages: string, engineMode: number): number;
	SetImageFile(exifOrientation: number, angle: number): number;
	Recognize(monitor: null): number;
	GetJSONText(): string;
}
interface TessModule {
	FS: { writeFile(path: string, data: Uint8Array): void };
	TessBaseAPI: new () => TessApi;
}
type CoreFactory = (options: {
	TesseractProgress(percent: number): void;
	instantiateWasm(imports: WebAssembly.Imports, done: (instance: WebAssembly.Instance, module: WebAssembly.Module) => void): object;
}) => Promise<TessModule>;

// The LSTM recogniser only: the models are Debian's LSTM ones. The engine's other settings are
// its own defaults, as the web view has always recognised with.
const LSTM_ONLY = 1;
const IMAGE_FILE = '/input';
// The image's own orientation: a PPM has none.
const UPRIGHT = 1;

let api: TessApi | null = null;
let engine: TessModule | null = null;

async function start(core: CompiledCore, languages: LanguageData[]): Promise<void> {
	scope.importScripts(`${OCR_ASSETS}/${core.build}.js`);
	const factory = scope.TesseractCore;
	if (!factory) throw new Error('the OCR engine could not be loaded');
	let refused: (e: unknown) => void = () => {};
	const notInstantiated = new Promise<never>((_, reject) => (refused = reject));
	const tess = await Promise.race([
		factory({
			TesseractProgress() {},
			instantiateWasm(imports, done) {
				WebAssembly.instantiate(core.module, imports).then((instance) => done(instance, core.module), refused);
				return {};
			}
		}),
		notInstantiated
	]);
	for (const { code, data } of languages) tess.FS.writeFile(`./${code}.traineddata`, new Uint8Array(data));
	const made = new tess.TessBaseAPI();
	if (made.Init(null, languages.map((l) => l.code).join('+'), LSTM_ONLY) === -1) throw new Error('initialization failed');
	engine = tess;
	api = made;
}

function recognise(width: number, height: number, rgba: Uint8Array) {
	if (!engine || !api) throw new Error('the OCR engine was not started');
	// A format the engine reads without decoding.
	engine.FS.writeFile(IMAGE_FILE, ppmOf(width, height, rgba));
	if (api.SetImageFile(UPRIGHT, 0) === 1) throw new Error('Error attempting to read image.');
	api.Recognize(null);
	return wordsOfBlocks(JSON.parse(api.GetJSONText()).blocks);
}

async function answer(request: EngineRequest): Promise<EngineReply> {
	switch (request.kind) {
		case 'start':
			await start(request.core, request.languages);
			return { id: request.id, kind: 'started' };
		case 'recognise':
			return { id: request.id, kind: 'recognised', words: recognise(request.width, request.height, request.rgba) };
	}
}

scope.onmessage = (event) => {
	const request = event.data;
	answer(request).then(
		(reply) => scope.postMessage(reply),
		(e: unknown) => scope.postMessage({ id: request.id, kind: 'failed', message: e instanceof Error ? e.message : String(e) })
	);
};
