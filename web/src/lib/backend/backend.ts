// The page's one adapter to everything outside it: commands, page bitmaps, native dialogs,
// the system browser, the close request, dropped files and the recent-document list.
import * as shell from '$lib/shell';
import type { DialogFilter, UnlistenFn } from '$lib/shell';
import { translate } from '$lib/i18n';
import { commandAvailable } from './commands';
import type {
	AddAnnotationRequest,
	AddOcrTextLayerRequest,
	ApplyWatermarkRequest,
	AddImageSignatureRequest,
	AddVectorSignatureRequest,
	ExportMarkdownRequest,
	ExportXfdfRequest,
	ImportXfdfRequest,
	VectorSignatureDto,
	XfdfExportResult,
	XfdfImportResult,
	CommandArgs,
	CommandName,
	CommandReplies,
	ComparisonResult,
	CompressDocumentRequest,
	CompressResult,
	CreateFormFieldRequest,
	CreatePdfFromImagesRequest,
	DeleteAnnotationRequest,
	FlattenDocumentRequest,
	FlattenResult,
	DocumentProperties,
	EditParagraphRequest,
	EditTextRunRequest,
	EncryptDocumentRequest,
	EncryptResult,
	ExportDocumentRequest,
	ExtractRequest,
	FieldStyleDto,
	FillFormRequest,
	Flow,
	FlowRunSummary,
	FormFieldStyleRequest,
	ImagePlacement,
	ImageSurvey,
	MergeRequest,
	MoveImageRequest,
	MoveTextRunRequest,
	NewTextFonts,
	RemoveMarkupRequest,
	RemoveMarkupResult,
	NumberPagesRequest,
	OcrPageWords,
	PageImageFormat,
	PageSize as EnginePageSize,
	ParagraphInfo,
	RedactAreasRequest,
	RedactAreasResult,
	RedactPageRequest,
	RedactPageResult,
	RedactionScanResult,
	ScanForRedactionRequest,
	SearchRequest,
	SetDocumentPropertiesRequest,
	SheetsBy,
	TextRunInfo,
	TextSelectionQuadsRequest,
	UpdateFormFieldRequest
} from './api.generated';
import { fetchTile, tileBase, tileUrl } from './tiles';
import { TileImages, type PageImage } from './tile-images';
import * as recents from './recents';
import type { KeyValueStore } from './recents';
import { bytesToBase64 } from './base64';
import { besideFile, folderOf } from '$lib/export/logic';
import { asFileError, type FileAction } from './errors';
import type {
	Bitmap,
	DocInfo,
	FormFieldInfo,
	OutlineEntry,
	PageAnnotation,
	AnnotationSummary,
	PickedFolder,
	Rect,
	RecentEntry,
	SearchResult,
	SignatureInfo,
	SplitMode,
	SplitResult,
	TextSelection
} from './types';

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

	/** A command the back end builds: its arguments and reply as its table entry declares them. */
	#call<C extends CommandName>(cmd: C, args: CommandArgs[C]): Promise<CommandReplies[C]> {
		return this.#send<CommandReplies[C]>(cmd, args);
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
		const info = await this.#call('open_document', { path, password });
		recents.recordRecent(this.#deps.storage(), path, this.#deps.now());
		return info;
	}

	saveDocument(handle: number): Promise<DocInfo> {
		return this.#call('save_document', { handle });
	}

	saveDocumentAtPath(handle: number, path: string): Promise<DocInfo> {
		return this.#writing('save', path, () => this.#call('save_document_as', { handle, path }));
	}

	async saveDocumentAs(handle: number, defaultPath?: string): Promise<DocInfo | null> {
		const path = await this.pickSavePath(defaultPath);
		return path ? this.saveDocumentAtPath(handle, path) : null;
	}

	async pickAndOpenDocument(): Promise<DocInfo | null> {
		const path = await this.pickOpenPath();
		return path ? this.openDocument(path, null) : null;
	}

	async closeDocument(handle: number): Promise<void> {
		await this.#call('close_document', { handle });
	}

	async confirmClose(): Promise<void> {
		await this.#call('close_window', {});
	}

	onCloseRequested(callback: () => void): Promise<UnlistenFn> {
		return this.#deps.listen(shell.CLOSE_REQUESTED, () => callback());
	}

	undo(handle: number): Promise<DocInfo> {
		return this.#call('undo_cmd', { handle });
	}

	redo(handle: number): Promise<DocInfo> {
		return this.#call('redo_cmd', { handle });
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

	listPageAnnotations(handle: number, pageIndex: number): Promise<AnnotationSummary[]> {
		return this.#call('list_page_annotations', { handle, pageIndex });
	}

	/** The annotations of `pageCount` pages from `firstPage` on, one list per page. */
	listAnnotations(handle: number, firstPage: number, pageCount: number): Promise<AnnotationSummary[][]> {
		return this.#call('list_annotations_cmd', { handle, firstPage, pageCount });
	}

	searchDocument(request: SearchRequest): Promise<SearchResult> {
		return this.#call('search_document_cmd', { request });
	}

	documentOutline(handle: number): Promise<OutlineEntry[]> {
		return this.#call('document_outline_cmd', { handle });
	}

	listSignatures(handle: number): Promise<SignatureInfo[]> {
		return this.#call('list_signatures_cmd', { handle });
	}

	// Pages.

	rotatePages(handle: number, pageIndices: number[], deltaDegrees: number): Promise<DocInfo> {
		return this.#call('rotate_pages_cmd', { handle, pageIndices, deltaDegrees });
	}

	rotatePage(handle: number, pageIndex: number, deltaDegrees: number): Promise<DocInfo> {
		return this.#call('rotate_page_cmd', { handle, pageIndex, deltaDegrees });
	}

	deletePages(handle: number, pageIndices: number[]): Promise<DocInfo> {
		return this.#call('delete_pages_cmd', { handle, pageIndices });
	}

	deletePage(handle: number, pageIndex: number): Promise<DocInfo> {
		return this.#call('delete_page_cmd', { handle, pageIndex });
	}

	duplicatePages(handle: number, pageIndices: number[]): Promise<DocInfo> {
		return this.#call('duplicate_pages_cmd', { handle, pageIndices });
	}

	insertBlankPage(handle: number, pageIndex: number, after: boolean): Promise<DocInfo> {
		return this.#call('insert_blank_page_cmd', { handle, pageIndex, after });
	}

	reorderPages(handle: number, newOrder: number[]): Promise<DocInfo> {
		return this.#call('reorder_pages_cmd', { handle, newOrder });
	}

	movePage(handle: number, pageIndex: number, direction: CommandArgs['move_page_cmd']['direction']): Promise<DocInfo> {
		return this.#call('move_page_cmd', { handle, pageIndex, direction });
	}

	setCropBox(handle: number, pageIndex: number, rect: Rect): Promise<DocInfo> {
		return this.#call('set_crop_box_cmd', { handle, pageIndex, rect });
	}

	cropPages(handle: number, pageIndices: number[], rect: Rect): Promise<DocInfo> {
		return this.#call('crop_pages_cmd', { handle, pageIndices, rect });
	}

	extractPages(request: ExtractRequest): Promise<DocInfo> {
		return this.#writing('write', request.outputPath, () => this.#call('extract_pages_cmd', { request }));
	}

	mergeDocuments(request: MergeRequest): Promise<DocInfo> {
		return this.#writing('write', request.outputPath, () => this.#call('merge_documents_cmd', { request }));
	}

	planSplit(pageCount: number, mode: SplitMode): Promise<number[][]> {
		return this.#call('plan_split_cmd', { pageCount, mode });
	}

	/** `near`: the document's path, whose folder the chooser starts in. */
	async splitDocument(handle: number, mode: SplitMode, near?: string | null): Promise<SplitResult | null> {
		const folder = await this.#pickFolder(near);
		if (!folder) return null;
		return this.#writing('write', folder, () => this.#call('split_document_cmd', { request: { handle, mode, outputDir: folder } }));
	}

	// Selection, annotations, signatures, text editing and forms.

	addAnnotation(request: AddAnnotationRequest): Promise<DocInfo> {
		return this.#call('add_annotation_cmd', { request });
	}

	deleteAnnotation(request: DeleteAnnotationRequest): Promise<DocInfo> {
		return this.#call('delete_annotation_cmd', { request });
	}

	textSelectionQuads(request: TextSelectionQuadsRequest): Promise<Rect[]> {
		return this.#call('text_selection_quads_cmd', { request });
	}

	selectText(request: TextSelectionQuadsRequest): Promise<TextSelection> {
		return this.#call('select_text_cmd', { request });
	}

	outlineTypedSignature(fontBytes: Uint8Array, text: string): Promise<VectorSignatureDto> {
		return this.#call('outline_typed_signature_cmd', { request: { fontBase64: bytesToBase64(fontBytes), text } });
	}

	addVectorSignature(request: AddVectorSignatureRequest): Promise<DocInfo> {
		return this.#call('add_vector_signature_cmd', { request });
	}

	addImageSignature(request: AddImageSignatureRequest): Promise<DocInfo> {
		return this.#call('add_image_signature_cmd', { request });
	}

	listTextRuns(handle: number, pageIndex: number): Promise<TextRunInfo[]> {
		return this.#call('list_text_runs_cmd', { handle, pageIndex });
	}

	listParagraphs(handle: number, pageIndex: number): Promise<ParagraphInfo[]> {
		return this.#call('list_paragraphs_cmd', { handle, pageIndex });
	}

	editTextRun(request: EditTextRunRequest): Promise<DocInfo> {
		return this.#call('edit_text_run_cmd', { request });
	}

	editParagraph(request: EditParagraphRequest): Promise<DocInfo> {
		return this.#call('edit_paragraph_cmd', { request });
	}

	/** The fonts other than the text's own that an edit would draw some of its characters in. */
	checkTextRunEdit(request: EditTextRunRequest): Promise<NewTextFonts> {
		return this.#call('check_text_run_edit_cmd', { request });
	}

	checkParagraphEdit(request: EditParagraphRequest): Promise<NewTextFonts> {
		return this.#call('check_paragraph_edit_cmd', { request });
	}

	moveTextRun(request: MoveTextRunRequest): Promise<DocInfo> {
		return this.#call('move_text_run_cmd', { request });
	}

	listImagePlacements(handle: number, pageIndex: number): Promise<ImagePlacement[]> {
		return this.#call('list_image_placements_cmd', { handle, pageIndex });
	}

	moveImage(request: MoveImageRequest): Promise<DocInfo> {
		return this.#call('move_image_cmd', { request });
	}

	listFormFields(handle: number): Promise<FormFieldInfo[]> {
		return this.#call('list_form_fields_cmd', { handle });
	}

	fillFormFields(request: FillFormRequest): Promise<DocInfo> {
		return this.#call('fill_form_fields_cmd', { request });
	}

	createFormField(request: CreateFormFieldRequest): Promise<DocInfo> {
		return this.#call('create_form_field_cmd', { request });
	}

	formFieldStyle(request: FormFieldStyleRequest): Promise<FieldStyleDto> {
		return this.#call('form_field_style_cmd', { request });
	}

	updateFormField(request: UpdateFormFieldRequest): Promise<DocInfo> {
		return this.#call('update_form_field_cmd', { request });
	}

	// Redaction and document-wide operations.

	redactPage(request: RedactPageRequest): Promise<RedactPageResult> {
		return this.#call('redact_page_cmd', { request });
	}

	scanForRedaction(request: ScanForRedactionRequest): Promise<RedactionScanResult> {
		return this.#call('scan_for_redaction_cmd', { request });
	}

	redactAreas(request: RedactAreasRequest): Promise<RedactAreasResult> {
		return this.#call('redact_areas_cmd', { request });
	}

	flattenDocument(request: FlattenDocumentRequest): Promise<FlattenResult> {
		return this.#call('flatten_document_cmd', { request });
	}

	removeMarkup(request: RemoveMarkupRequest): Promise<RemoveMarkupResult> {
		return this.#call('remove_markup_cmd', { request });
	}

	/** Asks where to write the protected copy (no name suggested); null when the user cancels. */
	async encryptDocument(handle: number, choices: EncryptChoices): Promise<EncryptResult | null> {
		const outputPath = await this.#save([PDF]);
		if (!outputPath) return null;
		return this.#writing('write', outputPath, () => this.#call('encrypt_document_cmd', { request: { handle, outputPath, ...choices } }));
	}

	numberPages(request: NumberPagesRequest): Promise<DocInfo> {
		return this.#call('number_pages_cmd', { request });
	}

	compressDocument(request: CompressDocumentRequest): Promise<CompressResult> {
		return this.#writing('write', request.outputPath, () => this.#call('compress_document_cmd', { request }));
	}

	imageSurvey(handle: number): Promise<ImageSurvey> {
		return this.#call('image_survey_cmd', { handle });
	}

	documentProperties(handle: number): Promise<DocumentProperties> {
		return this.#call('document_properties_cmd', { handle });
	}

	setDocumentProperties(request: SetDocumentPropertiesRequest): Promise<DocInfo> {
		return this.#call('set_document_properties_cmd', { request });
	}

	applyWatermark(request: ApplyWatermarkRequest): Promise<DocInfo> {
		return this.#call('apply_watermark_cmd', { request });
	}

	/** With a handle the open document, as it is now, takes the place of pathA; the password unlocks pathB. */
	compareDocuments(
		request: { pathA: string; pathB: string; pixelTargetWidth?: number },
		open: { handle?: number; password?: string | null } = {}
	): Promise<ComparisonResult> {
		return this.#call('compare_documents_cmd', { request: { pixelTargetWidth: 800, ...request }, ...open });
	}

	// OCR in the web view.

	ocrPageSizes(handle: number): Promise<EnginePageSize[]> {
		return this.#call('ocr_page_sizes_cmd', { handle });
	}

	addOcrTextLayer(request: AddOcrTextLayerRequest): Promise<DocInfo> {
		return this.#call('ocr_add_text_layer_cmd', { request });
	}

	/**
	 * Recognises every page in the web view, a page per worker up to the machine's cores, and
	 * writes all of them in one edit (undone in one step); nothing is sent unless every page was
	 * recognised. `onPage` hears how many pages are recognised of how many.
	 */
	/** Starts loading the web view's OCR engine ahead of a run (nothing is recognised). */
	prepareOcr(): void {
		void import('$lib/ocr/recognise').then((ocr) => ocr.prepareEngine(), () => undefined);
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
		const sizes = await this.ocrPageSizes(handle);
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
		return this.addOcrTextLayer({ handle, pages });
	}

	documentHasText(handle: number): Promise<boolean> {
		return this.#call('document_has_text_cmd', { handle });
	}

	documentTableCount(handle: number): Promise<number> {
		return this.#call('document_table_count_cmd', { handle });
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
		const reply = await this.#writing('write', outputPath, () => this.#call(cmd, { request }));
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
		const reply = await this.#writing('write', outputPath, () => this.#call(cmd, { request }));
		return { path: reply.path, cancelled: false, written: reply.path !== null };
	}

	exportDocx(handle: number, fileName: string, near?: string | null): Promise<ExportResult> {
		return this.#officeExport('export_docx_cmd', { name: translate('Word document'), extensions: ['docx'] }, handle, fileName, undefined, near);
	}

	exportXlsx(handle: number, fileName: string, sheetsBy: SheetsBy, near?: string | null): Promise<ExportResult> {
		return this.#officeExport('export_xlsx_cmd', { name: translate('Excel workbook'), extensions: ['xlsx'] }, handle, fileName, sheetsBy, near);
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
			const reply = await this.#writing('write', folder, () => this.#call('export_page_images_cmd', {
				request: { handle, folder, stem, options: { format, dpi } },
				onProgress: channel.toJSON()
			}));
			return { path: reply.folder, files: reply.files, cancelled: false, stopped: reply.stopped };
		} finally {
			channel.close();
		}
	}

	/** Stops the running page-images export after the page in hand, keeping or removing the
	 * images it wrote. */
	async stopPageImages(removeWritten: boolean): Promise<void> {
		await this.#call('cancel_page_images_cmd', { removeWritten });
	}

	async exportXfdf(handle: number, fileName?: string): Promise<XfdfExportResult | null> {
		const outputPath = await this.#save([{ name: 'XFDF', extensions: ['xfdf'] }], fileName);
		if (!outputPath) return null;
		const request: ExportXfdfRequest = { handle, outputPath };
		return this.#writing('write', outputPath, () => this.#call('export_xfdf_cmd', { request }));
	}

	async importXfdf(handle: number): Promise<XfdfImportResult | null> {
		const inputPath = firstPath(
			await shell.openDialog({ filters: [{ name: 'XFDF', extensions: ['xfdf', 'xml'] }] }, this.#deps.invoke)
		);
		if (!inputPath) return null;
		const request: ImportXfdfRequest = { handle, inputPath };
		return this.#call('import_xfdf_cmd', { request });
	}

	async pickImagePaths(): Promise<string[]> {
		return allPaths(await shell.openDialog({ multiple: true, filters: [PICTURES] }, this.#deps.invoke));
	}

	async createPdfFromImages(request: CreatePdfFromImagesRequest): Promise<DocInfo> {
		const info = await this.#writing('write', request.outputPath, () => this.#call('create_pdf_from_images_cmd', { request }));
		recents.recordRecent(this.#deps.storage(), request.outputPath, this.#deps.now());
		return info;
	}

	loadFlows(): Promise<string | null> {
		return this.#call('load_flows_cmd', {});
	}

	async saveFlows(json: string): Promise<void> {
		await this.#call('save_flows_cmd', { json });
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
		onProgress: (message: unknown) => void,
		signal?: AbortSignal
	): Promise<FlowRunSummary> {
		if (run.output.kind !== 'folder') throw new Error('the desktop writes a flow’s outputs into a folder');
		const channel = new shell.Channel<unknown>(onProgress);
		let cancelled = false;
		const onAbort = () => {
			if (cancelled) return;
			cancelled = true;
			this.#call('cancel_flow_cmd', {}).catch((e) => console.debug('cancel_flow_cmd failed:', e));
		};
		signal?.addEventListener('abort', onAbort, { once: true });
		try {
			return await this.#call('run_flow_cmd', {
				request: { flow: run.flow, inputs: run.inputs, outputDir: run.output.key, password: run.password },
				// The shell opens the channel named by this text and sends the progress on it.
				onProgress: channel.toJSON()
			});
		} finally {
			signal?.removeEventListener('abort', onAbort);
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
				const paths = Array.isArray(payload?.paths)
					? payload.paths.filter((p): p is string => typeof p === 'string')
					: [];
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
		return Promise.reject(
			new Error('printDocument: the desktop build has no print path yet — see Backend.canPrint')
		);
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
