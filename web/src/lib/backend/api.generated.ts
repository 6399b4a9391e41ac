// The back end's commands and the records they carry, as the command table and the record
// descriptions of app/ define them. Written by app/commands/tools/web_api.cpp; do not edit:
// `cmake --build build/dev --target web_api` writes it anew, and the tests fail while it is stale.

export interface AddAnnotationRequest {
	handle: number;
	pageIndex: number;
	rect: [number, number, number, number];
	color: [number, number, number];
	opacity: number;
	contents?: string | null;
	annotation: AnnotationInput;
	modified?: string | null;
}

export interface AddImageSignatureRequest {
	handle: number;
	pageIndex: number;
	rect: [number, number, number, number];
	width: number;
	height: number;
	rgbaBase64: string;
	contents?: string | null;
	modified?: string | null;
}

export interface AddOcrTextLayerRequest {
	handle: number;
	pages: OcrPageWords[];
}

export interface AddVectorSignatureRequest {
	handle: number;
	pageIndex: number;
	rect: [number, number, number, number];
	signature: VectorSignatureDto;
	color?: [number, number, number] | null;
	contents?: string | null;
	modified?: string | null;
}

export type AnnotationInput =
	| { kind: 'highlight'; quads: [number, number, number, number][] }
	| { kind: 'underline'; quads: [number, number, number, number][] }
	| { kind: 'strikeOut'; quads: [number, number, number, number][] }
	| { kind: 'freeText'; text: string; fontSize: number }
	| { kind: 'ink'; strokes: [number, number][][] }
	| { kind: 'square'; lineWidth: number; fill?: [number, number, number] | null }
	| { kind: 'circle'; lineWidth: number; fill?: [number, number, number] | null };

export interface AnnotationSummary {
	id: [number, number];
	subtype: string;
	rect: [number, number, number, number];
	contents: string | null;
	link?: LinkTarget | null;
}

export interface ApplyWatermarkRequest {
	handle: number;
	text: string;
	location: string;
	orientationDeg: number;
	opacity: number;
	textScale: number;
	density?: number;
	logoRgbaBase64?: string | null;
	logoWidth?: number | null;
	logoHeight?: number | null;
	pages?: number[] | null;
}

export interface CategoryCount {
	category: RedactionCategory;
	count: number;
}

export type CheckStyleDto =
	| 'check'
	| 'cross'
	| 'circle'
	| 'square';

export interface ChoiceOption {
	label: string | null;
	isSelected: boolean;
}

export interface CompareRequest {
	pathA: string;
	pathB: string;
	pixelTargetWidth?: number | null;
}

export interface ComparisonResult {
	pageCountA: number;
	pageCountB: number;
	textPages: TextPageChanges[];
	pixelPages: PixelPageDiff[];
}

export interface CompressDocumentRequest {
	handle: number;
	outputPath: string;
	preset?: CompressPreset;
}

export type CompressPreset =
	| 'lossless'
	| 'balanced'
	| 'smallest';

export interface CompressResult {
	beforeBytes: number;
	afterBytes: number;
	preset: CompressPreset;
	imagesReduced: number;
	imagesReencoded: number;
	reducedToDpi: number | null;
}

export interface CreateFormFieldRequest {
	handle: number;
	pageIndex: number;
	rect: [number, number, number, number];
	kind: NewFieldKindDto;
	name: string;
	style?: FieldStyleDto | null;
}

export interface CreatePdfFromImagesRequest {
	imagePaths: string[];
	outputPath: string;
	pageSize: ImagePageSize;
	margin?: number;
}

export interface DeleteAnnotationRequest {
	handle: number;
	pageIndex: number;
	annotationId: [number, number];
}

export interface DocInfo {
	handle: number;
	page_count: number;
	page_sizes: PageSizeDto[];
	can_undo: boolean;
	can_redo: boolean;
	is_dirty: boolean;
	file_path: string;
	repaired?: boolean | null;
}

export interface DocumentProperties {
	title: string;
	author: string;
	subject: string;
	keywords: string;
	creator: string | null;
	producer: string | null;
	created: string | null;
	modified: string | null;
	pageCount: number;
	fileSize: number;
	pdfVersion: string;
	encrypted: boolean;
	hasXmp: boolean;
}

