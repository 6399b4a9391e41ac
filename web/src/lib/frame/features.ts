// Where the features' components plug into the frame: the panel of each catalogue entry of kind
// "panel", and the dialogs a feature opens over the document. A feature adds its line here.
import type { Component } from 'svelte';
import type { DocInfo } from '$lib/backend/types';
import CommentsPanel from '$lib/annotate/CommentsPanel.svelte';
import ImagesToPdfDialog from '$lib/export/ImagesToPdfDialog.svelte';
import PageImagesDialog from '$lib/export/PageImagesDialog.svelte';
import FlowsPanel from '$lib/flows/FlowsPanel.svelte';
import FormFieldsPanel from '$lib/forms/FormFieldsPanel.svelte';
import PagesPanel from '$lib/pages/PagesPanel.svelte';
import ComparePanel from '$lib/compare/ComparePanel.svelte';
import ContentsPanel from '$lib/find/ContentsPanel.svelte';
import FindBar from '$lib/find/FindBar.svelte';
import FindResultsPanel from '$lib/find/FindResultsPanel.svelte';
import FindRedactPanel from '$lib/redact/FindRedactPanel.svelte';
import SplitDialog from '$lib/pages/SplitDialog.svelte';
import CompressDialog from '$lib/doctools/CompressDialog.svelte';
import PageNumbersDialog from '$lib/doctools/PageNumbersDialog.svelte';
import PasswordDialog from '$lib/doctools/PasswordDialog.svelte';
import PropertiesDialog from '$lib/doctools/PropertiesDialog.svelte';
import WatermarkDialog from '$lib/doctools/WatermarkDialog.svelte';
import NewSignatureDialog from '$lib/signatures/NewSignatureDialog.svelte';
import SignaturesPanel from '$lib/signatures/SignaturesPanel.svelte';
import type { PanelId } from '$lib/catalogue/tables';
import type { FrameState } from './frame.svelte';

/** A panel beside the document; it reads its feature's state from the frame's context. */
export type PanelComponent = Component<{ doc: DocInfo; onClose: () => void }>;

export const PANELS: Readonly<Record<PanelId, PanelComponent>> = {
	pages: PagesPanel,
	comments: CommentsPanel,
	forms: FormFieldsPanel,
	outline: ContentsPanel,
	find: FindResultsPanel,
	findRedact: FindRedactPanel,
	signatures: SignaturesPanel
};

/** A panel that shows only while more than its entry being open holds. */
export const PANEL_SHOWN: Readonly<Partial<Record<PanelId, (frame: FrameState) => boolean>>> = {
	find: (frame) => frame.find.showList
};

/** A bar above the document view, shown while its feature's state asks for it. */
export const BARS: readonly FeatureDialog[] = [{ shown: (frame) => frame.find.open, component: FindBar }];

/** A panel beside the document that belongs to no catalogue panel entry. */
export const SIDE_PANELS: readonly FeatureDialog[] = [{ shown: (frame) => frame.compare.shown, component: ComparePanel }];

/** A dialog over the document, shown while its feature's state asks for it. */
export interface FeatureDialog {
	shown: (frame: FrameState) => boolean;
	component: Component<{ doc: DocInfo }>;
}

export const FEATURE_DIALOGS: readonly FeatureDialog[] = [
	{ shown: (frame) => frame.pages.splitRequest !== null, component: SplitDialog },
	{ shown: (frame) => frame.doctools.propertiesOpen, component: PropertiesDialog },
	{ shown: (frame) => frame.doctools.numbersOpen, component: PageNumbersDialog },
	{ shown: (frame) => frame.doctools.watermarkOpen, component: WatermarkDialog },
	{ shown: (frame) => frame.doctools.compressOpen, component: CompressDialog },
	{ shown: (frame) => frame.doctools.passwordOpen, component: PasswordDialog },
	{ shown: (frame) => frame.exports.pageImagesOpen, component: PageImagesDialog },
	{ shown: (frame) => frame.signatures.dialogOpen, component: NewSignatureDialog }
];

/** A dialog of a feature that needs no open document (the home screen opens it too). */
export interface FrameDialog {
	shown: (frame: FrameState) => boolean;
	component: Component;
}

export const FRAME_DIALOGS: readonly FrameDialog[] = [
	{ shown: (frame) => frame.pictures.list !== null, component: ImagesToPdfDialog },
	{ shown: (frame) => frame.flows.open, component: FlowsPanel }
];
