// The page's one adapter to everything outside it: the typed call of every command (call, from
// the generated declarations), and what is more than one call: page bitmaps, native dialogs, the
// commands that ask for a path, write a file (a refusal names the file) or open a channel, the
// system browser, the close request, dropped files and the recent-document list.
import * as shell from '$lib/shell';
import type { DialogFilter, UnlistenFn } from '$lib/shell';
import { translate } from '$lib/i18n';
import { commandAvailable } from './commands';
import type {
	ExportMarkdownRequest,
	ExportXfdfRequest,
	ImportXfdfRequest,
	VectorSignatureDto,
	XfdfExportResult,
	XfdfImportResult,
	Call,
	CommandArgs,
	CommandName,
	CommandReplies,
	ComparisonResult,
	CompressDocumentRequest,
	CompressResult,
	CreatePdfFromImagesRequest,
	EncryptDocumentRequest,
	EncryptResult,
	ExportDocumentRequest,
	ExtractRequest,
	Flow,
	FlowRunSummary,
	MergeRequest,
	OcrPageWords,
	PageImageFormat,
	SheetsBy
} from './api.generated';
import { typedCall } from './api.generated';
import { fetchTile, tileBase, tileUrl } from './tiles';
import { TileImages, type PageImage } from './tile-images';
import * as recents from './recents';
import type { KeyValueStore } from './recents';
import { bytesToBase64 } from './base64';
import { besideFile, folderOf } from '$lib/export/logic';
import { asFileError, type FileAction } from './errors';
import type { Bitmap, DocInfo, PageAnnotation, PickedFolder, RecentEntry, SplitMode, SplitResult } from './types';

export interface BackendDeps {
	invoke: typeof shell.invoke;
	listen: typeof shell.listen;
	fetch: typeof fetch;
	storage: () => KeyValueStore | undefined;
	now: () => number;
	userAgent: () => string;
}

function defaultStorage(): KeyValueStore | undefined {
	try {
		return globalThis.localStorage ?? undefined;
	} catch {
		return undefined;
	}
}

export function defaultDeps(): BackendDeps {
	return {
		invoke: shell.invoke,
		listen: shell.listen,
		fetch: (input, init) => globalThis.fetch(input, init),
		storage: defaultStorage,
		now: () => Date.now(),
		userAgent: () => (typeof navigator === 'undefined' ? '' : navigator.userAgent)
	};
}

const PDF: DialogFilter = { name: 'PDF', extensions: ['pdf'] };
const PICTURES: DialogFilter = { name: 'JPEG or PNG', extensions: ['jpg', 'jpeg', 'png'] };

function firstPath(answer: string | string[] | null): string | null {
	if (answer === null || answer === undefined) return null;
	if (Array.isArray(answer)) return answer.length === 1 ? answer[0] : null;
	return answer;
}

function allPaths(answer: string | string[] | null): string[] {
	if (answer === null || answer === undefined) return [];
	return Array.isArray(answer) ? answer : [answer];
}

function lastPart(path: string, separators: RegExp): string {
	const parts = path.split(separators).filter((p) => p.length > 0);
	return parts.length > 0 ? parts[parts.length - 1] : path;
}

/** The protection choices of encrypt_document_cmd, without the handle and the output path. */
export type EncryptChoices = Omit<EncryptDocumentRequest, 'handle' | 'outputPath'>;

/** Where a long export is: the page being worked on, counted from 1, of how many. */
export interface PageProgress {
	page: number;
	total: number;
}

export interface ExportResult {
	path: string | null;
	cancelled: boolean;
	characters?: number;
	written?: boolean;
	files?: number;
	/** The export was stopped before its last page (what it wrote kept or removed, as asked). */
	stopped?: boolean;
}

export class Backend {
	readonly #deps: BackendDeps;

	readonly #images: TileImages;

	constructor(deps: Partial<BackendDeps> = {}) {
		this.#deps = { ...defaultDeps(), ...deps };
		this.#images = new TileImages((url, signal) => fetchTile(this.#deps.fetch, url, signal));
	}

	/** Whether this build's back end has the command. */
	has(cmd: CommandName): boolean {
		return commandAvailable(cmd);
	}