export interface EditParagraphRequest {
	handle: number;
	pageIndex: number;
	paragraphIndex: number;
	newText: string;
}

export interface EditTextRunRequest {
	handle: number;
	pageIndex: number;
	runIndex: number;
	newText: string;
}

export interface EncryptDocumentRequest {
	handle: number;
	outputPath: string;
	userPassword: string;
	ownerPassword?: string;
	allowPrint?: boolean;
	allowModify?: boolean;
	allowCopy?: boolean;
	allowAnnotate?: boolean;
}

export interface EncryptResult {
	bytes: number;
}

export interface ExportDocumentRequest {
	handle: number;
	outputPath: string;
	sheetsBy?: SheetsBy | null;
}

export interface ExportMarkdownRequest {
	handle: number;
	outputPath: string;
	onConflict?: OnConflict;
}

export interface ExportPageImagesRequest {
	handle: number;
	folder: string;
	stem: string;
	options: PageImageOptions;
}

export interface ExportXfdfRequest {
	handle: number;
	outputPath: string;
}

export interface ExportedFile {
	path: string | null;
}

export interface ExtractRequest {
	handle: number;
	pageIndices: number[];
	outputPath: string;
}

export type FieldFontDto =
	| 'helvetica'
	| 'times'
	| 'courier';

export interface FieldStyleDto {
	font: FieldFontDto;
	fontSize: number;
	color: [number, number, number];
	checkStyle: CheckStyleDto;
}

export interface FillFormRequest {
	handle: number;
	values: Record<string, string>;
}

export interface FlattenDocumentRequest {
	handle: number;
	annotations: boolean;
	formFields: boolean;
}

export interface FlattenResult {
	document: DocInfo;
	flattened: number;
	skipped: number;
	popupsRemoved: number;
}

export interface Flow {
	name?: string;
	steps: FlowStep[];
	output?: OutputSettings;
}

export interface FlowFileResult {
	inputs: string[];
	ok: boolean;
	error: string | null;
	pendingMerge: boolean;
	outputName: string | null;
	outputKind: OutputKind;
	inputSize: number;
	outputSize: number;
	notes: FlowNote[];
	numberedPages: number;
	location: string | null;
}

export interface FlowIssue {
	step: number | null;
	code: FlowIssueCode;
}

export type FlowIssueCode =
	| 'empty'
	| 'afterExport'
	| 'afterProtect'
	| 'secondMerge'
	| 'nothingToFind'
	| 'emptyWatermark'
	| 'badRotation';

export interface FlowNote {
	step: number;
	detail: StepOutcome;
	text: string;
}

export interface FlowRunSummary {
	results: FlowFileResult[];
	cancelled: boolean;
	summaryLocation: string | null;
}

export type FlowStep =
	| { op: 'rotate'; pages?: PageSelection; degrees: number }
	| { op: 'compress'; level?: CompressPreset }
	| { op: 'redact'; categories?: RedactionCategory[]; terms?: string[]; matchCase?: boolean; wholeWord?: boolean; fill?: RedactFill }
	| { op: 'numberPages'; prefix?: string; suffix?: string; startAt?: number; digits?: number; anchor?: string; font?: string; fontSize?: number; margin?: number; continueAcrossFiles?: boolean }
	| { op: 'setProperties'; title?: string | null; author?: string | null; subject?: string | null; keywords?: string | null }
	| { op: 'flatten'; annotations?: boolean; formFields?: boolean }
	| { op: 'removeMarkup' }
	| { op: 'watermark'; text: string; location?: string; orientationDeg?: number; opacity?: number; textScale?: number; density?: number }
	| { op: 'protect' }
	| { op: 'merge' }
	| { op: 'exportMarkdown' }
	| { op: 'exportText' };

export interface FormFieldInfo {
	pageIndex: number;
	name: string;
	kind: FormFieldKind;
	rect: [number, number, number, number];
	value: string | null;
	isChecked: boolean | null;
	isReadOnly: boolean;
	options: ChoiceOption[];
}

export type FormFieldKind =
	| 'text'
	| 'checkbox'
	| 'radioButton'
	| 'comboBox'
	| 'listBox'
	| 'pushButton'
	| 'signature'
	| 'unknown';

export interface FormFieldStyleRequest {
	handle: number;
	pageIndex: number;
	name: string;
	rect?: [number, number, number, number] | null;
}

