// What the page's thread and an OCR worker say to each other. Every request carries an id its
// reply repeats; a request that fails is answered with the error's text.
import type { OcrWordDto } from '$lib/backend/api.generated';

/** Where the engine's files are served from: the core builds and the language models. */
export const OCR_ASSETS = '/ocr';

/**
 * The builds of tesseract.js-core with the LSTM recogniser only, best first: the first whose
 * WebAssembly features the web view has is taken. Each is `<name>.js` (the loader) beside
 * `<name>.wasm` (the engine).
 */
export const CORE_BUILDS = ['tesseract-core-relaxedsimd-lstm', 'tesseract-core-simd-lstm', 'tesseract-core-lstm'] as const;
export type CoreBuild = (typeof CORE_BUILDS)[number];

/** The engine compiled once; every worker instantiates the same module, so they share its code. */
export interface CompiledCore {
	build: CoreBuild;
	module: WebAssembly.Module;
}

export interface LanguageData {
	code: string;
	data: ArrayBuffer;
}

export type EngineRequest =
	| { id: number; kind: 'start'; core: CompiledCore; languages: LanguageData[] }
	// The pixels' buffer is handed over.
	| { id: number; kind: 'recognise'; width: number; height: number; rgba: Uint8Array };

export type EngineReply =
	| { id: number; kind: 'started' }
	| { id: number; kind: 'recognised'; words: OcrWordDto[] }
	| { id: number; kind: 'failed'; message: string };
