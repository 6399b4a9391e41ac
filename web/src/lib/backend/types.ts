// Records that travel between the page and the back end. Those the back end builds come from
// its record descriptions (api.generated.ts); the rest are the page's own or not built yet.
// DocInfo keys are snake_case.
import type { PageSizeDto } from './api.generated';

export type {
	CheckStyleDto,
	DocInfo,
	FieldFontDto,
	FieldStyleDto,
	FormFieldInfo,
	FormFieldKind,
	ImagePlacement,
	OutlineEntry,
	ParagraphInfo,
	ParagraphPiece,
	SearchHit,
	SearchResult,
	SplitMode,
	SplitResult,
	TextRunInfo,
	TextSelection
} from './api.generated';

export type PageSize = PageSizeDto;

export type Rect = [number, number, number, number];
export type Colour = [number, number, number];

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

export interface SignatureInfo {
	subFilter: string | null;
	reason: string | null;
	name: string | null;
	signingTime: string | null;
	byteRangeIsStructurallySound: boolean;
	isVerified: boolean;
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
