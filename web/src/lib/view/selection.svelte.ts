// Text selected on a page with the select tool, and copying it.
import type { Rect } from '$lib/backend/types';
import type { FrameState } from '$lib/frame/frame.svelte';
import { toUser } from './geometry';

export interface TextSelectionState {
	pageIndex: number;
	quads: Rect[];
	text: string;
}

export class SelectionState {
	current = $state<TextSelectionState | null>(null);

	readonly #frame: FrameState;

	constructor(frame: FrameState) {
		this.#frame = frame;
	}

	clear(): void {
		this.current = null;
	}

	/** A rectangle dragged on the page as shown: the selection runs from its top left to its bottom right. */
	async selectText(pageIndex: number, rect: Rect): Promise<void> {
		const frame = this.#frame;
		const info = frame.documents.doc;
		const page = info?.page_sizes[pageIndex];
		if (!info || !page || frame.busy) return;
		const from = toUser(page, { x: rect[0], y: rect[3] });
		const to = toUser(page, { x: rect[2], y: rect[1] });
		try {
			const reply = await frame.backend.selectText({
				handle: info.handle,
				pageIndex,
				x0: from.x,
				y0: from.y,
				x1: to.x,
				y1: to.y
			});
			if (!frame.documents.isShown(info)) return;
			this.current = reply.quads.length > 0 ? { pageIndex, quads: reply.quads, text: reply.text } : null;
		} catch (e) {
			frame.showError(e);
		}
	}

	async copy(): Promise<void> {
		const sel = this.current;
		if (!sel) return;
		try {
			await this.#frame.env.clipboardWrite(sel.text);
			const n = [...sel.text].length;
			this.#frame.dialogs.showToast(n === 1 ? `Copied ${n} character.` : `Copied ${n} characters.`);
		} catch {
			this.#frame.banner = "Couldn't copy — this browser refused clipboard access.";
		}
	}

	/** A click under "select" or "erase" (a point on the page as shown): the topmost annotation under it, if any. */
	toolClick(pageIndex: number, shownX: number, shownY: number): void {
		const page = this.#frame.documents.doc?.page_sizes[pageIndex];
		if (!page) return;
		const { x, y } = toUser(page, { x: shownX, y: shownY });
		const hit = [...this.#frame.content.annotations.items]
			.reverse()
			.find(
				(a) => a.pageIndex === pageIndex && x >= a.rect[0] - 2 && x <= a.rect[2] + 2 && y >= a.rect[1] - 2 && y <= a.rect[3] + 2
			);
		if (!hit) return;
		// Following links and deleting marks come with the annotation tools.
	}
}
