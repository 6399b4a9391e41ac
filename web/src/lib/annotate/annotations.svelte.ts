// The Annotate-mode tools: adding the seven kinds, deleting with select and erase, following
// links, and the two document-wide changes of markup (flatten, remove markup). The annotation
// list itself is the frame's (documents/content.svelte.ts), reloaded after every change.
import type { PageAnnotation } from '$lib/backend/types';
import { translate as t } from '$lib/i18n';
import type { FrameState } from '$lib/frame/frame.svelte';
import { paletteFor } from '$lib/ui/palettes';
import { toUser } from '$lib/view/geometry';
import {
	deleteQuestion,
	flattenQuestion,
	flattenToast,
	isTextMarkup,
	linkStep,
	linksOf,
	noteDraft,
	pdfDate,
	REMOVE_MARKUP_QUESTION,
	removeMarkupToast,
	selectAction,
	topmostHit,
	toUserSpace,
	withQuads,
	type AnnotationDraft,
	type PageLink
} from './logic';

export const NO_TEXT_MESSAGE = 'No text found in that area — try dragging directly over the words you want to mark.';

/** The entry the comments panel brings into view and marks; a new nonce asks again. */
export interface ShownEntry {
	pageIndex: number;
	id: PageAnnotation['id'];
	nonce: number;
}

export class AnnotationsState {
	/** A flatten is running. */
	flattening = $state(false);
	/** The annotation whose text a click in Read mode asked to see. */
	shown = $state<ShownEntry | null>(null);

	readonly #frame: FrameState;

	constructor(frame: FrameState) {
		this.#frame = frame;
	}

	get list(): readonly PageAnnotation[] {
		return this.#frame.content.annotations.items;
	}

	get links(): PageLink[] {
		return linksOf(this.list);
	}

	/** The active tool's colour: its own pick, else its palette's first. */
	get colour() {
		const tools = this.#frame.tools;
		return tools.colourOf(
			tools.activeTool,
			paletteFor(tools.activeTool).map((s) => s.value)
		);
	}

