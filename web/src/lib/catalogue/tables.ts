// The fixed tables of modes, tools and actions.

export type ModeId = 'read' | 'annotate' | 'edit';

export interface Mode {
	id: ModeId;
	label: string;
	icon: string;
	hint: string;
}

export const MODES: readonly Mode[] = [
	{ id: 'read', label: 'Read', icon: 'book-open', hint: 'Read — view, search, select and copy text' },
	{ id: 'annotate', label: 'Annotate', icon: 'highlighter', hint: 'Annotate — highlight, comment, draw and sign' },
	{ id: 'edit', label: 'Edit', icon: 'pencil', hint: 'Edit — change text and images, redact, add form fields' }
];

export const MODE_IDS: readonly ModeId[] = MODES.map((m) => m.id);

export type GroupId = 'view' | 'edit' | 'annotate' | 'forms' | 'protect' | 'convert';

export const GROUPS: readonly { id: GroupId; label: string }[] = [
	{ id: 'view', label: 'View & organise' },
	{ id: 'edit', label: 'Edit' },
	{ id: 'annotate', label: 'Annotate' },
	{ id: 'forms', label: 'Forms & sign' },
	{ id: 'protect', label: 'Protect' },
	{ id: 'convert', label: 'Convert & export' }
];

/** The tools with a button in the rail and the catalogue. */
export type ToolId =
	| 'select'
	| 'erase'
	| 'highlight'
	| 'underline'
	| 'strikeOut'
	| 'note'
	| 'ink'
	| 'rectangle'
	| 'ellipse'
	| 'signature'
	| 'editText'
	| 'moveText'
	| 'moveImage'
	| 'redact'
	| 'addTextField'
	| 'addCheckbox';

/** Every tool that takes gestures on the page: the buttons' tools and the pages panel's crop. */
export type PageToolId = ToolId | 'crop';

export type PanelId = 'comments' | 'find' | 'outline' | 'pages' | 'forms' | 'signatures' | 'findRedact';

export type ActionId =
	| 'compare'
	| 'properties'
	| 'numbering'
	| 'watermark'
	| 'ocr'
	| 'flatten'
	| 'removeMarkup'
	| 'markdown'
	| 'text'
	| 'saveAs'
	| 'print'
	| 'compress'
	| 'password'
	| 'word'
	| 'excel'
	| 'pageImages'
	| 'flows'
	| 'imagesToPdf'
	| 'merge'
	| 'fillSign';

/** Every entry of the catalogue: a tool, a panel or an action. */
export type EntryId = ToolId | PanelId | ActionId;

/** What a box dragged with the tool makes (rectangles on the page as shown, in points). */
export type BoxMake =
	| { kind: 'redact' }
	| { kind: 'crop' }
	/** A click without a drag places a box of the usual size centred there. */
	| { kind: 'placeSignature' }
	/** A click without a drag places a field of `clickSize` (width, height) below and right of it. */
	| { kind: 'createField'; fieldKind: 'text' | 'checkbox'; clickSize: readonly [number, number] }
	| { kind: 'shape'; shape: 'square' | 'circle' };

/** How the tool follows the pointer on a page. */
export type ToolGesture =
	/** A click picks what is under it, a drag selects text; a link under the pointer shows. */
	| { kind: 'select' }
	/** A click (a touch that barely moved); `keepsFocus`: the press leaves the focus where it is. */
	| { kind: 'tap'; keepsFocus: boolean }
	/** A freehand line. */
	| { kind: 'ink' }
	/** A drag from a point to where the content goes; Shift keeps it to one axis. */
	| { kind: 'move' }
	/** A dragged box at least 2 points each way. */
	| { kind: 'box'; makes: BoxMake }
	/** A drag of more than 3 points: a mark over the text in its box. */
	| { kind: 'markup'; markup: 'highlight' | 'underline' | 'strikeOut' };

