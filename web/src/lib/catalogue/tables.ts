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

export interface ToolEntry {
	kind: 'tool';
	id: string;
	label: string;
	icon: string;
	modes: readonly ModeId[];
	group: GroupId;
	railGroup: string;
	keywords?: string;
}

function tool(railGroup: string, id: string, label: string, icon: string, modes: ModeId[], group: GroupId, keywords?: string): ToolEntry {
	return { kind: 'tool', id, label, icon, modes, group, railGroup, keywords };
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

export type BandId = 'panels' | 'document' | 'markup' | 'export' | 'save';

export const BANDS: readonly { id: BandId; label: string }[] = [
	{ id: 'panels', label: 'Panels' },
	{ id: 'document', label: 'Document' },
	{ id: 'markup', label: 'Markup' },
	{ id: 'export', label: 'Convert & export' },
	{ id: 'save', label: 'Save & protect' }
];

export interface ActionEntry {
	kind: 'panel' | 'action';
	id: string;
	label: string;
	icon: string;
	modes: readonly ModeId[];
	band?: BandId;
	group: GroupId;
	ariaLabel?: string;
	hint?: string;
	keywords?: string;
}

function entry(
	kind: 'panel' | 'action',
	id: string,
	label: string,
	icon: string,
	modes: ModeId[],
	band: BandId | undefined,
	group: GroupId,
	ariaLabel?: string,
	hint?: string,
	keywords?: string
): ActionEntry {
	return { kind, id, label, icon, modes, band, group, ariaLabel, hint, keywords };
}

const ALL: ModeId[] = ['read', 'annotate', 'edit'];

export const ACTIONS: readonly ActionEntry[] = [
	entry('panel', 'comments', 'Comments', 'message-square', ['annotate'], 'panels', 'annotate', 'Toggle comments panel', 'Comments', 'annotations list'),
	entry('panel', 'find', 'Find', 'search', ALL, 'panels', 'view', 'Find in document', 'Find in document (⌘F)', 'search'),
	entry('panel', 'outline', 'Contents', 'list-tree', ['read', 'annotate'], 'panels', 'view', 'Toggle contents panel', 'Contents', 'bookmarks outline'),
	entry('panel', 'pages', 'Pages', 'layout-panel-left', ALL, 'panels', 'view', 'Toggle pages panel', 'Pages', 'thumbnails rotate delete reorder crop extract'),
	entry('panel', 'forms', 'Form fields', 'list-checks', ['annotate', 'edit'], 'panels', 'forms', 'Toggle form fields panel', 'Form fields', 'fill'),
	entry('panel', 'signatures', 'Signatures', 'signature', ['annotate'], 'panels', 'forms', 'Toggle signatures panel', 'Saved signatures — draw one, then tap the page to place it', 'sign'),
	entry('action', 'compare', 'Compare', 'git-compare', ['read'], 'document', 'view', 'Compare documents', 'Compare the open document against another PDF (text and rendered-pixel differences)', 'diff changes versions'),
	entry('action', 'properties', 'Properties', 'info', ['read', 'edit'], 'document', 'view', 'Document properties', 'Title, author, keywords and other document properties', 'metadata title author'),
	entry('panel', 'findRedact', 'Find & redact', 'text-search', ['edit'], 'document', 'protect', 'Find & redact', 'Find & redact — find email addresses, phone numbers, card numbers or words, review each one, then remove them', 'remove personal email phone'),
	entry('action', 'numbering', 'Page numbers', 'hash', ['edit'], 'document', 'edit', 'Number pages', 'Add page numbers or Bates numbering', 'bates'),
	entry('action', 'watermark', 'Watermark', 'stamp', ['edit'], 'document', 'edit', 'Watermark document', 'Watermark — tile text or a logo across every page', 'stamp logo'),
	entry('action', 'ocr', 'OCR', 'scan-text', ['edit'], 'document', 'convert', 'OCR document', 'Make a scanned document searchable (requires tesseract installed locally)', 'scan recognise searchable'),
	entry('action', 'flatten', 'Flatten', 'layers', ['annotate'], 'markup', 'protect', 'Flatten', "Flatten — bake markup into the page so it can't be edited or removed"),
	entry('action', 'removeMarkup', 'Remove markup', 'eraser', ['annotate'], 'markup', 'annotate', 'Remove markup', 'Remove markup — delete annotations, and pen layers already flattened into the page', 'clear annotations'),
	entry('action', 'markdown', 'Markdown', 'file-code', ['read'], 'export', 'convert', 'Export as Markdown', "Convert the document's text to Markdown — save it as a file, or into an Obsidian vault", 'obsidian md'),
	entry('action', 'text', 'Text', 'file-text', ['read'], 'export', 'convert', 'Export as plain text', "Extract the document's text to a plain .txt file — no formatting, just the words", 'txt plain'),
	entry('action', 'saveAs', 'Save a copy', 'copy', ALL, 'save', 'convert', 'Save as', 'Save a copy (⌘⇧S)', 'save as download'),
	entry('action', 'print', 'Print', 'printer', ALL, 'save', 'convert', 'Print', 'Print (⌘P)'),
	entry('action', 'compress', 'Compress', 'file-archive', ['edit'], 'save', 'convert', 'Save a compressed copy', 'Save a compressed copy — full rewrite, sheds edit history and unused data', 'smaller size reduce'),
	entry('action', 'password', 'Password', 'key', ['edit'], 'save', 'protect', 'Protect with a password', 'Save a password-protected copy', 'encrypt lock protect'),
	entry('action', 'word', 'Word', 'file-pen', ['read'], 'export', 'convert', 'Export as Word', 'Convert to a Word document — headings, paragraphs, tables and pictures, ready to edit', 'docx convert doc'),
	entry('action', 'excel', 'Excel', 'file-spreadsheet', ['read'], 'export', 'convert', 'Export as Excel', "Put the document's tables into an Excel workbook, with numbers kept as numbers", 'xlsx spreadsheet table convert'),
	entry('action', 'pageImages', 'Images', 'file-image', ['read'], 'export', 'convert', 'Export pages as images', 'Save every page as a PNG or JPEG image', 'png jpeg jpg picture convert'),
	entry('action', 'flows', 'Flows', 'workflow', ['read'], 'export', 'convert', undefined, 'Flows — run saved steps on many PDFs at once', 'batch automate pipeline many files'),
	entry('action', 'imagesToPdf', 'Create PDF from images…', 'file-image', [], undefined, 'convert', undefined, undefined, 'jpg jpeg png photo scan picture convert'),
	entry('action', 'merge', 'Merge PDFs…', 'combine', [], undefined, 'view', undefined, undefined, 'combine join'),
	entry('action', 'fillSign', 'Fill & sign', 'signature', [], undefined, 'forms', undefined, undefined, 'form signature')
];

export const QUICK_TOOLS: readonly { id: string; label: string; detail: string; icon: string }[] = [
	{ id: 'editText', label: 'Edit text', detail: 'Change words on the page', icon: 'type' },
	{ id: 'fillSign', label: 'Fill & sign', detail: 'Fill in a form, add a signature', icon: 'signature' },
	{ id: 'findRedact', label: 'Find & redact', detail: 'Find personal details and remove them', icon: 'text-search' },
	{ id: 'compress', label: 'Compress', detail: 'Make the file smaller', icon: 'file-archive' },
	{ id: 'merge', label: 'Merge PDFs…', detail: 'Combine several PDFs into one', icon: 'combine' },
	{ id: 'imagesToPdf', label: 'Create PDF from images…', detail: 'Turn photos or scans into one PDF', icon: 'file-image' },
	{ id: 'flows', label: 'Flows', detail: 'Run saved steps on many PDFs at once', icon: 'workflow' }
];

export const RAIL_TOOLTIPS: Record<string, string> = {
	select: 'Select — drag over text to select it, click a mark to delete it',
	erase: 'Erase — remove markup you have added. Leaves the document\'s own content untouched',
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