export type ImagePageSize =
	| 'image'
	| 'a4'
	| 'letter';

export interface ImagePlacement {
	index: number;
	rect: [number, number, number, number];
}

export interface ImageSurvey {
	images: number;
	adjustable: number;
	maxDpi: number | null;
	suggested: CompressPreset;
}

export interface ImportXfdfRequest {
	handle: number;
	inputPath: string;
}

export type LinkTarget =
	| { kind: 'uri'; uri: string }
	| { kind: 'page'; pageIndex: number };

export interface MergeRequest {
	openHandle?: number | null;
	sourcePaths: string[];
	outputPath: string;
}

export interface MoveImageRequest {
	handle: number;
	pageIndex: number;
	placementIndex: number;
	dx: number;
	dy: number;
}

export interface MoveTextRunRequest {
	handle: number;
	pageIndex: number;
	runIndex: number;
	dx: number;
	dy: number;
}

export type NewFieldKindDto =
	| 'text'
	| 'checkbox';

export interface NewTextFonts {
	fallbackFonts: string[];
	fallbackCharacters: string;
}

export interface NumberPagesRequest {
	handle: number;
	prefix: string;
	suffix: string;
	startAt: number;
	digits: number;
	anchor: string;
	font: string;
	fontSize: number;
	color: [number, number, number];
	opacity: number;
	margin: number;
	pages?: number[] | null;
}

export interface OcrCharDto {
	text: string;
	left: number;
	width: number;
}

export interface OcrDocumentRequest {
	handle: number;
	dpi?: number | null;
	lang?: string | null;
}

export interface OcrPageWords {
	page_index: number;
	page_width_pt: number;
	page_height_pt: number;
	image_width_px: number;
	image_height_px: number;
	words: OcrWordDto[];
}

export interface OcrWordDto {
	text: string;
	left: number;
	top: number;
	width: number;
	height: number;
	confidence: number;
	chars?: OcrCharDto[];
}

export type OnConflict =
	| 'keepBoth'
	| 'overwrite';

export interface OutlineEntry {
	title: string;
	pageIndex: number | null;
	depth: number;
	hasChildren: boolean;
}

export interface OutlineTypedSignatureRequest {
	fontBase64: string;
	text: string;
}

export type OutputKind =
	| 'pdf'
	| 'markdown'
	| 'text';

export interface OutputSettings {
	pattern?: string;
	onConflict?: OnConflict;
}

export type PageImageFormat =
	| 'png'
	| 'jpeg';

export interface PageImageOptions {
	format: PageImageFormat;
	dpi: number;
}

export interface PageImagesResult {
	folder: string;
	files: number;
	stopped: boolean;
}

export type PageSelection =
	| 'all'
	| 'odd'
	| 'even';

export interface PageSize {
	width: number;
	height: number;
}

export interface PageSizeDto {
	width: number;
	height: number;
	rotation: number;
	box: [number, number, number, number];
}

export interface ParagraphInfo {
	index: number;
	text: string;
	pieces: ParagraphPiece[];
	runIndices: number[];
	rect: [number, number, number, number];
	left: number;
	firstLeft: number;
	firstBaseline: number;
	leading: number;
	width: number;
	lineCount: number;
	fontSize: number;
}

export interface ParagraphPiece {
	text: string;
	runIndex: number;
}

export interface PixelPageDiff {
	pageIndex: number;
	differingPixels: number;
	totalPixels: number;
	bbox: [number, number, number, number] | null;
}

export interface RedactArea {
	pageIndex: number;
	rect: [number, number, number, number];
}

export interface RedactAreasRequest {
	handle: number;
	areas: RedactArea[];
	color?: [number, number, number] | null;
}

export interface RedactAreasResult {
	document: DocInfo;
	redacted: number;
	stillReadable: RedactArea[];
	changedOutside: number[];
	removedWhole: RemovedWhole[];
}

export type RedactFill =
	| 'white'
	| 'black';

export interface RedactPageRequest {
	handle: number;
	pageIndex: number;
	rect: [number, number, number, number];
	color?: [number, number, number] | null;
}

export interface RedactPageResult {
	handle: number;
	page_count: number;
	page_sizes: PageSizeDto[];
	can_undo: boolean;
	can_redo: boolean;
	is_dirty: boolean;
	file_path: string;
	repaired?: boolean | null;
	stillReadable: RedactArea[];
	changedOutside: number[];
}

