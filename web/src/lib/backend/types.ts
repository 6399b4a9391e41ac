// Records that travel between the page and the back end. DocInfo keys are snake_case.

export interface PageSize {
	width: number;
	height: number;
}

export interface DocInfo {
	handle: number;
	page_count: number;
	page_sizes: PageSize[];
	can_undo: boolean;
	can_redo: boolean;
	is_dirty: boolean;
	file_path: string;
}

export type Rect = [number, number, number, number];
export type Colour = [number, number, number];

export type SplitMode =
	| { kind: 'everyN'; n: number }
	| { kind: 'ranges'; spec: string }
	| { kind: 'atPages'; starts: number[] };

export interface SplitResult {
	files: string[];
}

export type LinkTarget = { kind: 'uri'; uri: string } | { kind: 'page'; pageIndex: number };

export interface AnnotationSummary {
	id: [number, number];
	subtype: string;
	rect: Rect;
	contents: string | null;
	link?: LinkTarget;
}

export interface PageAnnotation extends AnnotationSummary {
	pageIndex: number;
}

export interface TextSelection {
	quads: Rect[];
	text: string;
}

export interface SearchHit {
	pageIndex: number;
	charStart: number;
	charEnd: number;
	quads: Rect[];
	contextBefore: string;
	contextMatch: string;
	contextAfter: string;
}

export interface SearchResult {
	hits: SearchHit[];
	truncated: boolean;
}

export interface OutlineEntry {
	title: string;
	pageIndex: number | null;
	depth: number;
	hasChildren: boolean;
}

export interface SignatureInfo {
	subFilter: string | null;
	reason: string | null;
	name: string | null;
	signingTime: string | null;
	byteRangeIsStructurallySound: boolean;
	isVerified: boolean;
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

export interface FormFieldInfo {
	pageIndex: number;
	name: string;
	kind: FormFieldKind;
	rect: Rect;
	value: string | null;
	isChecked: boolean | null;
	isReadOnly: boolean;
	options: { label: string; isSelected: boolean }[];
}

export interface Bitmap {
	width: number;
	height: number;
	rgba: Uint8Array;
}

export interface RecentEntry {
	id: string;
	name: string;
	openedAt: number;
}

export interface PickedFolder {
	key: string;
	name: string;
}
