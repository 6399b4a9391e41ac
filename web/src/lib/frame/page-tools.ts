// What a finished gesture of each tool on a page does: the feature state that takes it. The
// tool's row in the catalogue's tables says how the gesture is followed and shown (and its
// button); ../view/gestures.ts what it answers. A tool adds its line here, and the document view
// hands every gesture of the active tool to it (ToolsState.gesture).
import { draftFor } from '$lib/annotate/logic';
import type { PageToolId } from '$lib/catalogue/tables';
import type { GestureResult } from '$lib/view/gestures';
import type { FrameState } from './frame.svelte';

/** Takes a gesture of its tool on page `pageIndex`; a result the tool does not make is dropped. */
export type PageTool = (frame: FrameState, pageIndex: number, result: GestureResult) => void;

// A click picks a mark, erases one or places a note: the annotations' state decides by the tool.
const markClick: PageTool = (frame, pageIndex, g) => {
	if (g.kind === 'tap') void frame.annotations.toolClick(pageIndex, g.point.x, g.point.y);
};

// A drawn mark, in the tool's colour.
const markDrawn: PageTool = (frame, pageIndex, g) => {
	const draft = draftFor(g, frame.annotations.colour);
	if (draft) void frame.annotations.create(pageIndex, draft);
};

const contentMoved: PageTool = (frame, pageIndex, g) => {
	if (g.kind === 'move') void frame.textedit.move(pageIndex, g.x, g.y, g.dx, g.dy);
};

// A drag or a click on an empty spot adds a field; a click beside the picked field lets it go.
const fieldPlaced: PageTool = (frame, pageIndex, g) => {
	if (g.kind === 'createField') void frame.forms.place(pageIndex, g.rect, g.fieldKind);
	else if (g.kind === 'unpickField') frame.forms.pick(pageIndex, null);
};

// Keyed by every page tool: a tool without its line here does not type-check.
export const PAGE_TOOLS: Readonly<Record<PageToolId, PageTool>> = {
	select: (frame, pageIndex, g) => {
		if (g.kind === 'selectText') void frame.selection.selectText(pageIndex, g.rect);
		else markClick(frame, pageIndex, g);
	},
	erase: markClick,
	highlight: markDrawn,
	underline: markDrawn,
	strikeOut: markDrawn,
	note: markClick,
	ink: markDrawn,
	rectangle: markDrawn,
	ellipse: markDrawn,
	signature: (frame, pageIndex, g) => {
		if (g.kind === 'placeSignature') void frame.signatures.place(pageIndex, g.rect);
	},
	editText: (frame, pageIndex, g) => {
		if (g.kind === 'tap') void frame.textedit.toolClick(pageIndex, g.point.x, g.point.y);
	},
	moveText: contentMoved,
	moveImage: contentMoved,
	redact: (frame, pageIndex, g) => {
		if (g.kind === 'redact') void frame.redact.redactBox(pageIndex, g.rect);
	},
	addTextField: fieldPlaced,
	addCheckbox: fieldPlaced,
	// The pages panel's crop, a tool without a button of its own.
	crop: (frame, pageIndex, g) => {
		if (g.kind === 'crop') frame.pages.cropArea(pageIndex, g.rect);
	}
};