export interface RedactionCandidate {
	category: RedactionCategory;
	pageIndex: number;
	charStart: number;
	charEnd: number;
	quads: [number, number, number, number][];
	contextBefore: string;
	contextMatch: string;
	contextAfter: string;
}

export type RedactionCategory =
	| 'email'
	| 'phone'
	| 'ssn'
	| 'card'
	| 'iban'
	| 'term';

export interface RedactionScanResult {
	candidates: RedactionCandidate[];
	pageCount: number;
	pagesWithoutText: number[];
	truncated: boolean;
}

export interface RemoveMarkupRequest {
	handle: number;
}

export interface RemoveMarkupResult {
	document: DocInfo;
	annotations: number;
	layers: number;
}

export interface RemovedWhole {
	pageIndex: number;
	kind: WholeRemoval;
}

export interface RunFlowRequest {
	flow: Flow;
	inputs: string[];
	outputDir: string;
	password?: string | null;
}

export interface ScanForRedactionRequest {
	handle: number;
	categories: RedactionCategory[];
	terms?: string[];
	matchCase?: boolean;
	wholeWord?: boolean;
}

export interface SearchHit {
	pageIndex: number;
	charStart: number;
	charEnd: number;
	quads: [number, number, number, number][];
	contextBefore: string;
	contextMatch: string;
	contextAfter: string;
}

export interface SearchRequest {
	handle: number;
	query: string;
	matchCase: boolean;
	wholeWord: boolean;
}

export interface SearchResult {
	hits: SearchHit[];
	truncated: boolean;
}

export interface SetDocumentPropertiesRequest {
	handle: number;
	title?: string;
	author?: string;
	subject?: string;
	keywords?: string;
}

export type SheetsBy =
	| 'tables'
	| 'pages';

export interface SignatureInfo {
	subFilter: string | null;
	reason: string | null;
	name: string | null;
	signingTime: string | null;
	byteRangeIsStructurallySound: boolean;
	isVerified: boolean;
}

export type SplitMode =
	| { kind: 'everyN'; n: number }
	| { kind: 'ranges'; spec: string }
	| { kind: 'atPages'; starts: number[] };

export interface SplitRequest {
	handle: number;
	mode: SplitMode;
	outputDir: string;
}

export interface SplitResult {
	files: string[];
}

export type StepOutcome =
	| { kind: 'rotated'; pages: number; degrees: number }
	| { kind: 'compressed'; before: number; after: number; imagesReduced: number; dpi: number | null }
	| { kind: 'redacted'; total: number; byCategory: CategoryCount[]; pages: number[] }
	| { kind: 'nothingToRedact' }
	| { kind: 'pagesWithoutText'; pages: number[] }
	| { kind: 'numbered'; pages: number; first: string; last: string }
	| { kind: 'propertiesSet'; fields: string[] }
	| { kind: 'flattened'; flattened: number; skipped: number }
	| { kind: 'markupRemoved'; annotations: number; layers: number }
	| { kind: 'watermarked'; pages: number }
	| { kind: 'protected' }
	| { kind: 'merged'; files: number; pages: number; leftOut: number }
	| { kind: 'exported'; format: OutputKind; characters: number }
	| { kind: 'changedOutside'; pages: number[] }
	| { kind: 'removedWhole'; kinds: WholeRemoval[]; pages: number[] };

export interface TextChange {
	removed: TextRect[];
	added: TextRect[];
}

export interface TextExportResult {
	path: string;
	characters: number;
}

export interface TextPageChanges {
	pageIndex: number;
	added: string[];
	removed: string[];
	changes: TextChange[];
}

export interface TextRect {
	text: string;
	rect: [number, number, number, number];
}

export interface TextRunInfo {
	index: number;
	text: string;
	rect: [number, number, number, number];
	fontSize: number;
	isEditable: boolean;
	fontFamily: string;
	bold: boolean;
	italic: boolean;
	serif: boolean;
	monospace: boolean;
	color: [number, number, number] | null;
	baseline: number;
	drawnSize: number;
}

export interface TextSelection {
	quads: [number, number, number, number][];
	text: string;
}

export interface TextSelectionQuadsRequest {
	handle: number;
	pageIndex: number;
	x0: number;
	y0: number;
	x1: number;
	y1: number;
}

