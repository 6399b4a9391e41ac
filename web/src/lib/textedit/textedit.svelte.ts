// Text and image editing: the inline editor that a click with "Edit text" opens over a run or a
// paragraph, its commits, and the moves of the "Move text" and "Move image" drags.
import type { DocInfo, ParagraphInfo, TextRunInfo } from '$lib/backend/types';
import { translate as t } from '$lib/i18n';
import type { FrameState } from '$lib/frame/frame.svelte';
import { toUser } from '$lib/view/geometry';
import {
	commitSendsNothing,
	editErrorMessage,
	fallbackNotice,
	findParagraph,
	hitPlacement,
	hitRun,
	paragraphTarget,
	runTarget,
	type EditTarget
} from './logic';

export interface OpenEditor {
	target: EditTarget;
	error: string | null;
	draft: string;
	/** Said before saving text partly drawn in another font; a second Save of that text keeps it. */
	notice: string | null;
	noticedText: string | null;
}

/** What the document view hands the page the editor is open on. */
export interface InlineEditorInput {
	target: EditTarget;
	error: string | null;
	notice: string | null;
	busy: boolean;
	onCommit: (text: string) => void;
	onCancel: () => void;
	onDraft: (text: string) => void;
	onRemoved: (text: string) => void;
}

export const NOT_EDITABLE =
	"This text can't be edited: its font has no character map, which usually means icons or symbols rather than words.";
export const NO_TEXT_TO_MOVE = 'No text found where you started dragging. Press directly on the text you want to move, then drag.';
export const NO_IMAGE_TO_MOVE = 'No image found where you started dragging. Press directly on the image you want to move, then drag.';
export const SHIFT_HINT = 'Hold Shift while dragging to move only horizontally or vertically.';

/** On a touch screen the on-screen keyboard opens only inside the user's gesture: a hidden input takes the focus at once. */
function openKeyboardInGesture(): void {
	if (typeof document === 'undefined' || !globalThis.matchMedia?.('(pointer: coarse)').matches) return;
	const input = document.createElement('input');
	input.setAttribute('aria-hidden', 'true');
	input.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;opacity:0;font-size:16px;border:0;padding:0';
	document.body.appendChild(input);
	const remove = () => input.remove();
	input.addEventListener('blur', remove, { once: true });
	setTimeout(remove, 4000);
	input.focus();
}

export class TextEditState {
	editor = $state<OpenEditor | null>(null);

	readonly #frame: FrameState;
	#committing: Promise<void> | null = null;

	constructor(frame: FrameState) {
		this.#frame = frame;
		frame.documents.join(this);
	}

	documentsAllClosed(): void {
		this.close();
	}

	/** A click with "Edit text" at a point of the page as shown: commit what is open, then open the editor on what lies under it. */
	async toolClick(pageIndex: number, shownX: number, shownY: number): Promise<void> {
		openKeyboardInGesture();
		const frame = this.#frame;
		if (this.editor) {
			await this.commit(this.editor.draft);
			if (this.editor || !frame.documents.doc) return;
		}
		const info = frame.documents.doc;
		const page = info?.page_sizes[pageIndex];
		if (!info || !page || frame.busy) return;
		const point = toUser(page, { x: shownX, y: shownY });
		let runs: TextRunInfo[];
		let paragraphs: ParagraphInfo[];
		try {
			[runs, paragraphs] = await Promise.all([
				frame.backend.call('list_text_runs_cmd', { handle: info.handle, pageIndex }),
				frame.backend.call('list_paragraphs_cmd', { handle: info.handle, pageIndex })
			]);
		} catch (e) {
			frame.showError(e);
			return;
		}
		if (!frame.documents.isShown(info) || frame.tools.activeTool !== 'editText') return;
		const run = hitRun(runs, point);
		const paragraph = findParagraph(paragraphs, run, point);
		let target: EditTarget;
		if (paragraph) {
			target = paragraphTarget(pageIndex, paragraph, runs, point);
		} else if (!run) {
			return;
		} else if (!run.isEditable) {
			frame.dialogs.showToast(t(NOT_EDITABLE), { tone: 'warning' });
			return;
		} else {
			target = runTarget(pageIndex, run, point, runs);
		}
		this.editor = { target, error: null, draft: target.text, notice: null, noticedText: null };
	}

	setDraft(text: string): void {
		if (this.editor) this.editor.draft = text;
	}