/** What the page shows while the tool's drag goes on. */
export type ToolPreview =
	| { kind: 'none' }
	/** The dragged box; `look` names its style (PageSurface's `.drag.<look>`), plain without one. */
	| { kind: 'box'; look?: 'redact' | 'rectangle' | 'ellipse' | 'signature' | 'highlight' }
	/** The line the mark draws, `at` its share of the way down the box. */
	| { kind: 'line'; at: number }
	/** Everything outside the box darkened. */
	| { kind: 'shade' }
	/** An arrow from the start to the pointer, with the offset. */
	| { kind: 'arrow' };

/** A tool's behaviour on the page and beside it in the rail. */
export interface PageToolRow {
	gesture: ToolGesture;
	cursor: 'text' | 'crosshair';
	preview: ToolPreview;
	/** The colours the rail offers for it, or none. */
	palette: 'markup' | 'ink' | null;
	/** The rail offers the redaction box's fill. */
	boxFill: boolean;
}

export interface ToolEntry extends PageToolRow {
	kind: 'tool';
	id: ToolId;
	label: string;
	icon: string;
	modes: readonly ModeId[];
	group: GroupId;
	railGroup: string;
	keywords?: string;
}

function row(
	gesture: ToolGesture,
	preview: ToolPreview,
	palette: PageToolRow['palette'] = 'markup',
	cursor: PageToolRow['cursor'] = 'crosshair'
): PageToolRow {
	return { gesture, cursor, preview, palette, boxFill: false };
}

const TAP = (keepsFocus: boolean): PageToolRow => row({ kind: 'tap', keepsFocus }, { kind: 'none' });
const MOVE: PageToolRow = row({ kind: 'move' }, { kind: 'arrow' });
const FIELD = (fieldKind: 'text' | 'checkbox', clickSize: readonly [number, number]): PageToolRow =>
	row({ kind: 'box', makes: { kind: 'createField', fieldKind, clickSize } }, { kind: 'box' }, null);

/** How each page tool behaves on the page; a tool's button row carries its line. */
const PAGE_ROWS: Readonly<Record<PageToolId, PageToolRow>> = {
	select: row({ kind: 'select' }, { kind: 'box' }, 'markup', 'text'),
	erase: TAP(false),
	highlight: row({ kind: 'markup', markup: 'highlight' }, { kind: 'box', look: 'highlight' }),
	// Underline and strike-out preview as the line they draw: 92 % down the box, or its middle.
	underline: row({ kind: 'markup', markup: 'underline' }, { kind: 'line', at: 0.92 }),
	strikeOut: row({ kind: 'markup', markup: 'strikeOut' }, { kind: 'line', at: 0.5 }),
	note: TAP(true),
	ink: row({ kind: 'ink' }, { kind: 'none' }),
	rectangle: row({ kind: 'box', makes: { kind: 'shape', shape: 'square' } }, { kind: 'box', look: 'rectangle' }),
	ellipse: row({ kind: 'box', makes: { kind: 'shape', shape: 'circle' } }, { kind: 'box', look: 'ellipse' }),
	signature: row({ kind: 'box', makes: { kind: 'placeSignature' } }, { kind: 'box', look: 'signature' }, 'ink'),
	editText: TAP(true),
	moveText: MOVE,
	moveImage: MOVE,
	redact: { ...row({ kind: 'box', makes: { kind: 'redact' } }, { kind: 'box', look: 'redact' }, null), boxFill: true },
	addTextField: FIELD('text', [160, 22]),
	addCheckbox: FIELD('checkbox', [14, 14]),
	// The pages panel's crop, a tool without a button of its own.
	crop: row({ kind: 'box', makes: { kind: 'crop' } }, { kind: 'shade' }, null)
};

function tool(railGroup: string, id: ToolId, label: string, icon: string, modes: ModeId[], group: GroupId, keywords?: string): ToolEntry {
	return { kind: 'tool', id, label, icon, modes, group, railGroup, keywords, ...PAGE_ROWS[id] };
}