export interface UpdateFormFieldRequest {
	handle: number;
	pageIndex: number;
	name: string;
	rect?: [number, number, number, number] | null;
	newRect?: [number, number, number, number] | null;
	font?: FieldFontDto | null;
	fontSize?: number | null;
	color?: [number, number, number] | null;
	checkStyle?: CheckStyleDto | null;
}

export interface VectorSignatureDto {
	path: string;
	aspect: number;
}

export type WholeRemoval =
	| 'image'
	| 'text'
	| 'form'
	| 'softMask'
	| 'imageSamples';

export interface XfdfExportResult {
	path: string;
	exported: number;
}

export interface XfdfImportResult {
	document: DocInfo;
	imported: number;
	skipped: number;
	outOfRange: number;
}

/** Every command of this build, sorted by name. */
export const COMMANDS = [
	'add_annotation_cmd',
	'add_image_signature_cmd',
	'add_vector_signature_cmd',
	'apply_watermark_cmd',
	'cancel_flow_cmd',
	'cancel_page_images_cmd',
	'check_flow_cmd',
	'check_paragraph_edit_cmd',
	'check_text_run_edit_cmd',
	'close_document',
	'close_window',
	'close_window_by_label',
	'compare_documents_cmd',
	'compress_document_cmd',
	'create_form_field_cmd',
	'create_pdf_from_images_cmd',
	'crop_pages_cmd',
	'delete_annotation_cmd',
	'delete_page_cmd',
	'delete_pages_cmd',
	'document_has_text_cmd',
	'document_outline_cmd',
	'document_properties_cmd',
	'document_table_count_cmd',
	'duplicate_pages_cmd',
	'edit_paragraph_cmd',
	'edit_text_run_cmd',
	'encrypt_document_cmd',
	'export_docx_cmd',
	'export_markdown_cmd',
	'export_page_images_cmd',
	'export_text_cmd',
	'export_xfdf_cmd',
	'export_xlsx_cmd',
	'extract_pages_cmd',
	'fill_form_fields_cmd',
	'flatten_document_cmd',
	'form_field_style_cmd',
	'image_survey_cmd',
	'import_xfdf_cmd',
	'insert_blank_page_cmd',
	'list_annotations_cmd',
	'list_form_fields_cmd',
	'list_image_placements_cmd',
	'list_page_annotations',
	'list_paragraphs_cmd',
	'list_signatures_cmd',
	'list_text_runs_cmd',
	'load_flows_cmd',
	'merge_documents_cmd',
	'move_image_cmd',
	'move_page_cmd',
	'move_text_run_cmd',
	'number_pages_cmd',
	'ocr_add_text_layer_cmd',
	'ocr_document_cmd',
	'ocr_page_sizes_cmd',
	'open_document',
	'outline_typed_signature_cmd',
	'plan_split_cmd',
	'redact_areas_cmd',
	'redact_page_cmd',
	'redo_cmd',
	'remove_markup_cmd',
	'reorder_pages_cmd',
	'rotate_page_cmd',
	'rotate_pages_cmd',
	'run_flow_cmd',
	'save_document',
	'save_document_as',
	'save_flows_cmd',
	'scan_for_redaction_cmd',
	'search_document_cmd',
	'select_text_cmd',
	'set_crop_box_cmd',
	'set_document_properties_cmd',
	'split_document_cmd',
	'text_selection_quads_cmd',
	'undo_cmd',
	'update_form_field_cmd'
] as const;

export type CommandName = (typeof COMMANDS)[number];

