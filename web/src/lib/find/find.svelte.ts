// Find in the shown document: the bar's query and options, the hits of the latest search (an
// older search's answer is dropped by its generation), the active hit, and the results list.
import type { DocInfo, SearchHit } from '$lib/backend/types';
import type { FrameState } from '$lib/frame/frame.svelte';

export const SEARCH_DELAY_MS = 200;

export class FindState {
	/** The results list beside the document; kept across openings. */
	showList = $state(false);
	query = $state('');
	matchCase = $state(false);
	wholeWord = $state(false);
	hits = $state.raw<SearchHit[]>([]);
	activeIndex = $state(-1);
	busy = $state(false);
	searched = $state(false);
	truncated = $state(false);
	/** Counts up whenever the input should take the focus (and select its text). */
	focusRequest = $state(0);

	readonly #frame: FrameState;
	#generation = 0;
	#timer: ReturnType<typeof setTimeout> | undefined;
	#searchedHandle: number | null = null;

	constructor(frame: FrameState) {
		this.#frame = frame;
	}

	get open(): boolean {
		return !!this.#frame.tools.openPanels.find;
	}

	openBar(): void {
		const frame = this.#frame;
		if (!frame.documents.doc) return;
		// Find and Find & redact never show together.
		frame.tools.openPanels.findRedact = false;
		frame.tools.openPanels.find = true;
		this.focusRequest++;
	}

	close(): void {
		clearTimeout(this.#timer);
		this.#generation++;
		this.#frame.tools.openPanels.find = false;
		this.#reset();
	}

	toggle(): void {
		if (this.open) this.close();
		else this.openBar();
	}

	/** Typing: the search runs when the typing has paused. */
	type(query: string): void {
		this.query = query;
		clearTimeout(this.#timer);
		this.#timer = setTimeout(() => void this.search(), SEARCH_DELAY_MS);
	}

	/** Enter: the first search at once, afterwards the next (Shift: the previous) hit. */
	enter(backwards: boolean): void {
		if (this.hits.length === 0 && !this.searched) {
			clearTimeout(this.#timer);
			void this.search();
			return;
		}
		this.move(backwards ? -1 : 1);
	}

	move(step: number): void {
		const n = this.hits.length;
		if (n === 0) return;
		this.activeIndex = (((this.activeIndex + step) % n) + n) % n;
	}

	select(index: number): void {
		if (index >= 0 && index < this.hits.length) this.activeIndex = index;
	}

	toggleCase(): void {
		this.matchCase = !this.matchCase;
		void this.search();
	}

	toggleWord(): void {
		this.wholeWord = !this.wholeWord;
		void this.search();
	}

	/** The shown document's reply is now `info`: an open bar searches the new handle again. */
	follow(info: DocInfo | null): void {
		if (!info) {
			this.close();
			return;
		}
		if (this.open && info.handle !== this.#searchedHandle && this.query.trim() !== '') void this.search();
	}

	async search(): Promise<void> {
		clearTimeout(this.#timer);
		const mine = ++this.#generation;
		const frame = this.#frame;
		const doc = frame.documents.doc;
		if (!doc || this.query.trim() === '') {
			this.#reset();
			return;
		}
		this.busy = true;
		this.#searchedHandle = doc.handle;
		try {
			const reply = await frame.backend.call('search_document_cmd', {
				request: {
					handle: doc.handle,
					query: this.query,
					matchCase: this.matchCase,
					wholeWord: this.wholeWord
				}
			});
			if (mine !== this.#generation) return;
			this.hits = reply.hits;
			this.truncated = reply.truncated;
			this.searched = true;
			this.activeIndex = reply.hits.length > 0 ? 0 : -1;
		} catch (e) {
			if (mine !== this.#generation) return;
			frame.showError(e);
			this.hits = [];
			this.activeIndex = -1;
			this.searched = true;
		} finally {
			if (mine === this.#generation) this.busy = false;
		}
	}

	/** What the count beside the input reads. */
	get countText(): string {
		if (this.busy && !this.searched) return '…';
		if (this.hits.length > 0) return `${this.activeIndex + 1} of ${this.hits.length}${this.truncated ? '+' : ''}`;
		if (this.searched) return 'No matches';
		return '';
	}

	#reset(): void {
		this.hits = [];
		this.activeIndex = -1;
		this.truncated = false;
		this.searched = false;
		this.busy = false;
	}
}