export const RAIL_GROUPS = ['Select', 'Mark up', 'Draw', 'Fill & sign', 'Edit content', 'Form fields'] as const;

export const TOOLS: readonly ToolEntry[] = [
	tool('Select', 'select', 'Select', 'mouse-pointer-2', ['annotate', 'edit'], 'view', 'pointer copy delete'),
	tool('Select', 'erase', 'Erase', 'eraser', ['annotate'], 'annotate'),
	tool('Mark up', 'highlight', 'Highlight', 'highlighter', ['annotate'], 'annotate'),
	tool('Mark up', 'underline', 'Underline', 'underline', ['annotate'], 'annotate'),
	tool('Mark up', 'strikeOut', 'Strikeout', 'strikethrough', ['annotate'], 'annotate', 'strikethrough cross out'),
	tool('Mark up', 'note', 'Note', 'message-square', ['annotate'], 'annotate', 'comment sticky'),
	tool('Draw', 'ink', 'Draw', 'pen-line', ['annotate'], 'annotate', 'ink pen freehand'),
	tool('Draw', 'rectangle', 'Rectangle', 'square', ['annotate'], 'annotate', 'box shape'),
	tool('Draw', 'ellipse', 'Ellipse', 'circle', ['annotate'], 'annotate', 'circle shape'),
	tool('Fill & sign', 'signature', 'Signature', 'signature', ['annotate'], 'forms', 'sign'),
	tool('Edit content', 'editText', 'Edit text', 'type', ['edit'], 'edit', 'change words typo'),
	tool('Edit content', 'moveText', 'Move text', 'move', ['edit'], 'edit'),
	tool('Edit content', 'moveImage', 'Move image', 'image', ['edit'], 'edit', 'picture'),
	tool('Edit content', 'redact', 'Redact', 'square-dashed', ['edit'], 'protect', 'remove black out'),
	tool('Form fields', 'addTextField', 'Add text field', 'text-cursor-input', ['edit'], 'forms', 'form input'),
	tool('Form fields', 'addCheckbox', 'Add checkbox', 'square-check', ['edit'], 'forms', 'form tick')
];

/** How a page tool behaves on the page; nothing for an id that is no page tool. */
export function pageTool(id: string): PageToolRow | undefined {
	return Object.hasOwn(PAGE_ROWS, id) ? PAGE_ROWS[id as PageToolId] : undefined;
}

export type BandId = 'panels' | 'document' | 'markup' | 'export' | 'save';

export const BANDS: readonly { id: BandId; label: string }[] = [
	{ id: 'panels', label: 'Panels' },
	{ id: 'document', label: 'Document' },
	{ id: 'markup', label: 'Markup' },
	{ id: 'export', label: 'Convert & export' },
	{ id: 'save', label: 'Save & protect' }
];

/** A panel entry opens and closes its panel; an action entry runs once. */
export type ActionEntry = PanelEntry | PlainActionEntry;

export interface PanelEntry extends EntryFields {
	kind: 'panel';
	id: PanelId;
}

export interface PlainActionEntry extends EntryFields {
	kind: 'action';
	id: ActionId;
}

interface EntryFields {
	label: string;
	icon: string;
	modes: readonly ModeId[];
	band?: BandId;
	group: GroupId;
	ariaLabel?: string;
	hint?: string;
	keywords?: string;
}

function entry<K extends 'panel' | 'action'>(
	kind: K,
	id: K extends 'panel' ? PanelId : ActionId,
	label: string,
	icon: string,
	modes: ModeId[],
	band: BandId | undefined,
	group: GroupId,
	ariaLabel?: string,
	hint?: string,
	keywords?: string
): ActionEntry {
	return { kind, id, label, icon, modes, band, group, ariaLabel, hint, keywords } as ActionEntry;
}