/** The named arguments of each command. */
export interface CommandArgs {
	add_annotation_cmd: { request: AddAnnotationRequest };
	add_image_signature_cmd: { request: AddImageSignatureRequest };
	add_vector_signature_cmd: { request: AddVectorSignatureRequest };
	apply_watermark_cmd: { request: ApplyWatermarkRequest };
	cancel_flow_cmd: Record<string, never>;
	cancel_page_images_cmd: { removeWritten: boolean };
	check_flow_cmd: { flow: Flow };
	check_paragraph_edit_cmd: { request: EditParagraphRequest };
	check_text_run_edit_cmd: { request: EditTextRunRequest };
	close_document: { handle: number };
	close_window: Record<string, never>;
	close_window_by_label: { label: string };
	compare_documents_cmd: { request: CompareRequest; handle?: number | null; password?: string | null };
	compress_document_cmd: { request: CompressDocumentRequest };
	create_form_field_cmd: { request: CreateFormFieldRequest };
	create_pdf_from_images_cmd: { request: CreatePdfFromImagesRequest };
	crop_pages_cmd: { handle: number; pageIndices: number[]; rect: [number, number, number, number] };
	delete_annotation_cmd: { request: DeleteAnnotationRequest };
	delete_page_cmd: { handle: number; pageIndex: number };
	delete_pages_cmd: { handle: number; pageIndices: number[] };
	document_has_text_cmd: { handle: number };
	document_outline_cmd: { handle: number };
	document_properties_cmd: { handle: number };
	document_table_count_cmd: { handle: number };
	duplicate_pages_cmd: { handle: number; pageIndices: number[] };
	edit_paragraph_cmd: { request: EditParagraphRequest };
	edit_text_run_cmd: { request: EditTextRunRequest };
	encrypt_document_cmd: { request: EncryptDocumentRequest };
	export_docx_cmd: { request: ExportDocumentRequest };
	export_markdown_cmd: { request: ExportMarkdownRequest };
	export_page_images_cmd: { request: ExportPageImagesRequest; onProgress?: string | null };
	export_text_cmd: { request: ExportMarkdownRequest };
	export_xfdf_cmd: { request: ExportXfdfRequest };
	export_xlsx_cmd: { request: ExportDocumentRequest };
	extract_pages_cmd: { request: ExtractRequest };
	fill_form_fields_cmd: { request: FillFormRequest };
	flatten_document_cmd: { request: FlattenDocumentRequest };
	form_field_style_cmd: { request: FormFieldStyleRequest };
	image_survey_cmd: { handle: number };
	import_xfdf_cmd: { request: ImportXfdfRequest };
	insert_blank_page_cmd: { handle: number; pageIndex: number; after: boolean };
	list_annotations_cmd: { handle: number; firstPage: number; pageCount: number };
	list_form_fields_cmd: { handle: number };
	list_image_placements_cmd: { handle: number; pageIndex: number };
	list_page_annotations: { handle: number; pageIndex: number };
	list_paragraphs_cmd: { handle: number; pageIndex: number };
	list_signatures_cmd: { handle: number };
	list_text_runs_cmd: { handle: number; pageIndex: number };
	load_flows_cmd: Record<string, never>;
	merge_documents_cmd: { request: MergeRequest };
	move_image_cmd: { request: MoveImageRequest };
	move_page_cmd: { handle: number; pageIndex: number; direction: 'Up' | 'Down' };
	move_text_run_cmd: { request: MoveTextRunRequest };
	number_pages_cmd: { request: NumberPagesRequest };
	ocr_add_text_layer_cmd: { request: AddOcrTextLayerRequest };
	ocr_document_cmd: { request: OcrDocumentRequest };
	ocr_page_sizes_cmd: { handle: number };
	open_document: { path: string; password?: string | null };
	outline_typed_signature_cmd: { request: OutlineTypedSignatureRequest };
	plan_split_cmd: { pageCount: number; mode: SplitMode };
	redact_areas_cmd: { request: RedactAreasRequest };
	redact_page_cmd: { request: RedactPageRequest };
	redo_cmd: { handle: number };
	remove_markup_cmd: { request: RemoveMarkupRequest };
	reorder_pages_cmd: { handle: number; newOrder: number[] };
	rotate_page_cmd: { handle: number; pageIndex: number; deltaDegrees: number };
	rotate_pages_cmd: { handle: number; pageIndices: number[]; deltaDegrees: number };
	run_flow_cmd: { request: RunFlowRequest; onProgress: string };
	save_document: { handle: number };
	save_document_as: { handle: number; path: string };
	save_flows_cmd: { json: string };
	scan_for_redaction_cmd: { request: ScanForRedactionRequest };
	search_document_cmd: { request: SearchRequest };
	select_text_cmd: { request: TextSelectionQuadsRequest };
	set_crop_box_cmd: { handle: number; pageIndex: number; rect: [number, number, number, number] };
	set_document_properties_cmd: { request: SetDocumentPropertiesRequest };
	split_document_cmd: { request: SplitRequest };
	text_selection_quads_cmd: { request: TextSelectionQuadsRequest };
	undo_cmd: { handle: number };
	update_form_field_cmd: { request: UpdateFormFieldRequest };
}

