// One open document, shown as a tab: the back end's latest reply for it and where the reader is.
// What a tab keeps of its own (zoom, the page in view) lives here, so it comes back with the tab.
import type { DocInfo } from '$lib/backend/types';
import type { ViewPosition } from '$lib/view/scrolling';

export class DocumentTab {
	// Replies are replaced whole, never changed in place: no deep proxy over a long page list.
	doc: DocInfo;
	filePath: string;
	zoom = $state(1);
	currentPage = $state(0);
	/** Where this tab's view was scrolled to; none for a tab that starts at its top. */
	position: ViewPosition | null = null;
	/** A request to bring a page of this tab into sight; the nonce repeats a request. */
	goTo = $state<{ page: number; nonce: number } | null>(null);

	constructor(doc: DocInfo, filePath: string) {
		this.doc = $state.raw(doc);
		this.filePath = $state(filePath);
	}
}
