// Comparing the shown document, as it is now, with another PDF: the report (kept for the tab whose
// file it was made from), the entry chosen in the panel, and the region the view marks for it.
import type { Rect } from '$lib/backend/types';
import { withPassword } from '$lib/documents/password';
import type { FrameState } from '$lib/frame/frame.svelte';
import { COMPARE_WIDTH_PX, compareEntries, otherName, refinedQuads, type CompareEntry, type ComparisonResult } from './logic';

export interface CompareReport {
	report: ComparisonResult;
	otherName: string;
	forPath: string;
}

export interface RegionHighlight {
	pageIndex: number;
	rects: Rect[];
	nonce: number;
}

export class CompareState {
	report = $state.raw<CompareReport | null>(null);
	activeIndex = $state(-1);
	region = $state.raw<RegionHighlight | null>(null);
	running = $state(false);

	readonly #frame: FrameState;
	#nonce = 0;

	constructor(frame: FrameState) {
		this.#frame = frame;
	}

	/** The panel shows while the report is the shown tab's. */
	get shown(): boolean {
		return this.report !== null && this.report.forPath === this.#frame.documents.filePath;
	}

	/** The region the view marks: the chosen entry's, while the panel shows. */
	get shownRegion(): RegionHighlight | null {
		return this.shown ? this.region : null;
	}

	get entries(): CompareEntry[] {
		const doc = this.#frame.documents.doc;
		return this.report && doc ? compareEntries(this.report.report, doc.page_sizes) : [];
	}

	async run(): Promise<void> {
		const frame = this.#frame;
		const pathA = frame.documents.filePath;
		const handle = frame.documents.doc?.handle;
		if (!pathA || handle === undefined || this.running) return;
		const pathB = await frame.ask(() => frame.backend.pickOpenPath());
		if (!pathB) return;
		frame.clearBanner();
		this.running = true;
		try {
			// A protected other file asks for its password the way opening it would.
			const compared = await withPassword(frame.dialogs, pathB, (password) =>
				frame.backend.compareDocuments({ pathA, pathB, pixelTargetWidth: COMPARE_WIDTH_PX }, { handle, password })
			);
			if (!compared) return;
			const report = compared.value;
			this.report = { report, otherName: otherName(pathB), forPath: pathA };
			this.activeIndex = -1;
			this.region = null;
		} catch (e) {
			frame.showError(e);
		} finally {
			this.running = false;
		}
	}

	close(): void {
		this.report = null;
		this.activeIndex = -1;
		this.region = null;
	}

	async select(index: number): Promise<void> {
		const entry = this.entries[index];
		if (!entry || !entry.navigable) return;
		this.activeIndex = index;
		let rects = entry.rects;
		const removed = entry.removed.trim();
		const doc = this.#frame.documents.doc;
		if (entry.kind === 'text' && removed !== '' && rects.length > 0 && doc) {
			try {
				const found = await this.#frame.backend.call('search_document_cmd', {
					request: { handle: doc.handle, query: removed, matchCase: true, wholeWord: false }
				});
				rects = refinedQuads(found.hits, entry) ?? rects;
			} catch {
				// The entry's own rectangle marks it then.
			}
		}
		if (this.activeIndex !== index) return;
		this.region = { pageIndex: entry.pageIndex, rects, nonce: ++this.#nonce };
	}
}