/** The reply of each command. */
export interface CommandReplies {
	add_annotation_cmd: DocInfo;
	add_image_signature_cmd: DocInfo;
	add_vector_signature_cmd: DocInfo;
	apply_watermark_cmd: DocInfo;
	cancel_flow_cmd: null;
	cancel_page_images_cmd: null;
	check_flow_cmd: FlowIssue[];
	check_paragraph_edit_cmd: NewTextFonts;
	check_text_run_edit_cmd: NewTextFonts;
	close_document: null;
	close_window: null;
	close_window_by_label: null;
	compare_documents_cmd: ComparisonResult;
	compress_document_cmd: CompressResult;
	create_form_field_cmd: DocInfo;
	create_pdf_from_images_cmd: DocInfo;
	crop_pages_cmd: DocInfo;
	delete_annotation_cmd: DocInfo;
	delete_page_cmd: DocInfo;
	delete_pages_cmd: DocInfo;
	document_has_text_cmd: boolean;
	document_outline_cmd: OutlineEntry[];
	document_properties_cmd: DocumentProperties;
	document_table_count_cmd: number;
	duplicate_pages_cmd: DocInfo;
	edit_paragraph_cmd: DocInfo;
	edit_text_run_cmd: DocInfo;
	encrypt_document_cmd: EncryptResult;
	export_docx_cmd: ExportedFile;
	export_markdown_cmd: TextExportResult;
	export_page_images_cmd: PageImagesResult;
	export_text_cmd: TextExportResult;
	export_xfdf_cmd: XfdfExportResult;
	export_xlsx_cmd: ExportedFile;
	extract_pages_cmd: DocInfo;
	fill_form_fields_cmd: DocInfo;
	flatten_document_cmd: FlattenResult;
	form_field_style_cmd: FieldStyleDto;
	image_survey_cmd: ImageSurvey;
	import_xfdf_cmd: XfdfImportResult;
	insert_blank_page_cmd: DocInfo;
	list_annotations_cmd: AnnotationSummary[][];
	list_form_fields_cmd: FormFieldInfo[];
	list_image_placements_cmd: ImagePlacement[];
	list_page_annotations: AnnotationSummary[];
	list_paragraphs_cmd: ParagraphInfo[];
	list_signatures_cmd: SignatureInfo[];
	list_text_runs_cmd: TextRunInfo[];
	load_flows_cmd: string | null;
	merge_documents_cmd: DocInfo;
	move_image_cmd: DocInfo;
	move_page_cmd: DocInfo;
	move_text_run_cmd: DocInfo;
	number_pages_cmd: DocInfo;
	ocr_add_text_layer_cmd: DocInfo;
	ocr_document_cmd: DocInfo;
	ocr_page_sizes_cmd: PageSize[];
	open_document: DocInfo;
	outline_typed_signature_cmd: VectorSignatureDto;
	plan_split_cmd: number[][];
	redact_areas_cmd: RedactAreasResult;
	redact_page_cmd: RedactPageResult;
	redo_cmd: DocInfo;
	remove_markup_cmd: RemoveMarkupResult;
	reorder_pages_cmd: DocInfo;
	rotate_page_cmd: DocInfo;
	rotate_pages_cmd: DocInfo;
	run_flow_cmd: FlowRunSummary;
	save_document: DocInfo;
	save_document_as: DocInfo;
	save_flows_cmd: null;
	scan_for_redaction_cmd: RedactionScanResult;
	search_document_cmd: SearchResult;
	select_text_cmd: TextSelection;
	set_crop_box_cmd: DocInfo;
	set_document_properties_cmd: DocInfo;
	split_document_cmd: SplitResult;
	text_selection_quads_cmd: [number, number, number, number][];
	undo_cmd: DocInfo;
	update_form_field_cmd: DocInfo;
}

/** How a call reaches the back end: the command's name and its named arguments; rejected with a
 * CommandError. */
export type Invoke = <T>(cmd: string, args: Record<string, unknown>) => Promise<T>;

/** A call of one command, its arguments and its reply as the command table declares them. */
export type Call = <C extends CommandName>(cmd: C, args: CommandArgs[C]) => Promise<CommandReplies[C]>;