	/** Commits text at most once at a time: a commit asked for while one runs joins it. */
	commit(text: string): Promise<void> {
		if (this.#committing) return this.#committing;
		const open = this.editor;
		if (!open) return Promise.resolve();
		if (commitSendsNothing(open.target, text)) {
			this.editor = null;
			return Promise.resolve();
		}
		this.#committing = this.#send(open, text).finally(() => (this.#committing = null));
		return this.#committing;
	}

	async #send(open: OpenEditor, text: string): Promise<void> {
		const frame = this.#frame;
		const info = frame.documents.doc;
		if (!info) return;
		const tab = frame.documents.active;
		const { target } = open;
		frame.busy = true;
		open.error = null;
		open.notice = null;
		try {
			const paragraph = { handle: info.handle, pageIndex: target.pageIndex, paragraphIndex: target.index, newText: text };
			const run = { handle: info.handle, pageIndex: target.pageIndex, runIndex: target.index, newText: text };
			// Text partly in another font is said once before it is saved; the same text saved again is kept.
			if (open.noticedText !== text) {
				const check =
					target.kind === 'paragraph'
						? frame.backend.call('check_paragraph_edit_cmd', { request: paragraph })
						: frame.backend.call('check_text_run_edit_cmd', { request: run });
				// A check that fails says nothing: the edit itself gives the reason.
				const notice = await check.then(fallbackNotice, () => null);
				if (notice && this.editor === open && frame.tools.activeTool === 'editText') {
					open.notice = notice;
					open.noticedText = text;
					return;
				}
			}
			const reply: DocInfo =
				target.kind === 'paragraph'
					? await frame.backend.call('edit_paragraph_cmd', { request: paragraph })
					: await frame.backend.call('edit_text_run_cmd', { request: run });
			frame.documents.apply(tab, reply);
			if (this.editor === open) this.editor = null;
			if (tab === frame.documents.active) await frame.content.refresh('edited');
		} catch (e) {
			const message = editErrorMessage(e);
			if (frame.tools.activeTool === 'editText' && this.editor === open) {
				open.error = message;
			} else {
				if (this.editor === open) this.editor = null;
				frame.banner = message;
			}
		} finally {
			frame.busy = false;
		}
	}

	/** The editor's input for the view, while the tool is "Edit text" and a document is shown. */
	get input(): InlineEditorInput | null {
		const open = this.editor;
		const frame = this.#frame;
		if (!open || frame.tools.activeTool !== 'editText' || !frame.documents.doc) return null;
		return {
			target: open.target,
			error: open.error,
			notice: open.notice,
			busy: frame.busy,
			onCommit: (text) => void this.commit(text),
			onCancel: () => this.cancel(),
			onDraft: (text) => this.setDraft(text),
			onRemoved: (text) => {
				// Only an editor still open when its page leaves the view keeps its draft.
				if (this.editor === open) void this.commit(text);
			}
		};
	}

	cancel(): void {
		if (!this.#committing) this.editor = null;
	}

	/** The tool changed, the tab changed or the document closed: the editor goes without saving. */
	close(): void {
		if (!this.#committing) this.editor = null;
	}

	/** A change of the active tool. */
	toolChanged(tool: string): void {
		if (tool !== 'editText') this.close();
		if (tool === 'moveText' || tool === 'moveImage')
			this.#frame.dialogs.showToast(t(SHIFT_HINT), { title: t(tool === 'moveText' ? 'Move text' : 'Move image') });
	}

	/** A drag with "Move text" or "Move image" on the page as shown, from (x, y) by (dx, dy) points. */
	async move(pageIndex: number, x: number, y: number, shownDx: number, shownDy: number): Promise<void> {
		const frame = this.#frame;
		const info = frame.documents.doc;
		const page = info?.page_sizes[pageIndex];
		const tool = frame.tools.activeTool;
		if (!info || !page || frame.busy || (tool !== 'moveText' && tool !== 'moveImage')) return;
		frame.banner = null;
		frame.busy = true;
		try {
			// The offset as the page's own content sees it: the drag turned back with the page.
			const point = toUser(page, { x, y });
			const to = toUser(page, { x: x + shownDx, y: y + shownDy });
			const dx = to.x - point.x;
			const dy = to.y - point.y;
			if (tool === 'moveText') {
				const run = hitRun(await frame.backend.call('list_text_runs_cmd', { handle: info.handle, pageIndex }), point);
				if (!run) {
					void frame.dialogs.showAlert(t(NO_TEXT_TO_MOVE));
					return;
				}
				await frame.documents.update(
					(doc) => frame.backend.call('move_text_run_cmd', { request: { handle: doc.handle, pageIndex, runIndex: run.index, dx, dy } }),
					{ edited: true }
				);
			} else {
				const placement = hitPlacement(await frame.backend.call('list_image_placements_cmd', { handle: info.handle, pageIndex }), point);
				if (!placement) {
					void frame.dialogs.showAlert(t(NO_IMAGE_TO_MOVE));
					return;
				}
				await frame.documents.update(
					(doc) =>
						frame.backend.call('move_image_cmd', { request: { handle: doc.handle, pageIndex, placementIndex: placement.index, dx, dy } }),
					{ edited: true }
				);
			}
		} catch (e) {
			frame.showError(e);
		} finally {
			frame.busy = false;
		}
	}
}