	/** A gesture's draft on the page as shown: markup is narrowed to the text's lines first. */
	async create(pageIndex: number, shown: AnnotationDraft): Promise<void> {
		const frame = this.#frame;
		const info = frame.documents.doc;
		const page = info?.page_sizes[pageIndex];
		if (!info || !page || frame.busy) return;
		frame.clearBanner();
		const draft = toUserSpace(page, shown);
		let placed = draft;
		if (isTextMarkup(draft)) {
			const [x0, y0, x1, y1] = draft.rect;
			let quads;
			frame.busy = true;
			try {
				quads = await frame.backend.call('text_selection_quads_cmd', { request: { handle: info.handle, pageIndex, x0, y0, x1, y1 } });
			} catch (e) {
				frame.showError(e);
				return;
			} finally {
				frame.busy = false;
			}
			if (!frame.documents.isShown(info)) return;
			if (quads.length === 0) {
				await frame.dialogs.showAlert(t(NO_TEXT_MESSAGE));
				return;
			}
			placed = withQuads(draft, quads);
		}
		await this.#frame.edit((doc) =>
			frame.backend.call('add_annotation_cmd', {
				request: {
					handle: doc.handle,
					pageIndex,
					rect: placed.rect,
					color: placed.color,
					opacity: placed.opacity,
					contents: null,
					annotation: placed.annotation,
					modified: pdfDate(new Date())
				}
			})
		);
	}

	/** A click of a tap tool at a point of a page as shown. */
	async toolClick(pageIndex: number, shownX: number, shownY: number): Promise<void> {
		const frame = this.#frame;
		const tool = frame.tools.activeTool;
		const page = frame.documents.doc?.page_sizes[pageIndex];
		if (!page || frame.busy) return;
		if (tool === 'note') {
			const colour = this.colour;
			const text = await frame.dialogs.askText(t('Note text:'), { title: t('Add note'), confirmLabel: t('Add') });
			const draft = noteDraft(shownX, shownY, text, colour);
			if (draft) await this.create(pageIndex, draft);
			return;
		}
		if (tool !== 'select' && tool !== 'erase') return;
		frame.clearBanner();
		const { x, y } = toUser(page, { x: shownX, y: shownY });
		const hit = topmostHit(this.list, pageIndex, x, y);
		if (!hit) return;
		if (tool === 'select') {
			switch (selectAction(hit.subtype, frame.tools.mode === 'read')) {
				case 'follow':
					if (hit.link) await this.follow(hit.link);
					return;
				case 'forms':
					if (!frame.unavailable.includes('forms')) frame.tools.openPanels.forms = true;
					return;
				case 'nothing':
					return;
				case 'showText':
					this.showText(hit);
					return;
				case 'confirmDelete': {
					const ok = await frame.dialogs.askConfirm(deleteQuestion(hit.subtype), {
						title: t('Delete annotation?'),
						confirmLabel: t('Delete'),
						destructive: true
					});
					if (!ok) return;
				}
			}
		}
		await this.#frame.edit((doc) =>
			frame.backend.call('delete_annotation_cmd', { request: { handle: doc.handle, pageIndex: hit.pageIndex, annotationId: hit.id } })
		);
	}

	/** Opens the comments panel at the annotation's entry, whatever the mode. */
	showText(entry: PageAnnotation): void {
		const frame = this.#frame;
		if (frame.unavailable.includes('comments')) return;
		frame.tools.openPanels.comments = true;
		this.shown = { pageIndex: entry.pageIndex, id: entry.id, nonce: (this.shown?.nonce ?? 0) + 1 };
	}

	async follow(link: PageAnnotation['link']): Promise<void> {
		const frame = this.#frame;
		const info = frame.documents.doc;
		if (!link || !info) return;
		const step = linkStep(link, info.page_count);
		switch (step.kind) {
			case 'goTo':
				frame.documents.goToPage(step.page);
				return;
			case 'refuse':
				await frame.dialogs.showAlert(
					t('This link points to {url}, which is not a web or email address, so it is not opened.', { url: step.url }),
					t('Link not opened')
				);
				return;
			case 'ask': {
				const ok = await frame.dialogs.askConfirm(step.url, { title: t('Open this link?'), confirmLabel: t('Open link') });
				if (!ok) return;
				try {
					await frame.backend.openExternalUrl(step.url);
				} catch (e) {
					frame.showError(e);
				}
			}
		}
	}

	// Document-wide markup.

	async flatten(): Promise<void> {
		const frame = this.#frame;
		if (!frame.documents.doc || frame.busy || this.flattening) return;
		const withFields = frame.content.formFields.items.length > 0;
		const { message, confirmLabel } = flattenQuestion(withFields);
		if (!(await frame.dialogs.askConfirm(message, { title: 'Flatten', confirmLabel }))) return;
		let counts: { flattened: number; skipped: number } | null = null;
		this.flattening = true;
		try {
			await this.#frame.edit(async (doc) => {
				const reply = await frame.backend.call('flatten_document_cmd', {
					request: { handle: doc.handle, annotations: true, formFields: withFields }
				});
				counts = reply;
				return reply.document;
			});
		} finally {
			this.flattening = false;
		}
		if (!counts) return;
		await this.#reloadSignatures();
		const done: { flattened: number; skipped: number } = counts;
		frame.dialogs.showToast(flattenToast(done.flattened, done.skipped), { title: 'Flatten' });
	}

	async removeMarkup(): Promise<void> {
		const frame = this.#frame;
		if (!frame.documents.doc || frame.busy) return;
		if (!(await frame.dialogs.askConfirm(REMOVE_MARKUP_QUESTION, { title: 'Remove markup', confirmLabel: 'Remove markup' }))) return;
		let counts: { annotations: number; layers: number } | null = null;
		await this.#frame.edit(async (doc) => {
			const reply = await frame.backend.call('remove_markup_cmd', { request: { handle: doc.handle } });
			counts = reply;
			return reply.document;
		});
		if (!counts) return;
		await this.#reloadSignatures();
		const done: { annotations: number; layers: number } = counts;
		frame.dialogs.showToast(removeMarkupToast(done.annotations, done.layers), { title: 'Remove markup' });
	}

	async #reloadSignatures(): Promise<void> {
		const info = this.#frame.documents.doc;
		if (info) await this.#frame.content.signatures.reload(info);
	}
}
