// Redaction in the Edit mode: the Redact tool's dragged box, the stored box fill, and the find
// & redact panel's scan, review and apply. The scan lives until it is applied, the document
// changes or the panel closes; a reply for a document no longer shown is dropped.
import type { RedactArea, RedactionScanResult, ScanForRedactionRequest } from '$lib/backend/api.generated';
import type { DocInfo, Rect } from '$lib/backend/types';
import type { FrameState } from '$lib/frame/frame.svelte';
import { translate as t } from '$lib/i18n';
import { userRect } from '$lib/view/geometry';
import {
	APPLY_MESSAGE,
	CHANGED_NOTICE,
	DRAG_MESSAGE,
	DRAG_TITLE,
	FILL_KEY,
	applyLabel,
	applyTitle,
	areasOf,
	fillColour,
	readFill,
	redactedNotice,
	stillReadableMessage,
	type BoxFill
} from './logic';

export const PANEL_ID = 'findRedact';

export type ScanChoices = Omit<ScanForRedactionRequest, 'handle'>;

export class RedactState {
	fill = $state<BoxFill>('white');
	scan = $state.raw<RedactionScanResult | null>(null);
	checked = $state<boolean[]>([]);
	activeIndex = $state(-1);
	scanning = $state(false);
	applying = $state(false);
	notice = $state<string | null>(null);
	/** On a narrow window, the panel is hidden while the view shows the selected hit. */
	peek = $state(false);
	/** The handle the scan or the notice was made on. */
	scanHandle = $state<number | null>(null);

	readonly #frame: FrameState;

	constructor(frame: FrameState) {
		this.#frame = frame;
		this.fill = readFill(frame.env.storage());
		frame.documents.join(this);
	}

	get panelOpen(): boolean {
		return !!this.#frame.tools.openPanels[PANEL_ID];
	}

	setFill(fill: BoxFill): void {
		this.fill = fill;
		try {
			this.#frame.env.storage()?.setItem(FILL_KEY, fill);
		} catch {
			// The choice then lasts only for this page load.
		}
	}

	/** The view's search highlights while the panel shows a scan. */
	get hits(): { pageIndex: number; quads: Rect[] }[] | null {
		if (!this.panelOpen || !this.scan) return null;
		return this.scan.candidates.map((c) => ({ pageIndex: c.pageIndex, quads: c.quads as Rect[] }));
	}

	// The Redact tool.

	/** A box dragged on the page as shown; it is redacted and the result checked like the panel's. */
	async redactBox(pageIndex: number, shown: Rect): Promise<void> {
		const frame = this.#frame;
		const page = frame.documents.doc?.page_sizes[pageIndex];
		if (!page || frame.busy) return;
		const confirmed = await frame.dialogs.askConfirm(DRAG_MESSAGE, { title: DRAG_TITLE, confirmLabel: 'Redact', destructive: true });
		if (!confirmed || frame.busy || !frame.documents.doc) return;
		const area: RedactArea = { pageIndex, rect: userRect(page, shown) };
		frame.busy = true;
		try {
			let still: RedactArea[] = [];
			const done = await frame.documents.update(
				async (info) => {
					const reply = await frame.backend.call('redact_areas_cmd', {
						request: { handle: info.handle, areas: [area], color: fillColour(this.fill) }
					});
					still = reply.stillReadable;
					return reply.document;
				},
				{ edited: true }
			);
			if (done && still.length > 0) await frame.dialogs.showAlert(stillReadableMessage(still), 'Redact');
		} finally {
			frame.busy = false;
		}
	}

	// The panel.

	/** Opening closes the find bar and the tools sheet; closing clears what the panel held. */
	toggle(): void {
		const tools = this.#frame.tools;
		if (this.panelOpen) {
			this.close();
			return;
		}
		tools.openPanels.find = false;
		tools.toolsSheetOpen = false;
		tools.openPanels[PANEL_ID] = true;
	}

	close(): void {
		this.#frame.tools.openPanels[PANEL_ID] = false;
		this.#clearScan();
		this.notice = null;
	}

	#clearScan(): void {
		this.scan = null;
		this.checked = [];
		this.activeIndex = -1;
		this.peek = false;
	}

	async find(choices: ScanChoices): Promise<void> {
		const frame = this.#frame;
		const info = frame.documents.doc;
		if (!info || this.scanning) return;
		frame.clearBanner();
		this.notice = null;
		this.scanning = true;
		try {
			const reply = await frame.backend.call('scan_for_redaction_cmd', { request: { handle: info.handle, ...choices } });
			if (frame.documents.doc?.handle !== info.handle) return;
			this.scan = reply;
			this.scanHandle = info.handle;
			this.checked = reply.candidates.map(() => true);
			this.activeIndex = reply.candidates.length > 0 ? 0 : -1;
			this.peek = false;
		} catch (e) {
			frame.showError(e);
		} finally {
			this.scanning = false;
		}
	}

	toggleHit(index: number): void {
		if (index >= 0 && index < this.checked.length) this.checked[index] = !this.checked[index];
	}

	setAll(on: boolean): void {
		this.checked = this.checked.map(() => on);
	}

	select(index: number): void {
		if (!this.scan || index < 0 || index >= this.scan.candidates.length) return;
		this.activeIndex = index;
		if (this.#frame.compact) this.peek = true;
	}

	get checkedCount(): number {
		return this.checked.filter(Boolean).length;
	}

	async apply(): Promise<void> {
		const frame = this.#frame;
		const scan = this.scan;
		const info = frame.documents.doc;
		if (!info || !scan || frame.busy) return;
		const areas = areasOf(scan.candidates, this.checked);
		const n = this.checkedCount;
		if (n === 0) return;
		const confirmed = await frame.dialogs.askConfirm(t(APPLY_MESSAGE), {
			title: applyTitle(n),
			confirmLabel: applyLabel(n),
			destructive: true
		});
		if (!confirmed || frame.documents.doc?.handle !== info.handle || frame.busy) return;
		frame.busy = true;
		this.applying = true;
		try {
			let still: RedactArea[] | null = null;
			const done = await frame.documents.update(
				async (doc) => {
					const reply = await frame.backend.call('redact_areas_cmd', {
						request: { handle: doc.handle, areas, color: fillColour(this.fill) }
					});
					// Before the new document shows, so the change of handle is this apply's own.
					still = reply.stillReadable;
					this.#clearScan();
					this.scanHandle = reply.document.handle;
					this.notice = redactedNotice(n, reply.stillReadable.length === 0, reply.changedOutside, reply.removedWhole);
					return reply.document;
				},
				{ edited: true }
			);
			if (done && still && (still as RedactArea[]).length > 0)
				await frame.dialogs.showAlert(stillReadableMessage(still), t('Find & redact'));
		} finally {
			this.applying = false;
			frame.busy = false;
		}
	}

	/** The shown document changed (an edit, an undo, a tab switch) or closed. */
	documentShown(info: DocInfo | null): void {
		if (!info) {
			this.close();
			this.scanHandle = null;
			return;
		}
		if (info.handle === this.scanHandle) return;
		if (this.scan || this.notice !== null) {
			this.notice = this.scan ? t(CHANGED_NOTICE) : null;
			this.#clearScan();
		}
		this.scanHandle = info.handle;
	}

	/** Escape with no dialog open: leaves the peek first, else closes the panel. */
	escape(): boolean {
		if (!this.panelOpen) return false;
		if (this.peek) this.peek = false;
		else this.close();
		return true;
	}
}