	/** The page waits for this before it renders. */
	async ready(): Promise<void> {
		shell.installShellEntry();
	}

	readonly #typed: Call = typedCall((cmd, args) => this.#send(cmd, args));

	/** Calls a command this build's back end has: its arguments and reply as its table entry declares them. */
	call<C extends CommandName>(cmd: C, args: CommandArgs[C]): Promise<CommandReplies[C]> {
		return this.#typed(cmd, args);
	}

	/** A command that writes `path`: a refusal of the file system says what failed with which file. */
	async #writing<T>(action: FileAction, path: string, run: () => Promise<T>): Promise<T> {
		try {
			return await run();
		} catch (e) {
			throw asFileError(e, action, path, translate);
		}
	}

	#send<T>(cmd: string, args: Record<string, unknown>): Promise<T> {
		if (!commandAvailable(cmd)) return Promise.reject(`${cmd} is not available in this build yet`);
		return this.#deps.invoke<T>(cmd, args);
	}

	get tileBase(): string {
		return tileBase(this.#deps.userAgent());
	}

	// Documents and history.

	async openDocument(path: string, password: string | null = null): Promise<DocInfo> {
		const info = await this.call('open_document', { path, password });
		recents.recordRecent(this.#deps.storage(), path, this.#deps.now());
		return info;
	}

	saveDocumentAtPath(handle: number, path: string): Promise<DocInfo> {
		return this.#writing('save', path, () => this.call('save_document_as', { handle, path }));
	}

	async saveDocumentAs(handle: number, defaultPath?: string): Promise<DocInfo | null> {
		const path = await this.pickSavePath(defaultPath);
		return path ? this.saveDocumentAtPath(handle, path) : null;
	}

	async pickAndOpenDocument(): Promise<DocInfo | null> {
		const path = await this.pickOpenPath();
		return path ? this.openDocument(path, null) : null;
	}

	onCloseRequested(callback: () => void): Promise<UnlistenFn> {
		return this.#deps.listen(shell.CLOSE_REQUESTED, () => callback());
	}

	getPageBitmap(handle: number, pageIndex: number, widthPx: number, signal?: AbortSignal): Promise<Bitmap> {
		return fetchTile(this.#deps.fetch, tileUrl(this.tileBase, handle, pageIndex, widthPx), signal);
	}

	/** A page bitmap for the document view, fetched and made drawable off the page's thread. */
	/** Makes ready what the first page image needs, so that the first page shows sooner. */
	preparePageImages(): void {
		this.#images.warm();
	}

	getPageImage(handle: number, pageIndex: number, widthPx: number, signal?: AbortSignal): Promise<PageImage> {
		return this.#images.fetch(tileUrl(this.tileBase, handle, pageIndex, widthPx), signal);
	}

	// Pages.

	extractPages(request: ExtractRequest): Promise<DocInfo> {
		return this.#writing('write', request.outputPath, () => this.call('extract_pages_cmd', { request }));
	}

	mergeDocuments(request: MergeRequest): Promise<DocInfo> {
		return this.#writing('write', request.outputPath, () => this.call('merge_documents_cmd', { request }));
	}

	/** `near`: the document's path, whose folder the chooser starts in. */
	async splitDocument(handle: number, mode: SplitMode, near?: string | null): Promise<SplitResult | null> {
		const folder = await this.#pickFolder(near);
		if (!folder) return null;
		return this.#writing('write', folder, () => this.call('split_document_cmd', { request: { handle, mode, outputDir: folder } }));
	}

	// Selection, annotations, signatures, text editing and forms.

	outlineTypedSignature(fontBytes: Uint8Array, text: string): Promise<VectorSignatureDto> {
		return this.call('outline_typed_signature_cmd', { request: { fontBase64: bytesToBase64(fontBytes), text } });
	}

	// Redaction and document-wide operations.

	/** Asks where to write the protected copy (no name suggested); null when the user cancels. */
	async encryptDocument(handle: number, choices: EncryptChoices): Promise<EncryptResult | null> {
		const outputPath = await this.#save([PDF]);
		if (!outputPath) return null;
		return this.#writing('write', outputPath, () => this.call('encrypt_document_cmd', { request: { handle, outputPath, ...choices } }));
	}

	compressDocument(request: CompressDocumentRequest): Promise<CompressResult> {
		return this.#writing('write', request.outputPath, () => this.call('compress_document_cmd', { request }));
	}

	/** With a handle the open document, as it is now, takes the place of pathA; the password unlocks pathB. */
	compareDocuments(
		request: { pathA: string; pathB: string; pixelTargetWidth?: number },
		open: { handle?: number; password?: string | null } = {}
	): Promise<ComparisonResult> {
		return this.call('compare_documents_cmd', { request: { pixelTargetWidth: 800, ...request }, ...open });
	}

	// OCR in the web view.

	/**
	 * Recognises every page in the web view, a page per worker up to the machine's cores, and
	 * writes all of them in one edit (undone in one step); nothing is sent unless every page was
	 * recognised. `onPage` hears how many pages are recognised of how many.
	 */
	/** Starts loading the web view's OCR engine ahead of a run (nothing is recognised). */
	prepareOcr(): void {
		void import('$lib/ocr/recognise').then(
			(ocr) => ocr.prepareEngine(),
			() => undefined
		);
	}

	/**
	 * Recognises every page and writes the text layer in one edit. `stop` is read before each
	 * page starts: once it says "keep", the pages done are written and no others; once it says
	 * "discard", nothing is written and the answer is null.
	 */
	async ocrDocument(
		handle: number,
		lang: string,
		onPage?: (progress: PageProgress) => void,
		stop?: () => 'keep' | 'discard' | null
	): Promise<DocInfo | null> {
		const [ocr, { recogniseAll, workersFor }] = await Promise.all([import('$lib/ocr/recognise'), import('$lib/ocr/pages')]);
		// The first worker starts (the engine compiled, the model loaded) while the pages are
		// counted, the others once their number is known.
		ocr.prepareWorkers(lang, 1);
		const sizes = await this.call('ocr_page_sizes_cmd', { handle });
		const cores = typeof navigator === 'undefined' ? 1 : navigator.hardwareConcurrency;
		const slots = workersFor(sizes.length, cores);
		ocr.prepareWorkers(lang, slots);
		const pages: OcrPageWords[] = await recogniseAll(
			sizes.length,
			slots,
			async (pageIndex, slot) => {
				const size = sizes[pageIndex];
				const bitmap = await this.getPageBitmap(handle, pageIndex, ocr.ocrRenderWidth(size.width));
				const words = await ocr.recognisePage({ width: bitmap.width, height: bitmap.height, data: bitmap.rgba }, lang, undefined, slot);
				return {
					page_index: pageIndex,
					page_width_pt: size.width,
					page_height_pt: size.height,
					image_width_px: bitmap.width,
					image_height_px: bitmap.height,
					words
				};
			},
			(done, total) => onPage?.({ page: Math.min(total, done + 1), total }),
			() => stop?.() != null
		);
		const asked = stop?.() ?? null;
		if (asked === 'discard' || pages.length === 0) return null;
		return this.call('ocr_add_text_layer_cmd', { request: { handle, pages } });
	}

	// Exports, pictures and flows.

	async #textExport(
		cmd: 'export_markdown_cmd' | 'export_text_cmd',
		handle: number,
		fileName: string,
		filter: DialogFilter,
		vault?: PickedFolder | null,
		near?: string | null
	): Promise<ExportResult> {
		let outputPath: string | null;
		if (vault) outputPath = `${vault.key.replace(/\/+$/, '')}/${fileName}`;
		else outputPath = await this.#save([filter], besideFile(near, fileName));
		if (!outputPath) return { path: null, characters: 0, cancelled: true };
		// The chooser asked before a file was replaced; into a vault a note of the same name is
		// kept and the export takes the next free name (the reply's path).
		const request: ExportMarkdownRequest = vault ? { handle, outputPath } : { handle, outputPath, onConflict: 'overwrite' };
		const reply = await this.#writing('write', outputPath, () => this.call(cmd, { request }));
		return { path: reply.path, characters: reply.characters, cancelled: false };
	}

	// `near` in the exports: the document's path; the save chooser starts in its folder.

	exportMarkdown(handle: number, fileName: string, vault?: PickedFolder | null, near?: string | null): Promise<ExportResult> {
		return this.#textExport('export_markdown_cmd', handle, fileName, { name: 'Markdown', extensions: ['md'] }, vault, near);
	}

	exportText(handle: number, fileName: string, vault?: PickedFolder | null, near?: string | null): Promise<ExportResult> {
		return this.#textExport('export_text_cmd', handle, fileName, { name: translate('Plain text'), extensions: ['txt'] }, vault, near);
	}

	async #officeExport(
		cmd: 'export_docx_cmd' | 'export_xlsx_cmd',
		filter: DialogFilter,
		handle: number,
		fileName: string,
		sheetsBy?: SheetsBy,
		near?: string | null
	): Promise<ExportResult> {
		const outputPath = await this.#save([filter], besideFile(near, fileName));
		if (!outputPath) return { path: null, cancelled: true, written: false };
		const request: ExportDocumentRequest = sheetsBy ? { handle, outputPath, sheetsBy } : { handle, outputPath };
		const reply = await this.#writing('write', outputPath, () => this.call(cmd, { request }));
		return { path: reply.path, cancelled: false, written: reply.path !== null };
	}

	exportDocx(handle: number, fileName: string, near?: string | null): Promise<ExportResult> {
		return this.#officeExport(
			'export_docx_cmd',
			{ name: translate('Word document'), extensions: ['docx'] },
			handle,
			fileName,
			undefined,
			near
		);
	}

	exportXlsx(handle: number, fileName: string, sheetsBy: SheetsBy, near?: string | null): Promise<ExportResult> {
		return this.#officeExport(
			'export_xlsx_cmd',
			{ name: translate('Excel workbook'), extensions: ['xlsx'] },
			handle,
			fileName,
			sheetsBy,
			near
		);
	}

	/** `onPage` hears which page of how many is being written, as the export goes. */
	async exportPageImages(
		handle: number,
		stem: string,
		format: PageImageFormat,
		dpi: number,
		onPage?: (progress: PageProgress) => void,
		near?: string | null
	): Promise<ExportResult> {
		const folder = await this.#pickFolder(near);
		if (!folder) return { path: null, files: 0, cancelled: true };
		const channel = new shell.Channel<PageProgress>((message) => onPage?.(message));
		try {
			const reply = await this.#writing('write', folder, () =>
				this.call('export_page_images_cmd', {
					request: { handle, folder, stem, options: { format, dpi } },
					onProgress: channel.toJSON()
				})
			);
			return { path: reply.folder, files: reply.files, cancelled: false, stopped: reply.stopped };
		} finally {
			channel.close();
		}
	}

	async exportXfdf(handle: number, fileName?: string): Promise<XfdfExportResult | null> {
		const outputPath = await this.#save([{ name: 'XFDF', extensions: ['xfdf'] }], fileName);
		if (!outputPath) return null;
		const request: ExportXfdfRequest = { handle, outputPath };
		return this.#writing('write', outputPath, () => this.call('export_xfdf_cmd', { request }));
	}

	async importXfdf(handle: number): Promise<XfdfImportResult | null> {
		const inputPath = firstPath(await shell.openDialog({ filters: [{ name: 'XFDF', extensions: ['xfdf', 'xml'] }] }, this.#deps.invoke));
		if (!inputPath) return null;
		const request: ImportXfdfRequest = { handle, inputPath };
		return this.call('import_xfdf_cmd', { request });
	}

	async pickImagePaths(): Promise<string[]> {
		return allPaths(await shell.openDialog({ multiple: true, filters: [PICTURES] }, this.#deps.invoke));
	}

	async createPdfFromImages(request: CreatePdfFromImagesRequest): Promise<DocInfo> {
		const info = await this.#writing('write', request.outputPath, () => this.call('create_pdf_from_images_cmd', { request }));
		recents.recordRecent(this.#deps.storage(), request.outputPath, this.#deps.now());
		return info;
	}

	flowOutputKinds(): string[] {
		return ['folder'];
	}

	async pickFlowOutputFolder(): Promise<PickedFolder | null> {
		const key = await this.#pickFolder();
		return key ? { key, name: lastPart(key, /[\\/]/) } : null;
	}

	async runFlow(
		run: { flow: Flow; inputs: string[]; output: { kind: string; key: string }; password: string | null },
		onProgress: (message: unknown) => void
	): Promise<FlowRunSummary> {
		if (run.output.kind !== 'folder') throw new Error('the desktop writes a flow’s outputs into a folder');
		const channel = new shell.Channel<unknown>(onProgress);
		try {
			return await this.call('run_flow_cmd', {
				request: { flow: run.flow, inputs: run.inputs, outputDir: run.output.key, password: run.password },
				// The shell opens the channel named by this text and sends the progress on it.
				onProgress: channel.toJSON()
			});
		} finally {
			channel.close();
		}
	}

	flowOutputToOpen(result: { ok?: boolean; outputKind?: string; location?: string | null }): string | null {
		return result.ok && result.outputKind === 'pdf' && result.location ? result.location : null;
	}

	// Shell and dialogs.

	async pickOpenPath(): Promise<string | null> {
		return firstPath(await shell.openDialog({ filters: [PDF, PICTURES] }, this.#deps.invoke));
	}

	async pickOpenPaths(): Promise<string[]> {
		return allPaths(await shell.openDialog({ multiple: true, filters: [PDF] }, this.#deps.invoke));
	}

	pickSavePath(defaultPath?: string): Promise<string | null> {
		return this.#save([PDF], defaultPath);
	}

	async pickVault(): Promise<PickedFolder | null> {
		const key = await this.#pickFolder();
		return key ? { key, name: lastPart(key, /\//) } : null;
	}

	supportsVault(): boolean {
		return true;
	}

	releasePicks(_paths: string[]): void {
		// Paths on the desktop need no release.
	}

	async openExternalUrl(url: string): Promise<void> {
		await shell.openUrl(url, this.#deps.invoke);
	}

	/** Calls back with the paths of each drop; the returned function also works before the subscription completed. */
	onFilesDropped(callback: (paths: string[]) => void): () => void {
		let stopped = false;
		let unlisten: UnlistenFn | undefined;
		this.#deps
			.listen<{ paths?: unknown }>(shell.DRAG_DROP, (payload) => {
				if (stopped) return;
				const paths = Array.isArray(payload?.paths) ? payload.paths.filter((p): p is string => typeof p === 'string') : [];
				if (paths.length > 0) callback(paths);
			})
			.then((fn) => {
				if (stopped) fn();
				else unlisten = fn;
			})
			.catch((e) => console.error('listening for dropped files failed:', e));
		return () => {
			stopped = true;
			unlisten?.();
		};
	}

	savesByDownloading(): boolean {
		return false;
	}

	canPrint(): boolean {
		return false;
	}

	printDocument(): Promise<never> {
		return Promise.reject(new Error('printDocument: the desktop build has no print path yet — see Backend.canPrint'));
	}

	recentDocuments(): RecentEntry[] {
		return recents.readRecents(this.#deps.storage());
	}

	async openRecent(path: string): Promise<DocInfo | null> {
		try {
			return await this.openDocument(path, null);
		} catch {
			this.forgetRecent(path);
			return null;
		}
	}

	forgetRecent(path: string): void {
		recents.forgetRecent(this.#deps.storage(), path);
	}

	clearRecents(): void {
		recents.clearRecents(this.#deps.storage());
	}

	thumbnails(): Record<string, recents.Thumb> {
		return recents.readThumbs(this.#deps.storage());
	}

	storeThumbnail(path: string, url: string): void {
		recents.storeThumb(this.#deps.storage(), path, url, this.#deps.now());
	}

	dropThumbnail(path: string): void {
		recents.dropThumb(this.#deps.storage(), path);
	}

	clearThumbnails(): void {
		recents.clearThumbs(this.#deps.storage());
	}

	async #save(filters: DialogFilter[], defaultPath?: string): Promise<string | null> {
		return (await shell.saveDialog({ filters, defaultPath }, this.#deps.invoke)) ?? null;
	}

	/** The folder chooser, started in the folder of the file at `near` when one is given. */
	async #pickFolder(near?: string | null): Promise<string | null> {
		return firstPath(await shell.openDialog({ directory: true, defaultPath: folderOf(near) ?? undefined }, this.#deps.invoke));
	}
}

export type { PageAnnotation };
