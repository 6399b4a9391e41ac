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
			const reply = await frame.backend.call('select_text_cmd', {
				request: {
					handle: info.handle,
					pageIndex,
					x0: from.x,
					y0: from.y,
					x1: to.x,
					y1: to.y
				}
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
		// The page's text breaks lines with CR LF; the clipboard holds line feeds, as the count says.
		const text = sel.text.replace(/\r\n?/g, '\n');
		try {
			await this.#frame.env.clipboardWrite(text);
			const n = [...text].length;
			this.#frame.dialogs.showToast(n === 1 ? `Copied ${n} character.` : `Copied ${n} characters.`);
		} catch {
			this.#frame.banner = "Couldn't copy — this browser refused clipboard access.";
		}
	}
}