/** The typed call of every command over one invoke. */
export function typedCall(invoke: Invoke): Call {
	return <C extends CommandName>(cmd: C, args: CommandArgs[C]) => invoke<CommandReplies[C]>(cmd, args);
}

/** Why a text edit was refused. */
export type TextEditReason =
	| 'missingCharacters'
	| 'lineTooLong'
	| 'noRoomBelow'
	| 'runMoved'
	| 'unknownWidths';

/** The value a command's call is rejected with: the page tells errors apart by its kind. */
export type CommandError =
	| { Engine: string }
	| { Doc: string }
	| { Annot: string }
	| { Ocr: string }
	| { UnknownHandle: number }
	| { Io: string }
	| 'PasswordRequired'
	| { WrongPassword: string }
	| { TextEdit: { reason: TextEditReason; text: string; characters: string } };

/** Every kind of CommandError. */
export const COMMAND_ERROR_KINDS = [
	'Engine',
	'Doc',
	'Annot',
	'Ocr',
	'UnknownHandle',
	'Io',
	'PasswordRequired',
	'WrongPassword',
	'TextEdit'
] as const;

export type CommandErrorKind = (typeof COMMAND_ERROR_KINDS)[number];

/** Each flow step kind under its op: the step with every key at its default (what a saved step that
 * leaves a key out holds), the step the page adds, and whether its output ends the flow (nothing may
 * follow it). Written from the back end's step table. */
export const FLOW_STEP_KINDS: {
	readonly [O in FlowStep['op']]: { readonly defaults: Extract<FlowStep, { op: O }>; readonly added: Extract<FlowStep, { op: O }>; readonly endsFlow: boolean };
} = {
	rotate: { defaults: {"op":"rotate","pages":"all","degrees":0}, added: {"op":"rotate","pages":"all","degrees":90}, endsFlow: false },
	compress: { defaults: {"op":"compress","level":"lossless"}, added: {"op":"compress","level":"balanced"}, endsFlow: false },
	redact: { defaults: {"op":"redact","categories":[],"terms":[],"matchCase":false,"wholeWord":false,"fill":"white"}, added: {"op":"redact","categories":["email","phone"],"terms":[],"matchCase":false,"wholeWord":false,"fill":"white"}, endsFlow: false },
	numberPages: { defaults: {"op":"numberPages","prefix":"","suffix":"","startAt":1,"digits":0,"anchor":"bottomCenter","font":"helvetica","fontSize":10.0,"margin":36.0,"continueAcrossFiles":false}, added: {"op":"numberPages","prefix":"","suffix":"","startAt":1,"digits":0,"anchor":"bottomCenter","font":"helvetica","fontSize":10.0,"margin":36.0,"continueAcrossFiles":false}, endsFlow: false },
	setProperties: { defaults: {"op":"setProperties","title":null,"author":null,"subject":null,"keywords":null}, added: {"op":"setProperties","title":null,"author":null,"subject":null,"keywords":null}, endsFlow: false },
	flatten: { defaults: {"op":"flatten","annotations":true,"formFields":true}, added: {"op":"flatten","annotations":true,"formFields":true}, endsFlow: false },
	removeMarkup: { defaults: {"op":"removeMarkup"}, added: {"op":"removeMarkup"}, endsFlow: false },
	watermark: { defaults: {"op":"watermark","text":"","location":"full","orientationDeg":45,"opacity":0.25,"textScale":1.0,"density":1.0}, added: {"op":"watermark","text":"CONFIDENTIAL","location":"full","orientationDeg":45,"opacity":0.25,"textScale":1.0,"density":1.0}, endsFlow: false },
	protect: { defaults: {"op":"protect"}, added: {"op":"protect"}, endsFlow: true },
	merge: { defaults: {"op":"merge"}, added: {"op":"merge"}, endsFlow: false },
	exportMarkdown: { defaults: {"op":"exportMarkdown"}, added: {"op":"exportMarkdown"}, endsFlow: true },
	exportText: { defaults: {"op":"exportText"}, added: {"op":"exportText"}, endsFlow: true },
};

/** The output settings of a new flow. */
export const FLOW_OUTPUT_DEFAULTS: Required<OutputSettings> = {"pattern":"{name}-processed.pdf","onConflict":"keepBoth"};