const ALL: ModeId[] = ['read', 'annotate', 'edit'];

export const ACTIONS: readonly ActionEntry[] = [
	entry(
		'panel',
		'comments',
		'Comments',
		'message-square',
		['annotate'],
		'panels',
		'annotate',
		'Toggle comments panel',
		'Comments',
		'annotations list'
	),
	entry('panel', 'find', 'Find', 'search', ALL, 'panels', 'view', 'Find in document', 'Find in document (⌘F)', 'search'),
	entry(
		'panel',
		'outline',
		'Contents',
		'list-tree',
		['read', 'annotate'],
		'panels',
		'view',
		'Toggle contents panel',
		'Contents',
		'bookmarks outline'
	),
	entry(
		'panel',
		'pages',
		'Pages',
		'layout-panel-left',
		ALL,
		'panels',
		'view',
		'Toggle pages panel',
		'Pages',
		'thumbnails rotate delete reorder crop extract'
	),
	entry(
		'panel',
		'forms',
		'Form fields',
		'list-checks',
		['annotate', 'edit'],
		'panels',
		'forms',
		'Toggle form fields panel',
		'Form fields',
		'fill'
	),
	entry(
		'panel',
		'signatures',
		'Signatures',
		'signature',
		['annotate'],
		'panels',
		'forms',
		'Toggle signatures panel',
		'Saved signatures — draw one, then tap the page to place it',
		'sign'
	),
	entry(
		'action',
		'compare',
		'Compare',
		'git-compare',
		['read'],
		'document',
		'view',
		'Compare documents',
		'Compare the open document against another PDF (text and rendered-pixel differences)',
		'diff changes versions'
	),
	entry(
		'action',
		'properties',
		'Properties',
		'info',
		['read', 'edit'],
		'document',
		'view',
		'Document properties',
		'Title, author, keywords and other document properties',
		'metadata title author'
	),
	entry(
		'panel',
		'findRedact',
		'Find & redact',
		'text-search',
		['edit'],
		'document',
		'protect',
		'Find & redact',
		'Find & redact — find email addresses, phone numbers, card numbers or words, review each one, then remove them',
		'remove personal email phone'
	),
	entry(
		'action',
		'numbering',
		'Page numbers',
		'hash',
		['edit'],
		'document',
		'edit',
		'Number pages',
		'Add page numbers or Bates numbering',
		'bates'
	),
	entry(
		'action',
		'watermark',
		'Watermark',
		'stamp',
		['edit'],
		'document',
		'edit',
		'Watermark document',
		'Watermark — tile text or a logo across every page',
		'stamp logo'
	),
	entry(
		'action',
		'ocr',
		'OCR',
		'scan-text',
		['edit'],
		'document',
		'convert',
		'OCR document',
		'Make a scanned document searchable (requires tesseract installed locally)',
		'scan recognise searchable'
	),
	entry(
		'action',
		'flatten',
		'Flatten',
		'layers',
		['annotate'],
		'markup',
		'protect',
		'Flatten',
		"Flatten — bake markup into the page so it can't be edited or removed"
	),
	entry(
		'action',
		'removeMarkup',
		'Remove markup',
		'eraser',
		['annotate'],
		'markup',
		'annotate',
		'Remove markup',
		'Remove markup — delete annotations, and pen layers already flattened into the page',
		'clear annotations'
	),
	entry(
		'action',
		'markdown',
		'Markdown',
		'file-code',
		['read'],
		'export',
		'convert',
		'Export as Markdown',
		"Convert the document's text to Markdown — save it as a file, or into an Obsidian vault",
		'obsidian md'
	),
	entry(
		'action',
		'text',
		'Text',
		'file-text',
		['read'],
		'export',
		'convert',
		'Export as plain text',
		"Extract the document's text to a plain .txt file — no formatting, just the words",
		'txt plain'
	),
	entry('action', 'saveAs', 'Save a copy', 'copy', ALL, 'save', 'convert', 'Save as', 'Save a copy (⌘⇧S)', 'save as download'),
	entry('action', 'print', 'Print', 'printer', ALL, 'save', 'convert', 'Print', 'Print (⌘P)'),
	entry(
		'action',
		'compress',
		'Compress',
		'file-archive',
		['edit'],
		'save',
		'convert',
		'Save a compressed copy',
		'Save a compressed copy — full rewrite, sheds edit history and unused data',
		'smaller size reduce'
	),
	entry(
		'action',
		'password',
		'Password',
		'key',
		['edit'],
		'save',
		'protect',
		'Protect with a password',
		'Save a password-protected copy',
		'encrypt lock protect'
	),
	entry(
		'action',
		'word',
		'Word',
		'file-pen',
		['read'],
		'export',
		'convert',
		'Export as Word',
		'Convert to a Word document — headings, paragraphs, tables and pictures, ready to edit',
		'docx convert doc'
	),
	entry(
		'action',
		'excel',
		'Excel',
		'file-spreadsheet',
		['read'],
		'export',
		'convert',
		'Export as Excel',
		"Put the document's tables into an Excel workbook, with numbers kept as numbers",
		'xlsx spreadsheet table convert'
	),
	entry(
		'action',
		'pageImages',
		'Images',
		'file-image',
		['read'],
		'export',
		'convert',
		'Export pages as images',
		'Save every page as a PNG or JPEG image',
		'png jpeg jpg picture convert'
	),
	entry(
		'action',
		'flows',
		'Flows',
		'workflow',
		['read'],
		'export',
		'convert',
		undefined,
		'Flows — run saved steps on many PDFs at once',
		'batch automate pipeline many files'
	),
	entry(
		'action',
		'imagesToPdf',
		'Create PDF from images…',
		'file-image',
		[],
		undefined,
		'convert',
		undefined,
		undefined,
		'jpg jpeg png photo scan picture convert'
	),
	entry('action', 'merge', 'Merge PDFs…', 'combine', [], undefined, 'view', undefined, undefined, 'combine join'),
	entry('action', 'fillSign', 'Fill & sign', 'signature', [], undefined, 'forms', undefined, undefined, 'form signature')
];

