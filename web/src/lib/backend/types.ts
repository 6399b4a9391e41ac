// Records that travel between the page and the back end. Those the back end builds come from
// its record descriptions (api.generated.ts); the rest are the page's own or not built yet.
// DocInfo keys are snake_case.
import type { PageSizeDto } from './api.generated';

import type { AnnotationSummary } from './api.generated';

export type {
	AddAnnotationRequest,
	AnnotationInput,
	AnnotationSummary,
	CheckStyleDto,
	DocInfo,
	FieldFontDto,
	FieldStyleDto,
	FormFieldInfo,
	FormFieldKind,
	ImagePlacement,
	LinkTarget,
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

export interface PageAnnotation extends AnnotationSummary {
	pageIndex: number;
}

export type { SignatureInfo, VectorSignatureDto } from './api.generated';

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
