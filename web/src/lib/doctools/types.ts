// The record types of the document-wide tools, as the back end declares them.
export type {
	ApplyWatermarkRequest,
	CompressPreset,
	CompressResult,
	DocumentProperties,
	ImageSurvey,
	NumberPagesRequest
} from '$lib/backend/api.generated';

export type WatermarkLocation = 'full' | 'top' | 'bottom' | 'top-bottom';