export const QUICK_TOOLS: readonly { id: EntryId; label: string; detail: string; icon: string }[] = [
	{ id: 'editText', label: 'Edit text', detail: 'Change words on the page', icon: 'type' },
	{ id: 'fillSign', label: 'Fill & sign', detail: 'Fill in a form, add a signature', icon: 'signature' },
	{ id: 'findRedact', label: 'Find & redact', detail: 'Find personal details and remove them', icon: 'text-search' },
	{ id: 'compress', label: 'Compress', detail: 'Make the file smaller', icon: 'file-archive' },
	{ id: 'merge', label: 'Merge PDFs…', detail: 'Combine several PDFs into one', icon: 'combine' },
	{ id: 'imagesToPdf', label: 'Create PDF from images…', detail: 'Turn photos or scans into one PDF', icon: 'file-image' },
	{ id: 'flows', label: 'Flows', detail: 'Run saved steps on many PDFs at once', icon: 'workflow' }
];

export const RAIL_TOOLTIPS: Partial<Record<ToolId, string>> = {
	select: 'Select — drag over text to select it, click a mark to delete it',
	erase: "Erase — remove markup you have added. Leaves the document's own content untouched",
	redact: "Redact — remove the document's own content in the area you drag. Gone from the file, not covered over",
	moveText: 'Move text — hold Shift to constrain to one axis',
	moveImage: 'Move image — hold Shift to constrain to one axis'
};

export function toolById(id: string): ToolEntry | undefined {
	return TOOLS.find((t) => t.id === id);
}

export function actionById(id: string): ActionEntry | undefined {
	return ACTIONS.find((a) => a.id === id);
}
