// The open documents as tabs: which one is shown, opening (one after the other, asking for
// passwords), switching and closing, and where each tab's replies go.
import { friendlyOpenError } from '$lib/backend/errors';
import type { DocInfo } from '$lib/backend/types';
import { translate as t } from '$lib/i18n';
import type { FrameState } from '$lib/frame/frame.svelte';
import { clampZoom, fitWidthZoom, pageRoom, zoomIn, zoomOut } from '$lib/frame/zoom';
import { isPicture } from '$lib/export/logic';
import { withPassword } from './password';
import { quoted } from './quoted';
import { DocumentTab } from './tab.svelte';

export { quoted };

const PDF_FILE = /\.pdf$/i;

/**
 * A feature that follows the shown document joins the documents' followers (`join`) and is told
 * of each change there, in the order the features joined.
 */
export interface DocumentFollower {
	/** The shown document is now `info`: a reply to a command, another tab come to the front, or
	 * none (null) once the last tab has closed. */
	documentShown?(info: DocInfo | null): void;
	/** Another document came to the front (a new tab, a switch): what belonged to the one before starts afresh. */
	documentToFront?(): void;
	/** The last tab closed. */
	documentsAllClosed?(): void;
}

export class DocumentsState {
	tabs = $state<DocumentTab[]>([]);
	activeIndex = $state(-1);

	readonly #frame: FrameState;
	#goToNonce = 0;
	#openChain: Promise<void> = Promise.resolve();
	readonly #followers: DocumentFollower[] = [];

	constructor(frame: FrameState) {
		this.#frame = frame;
	}

	/** `follower` is told of every change of the shown document from now on. */
	join(follower: DocumentFollower): void {
		this.#followers.push(follower);
	}

	#tell(change: (follower: DocumentFollower) => void): void {
		for (const follower of this.#followers) change(follower);
	}

	get active(): DocumentTab | null {
		return this.tabs[this.activeIndex] ?? null;
	}

	get doc(): DocInfo | null {
		return this.active?.doc ?? null;
	}

	get filePath(): string | null {
		return this.active?.filePath ?? null;
	}

	get zoom(): number {
		return this.active?.zoom ?? 1;
	}

	get currentPage(): number {
		return this.active?.currentPage ?? 0;
	}

	/** The reply `info` is for the document shown now. */
	isShown(info: DocInfo): boolean {
		return this.doc?.handle === info.handle;
	}

	/** A tab other than `except` holds `path`. */
	holds(path: string, except: DocumentTab | null = null): boolean {
		return this.tabs.some((tab) => tab !== except && tab.filePath === path);
	}

	// The view.

	setZoom(z: number): void {
		const tab = this.active;
		if (tab) tab.zoom = clampZoom(z);
	}

	zoomIn(): void {
		this.setZoom(zoomIn(this.zoom));
	}

	zoomOut(): void {
		this.setZoom(zoomOut(this.zoom));
	}

	resetZoom(): void {
		this.setZoom(1);
	}

	/** The view of `tab` reports the page at its top (`tab` is the active one unless given). */
	setCurrentPage(page: number, tab: DocumentTab | null = this.active): void {
		if (tab && page !== tab.currentPage) tab.currentPage = page;
	}

	/** The shown tab's request to bring a page into sight; it belongs to that tab alone. */
	get goTo(): { page: number; nonce: number } | null {
		return this.active?.goTo ?? null;
	}

	goToPage(page: number): void {
		const tab = this.active;
		if (tab) tab.goTo = { page, nonce: ++this.#goToNonce };
	}

	/** The view of `tab` has scrolled to its request `nonce`: asked once, done once. */
	goToDone(tab: DocumentTab, nonce: number): void {
		if (tab.goTo?.nonce === nonce) tab.goTo = null;
	}

	// Replies.

	/**
	 * Runs a command on the shown document; its reply replaces the document of the tab it ran for.
	 * After an edit the lists that follow edits load again. A failure shows in the banner; answers
	 * whether the command worked.
	 */
	async update(run: (info: DocInfo) => Promise<DocInfo>, { edited }: { edited: boolean }): Promise<boolean> {
		const frame = this.#frame;
		const info = this.doc;
		if (!info) return false;
		const tab = this.active;
		frame.banner = null;
		try {
			const reply = await run(info);
			this.apply(tab, reply);
			if (edited && tab === this.active) await frame.content.refresh('edited');
			return true;
		} catch (e) {
			frame.showError(e);
			return false;
		}
	}

	/** A reply for the document of `tab`; what is shown follows only while that tab is active. */
	apply(tab: DocumentTab | null, info: DocInfo): void {
		if (tab && tab !== this.active) {
			tab.doc = info;
			return;
		}
		this.#show(info);
	}

	#show(info: DocInfo): void {
		const tab = this.active;
		if (!tab) return;
		const frame = this.#frame;
		tab.doc = info;
		if (frame.compact && info.page_sizes.length > 0) {
			tab.zoom = fitWidthZoom(pageRoom(frame.viewport?.width?.() ?? null, frame.env.windowWidth()), info.page_sizes[0].width);
		}
		if (tab.currentPage >= info.page_count) tab.currentPage = Math.max(0, info.page_count - 1);
		this.#tell((f) => f.documentShown?.(info));
	}

	// Opening.

	/** Opens a path into a tab; opens run one after the other. */
	openPath(path: string): Promise<void> {
		const run = this.#openChain.then(() => this.#openNow(path));
		this.#openChain = run.catch(() => undefined);
		return run;
	}

	async #openNow(path: string): Promise<void> {
		const existing = this.tabs.findIndex((tab) => tab.filePath === path);
		if (existing >= 0) {
			await this.switchTab(existing);
			return;
		}
		const frame = this.#frame;
		frame.busy = true;
		try {
			const opened = await this.#openWithPassword(path);
			// A document opened with a password gets no thumbnail: a picture of its first page
			// would be kept unprotected in the page's storage.
			if (opened) {
				await this.addOpened(opened.info, path, { thumbnail: !opened.withPassword });
				// A damaged file is shown as read again; the user's file is as it was until saved.
				if (opened.info.repaired) {
					frame.dialogs.showToast(t('This file was damaged and has been repaired. Save it to keep the repaired copy.'), {
						title: t('File repaired'),
						tone: 'warning',
						durationMs: 12000
					});
				}
			}
		} catch (e) {
			frame.banner = friendlyOpenError(e, path, t);
		} finally {
			frame.busy = false;
		}
	}

	async #openWithPassword(path: string): Promise<{ info: DocInfo; withPassword: boolean } | null> {
		const { backend, dialogs } = this.#frame;
		const opened = await withPassword(dialogs, path, (password) => backend.openDocument(path, password));
		return opened && { info: opened.value, withPassword: opened.withPassword };
	}

	/** A document the back end has already opened becomes a new, active tab. */
	async addOpened(info: DocInfo, path: string, { thumbnail = true }: { thumbnail?: boolean } = {}): Promise<void> {
		const frame = this.#frame;
		this.tabs.push(new DocumentTab(info, path));
		this.activeIndex = this.tabs.length - 1;
		this.#show(info);
		this.#tell((f) => f.documentToFront?.());
		await frame.env.settle();
		if (thumbnail) void frame.home.makeThumbnail(info, path);
		await frame.content.refresh('shown');
		if (frame.tools.mode === 'read' && this.isShown(info) && frame.content.formFields.items.length > 0) {
			frame.tools.setMode('annotate', false);
		}
	}

	/** The open button of the top bar and the home screen. */
	async openButton(): Promise<void> {
		const frame = this.#frame;
		if (frame.busy) return;
		frame.banner = null;
		await this.chooseAndOpen();
	}

	/** Asks for a file and opens it; answers the path when a PDF was chosen, else null. */
	async chooseAndOpen(): Promise<string | null> {
		const frame = this.#frame;
		const path = await frame.ask(() => frame.backend.pickOpenPath());
		if (!path) return null;
		if (isPicture(path)) {
			this.#frame.pictures.append([path]);
			return null;
		}
		await this.openPath(path);
		return path;
	}

	/** Dropped PDFs open one after another in the dropped order; dropped pictures join the
	 * pictures list; anything else is left alone. */
	onFilesDropped(paths: string[]): void {
		const pictures: string[] = [];
		const opens: Promise<void>[] = [];
		for (const raw of paths) {
			const path = raw.trim();
			if (isPicture(path)) pictures.push(path);
			else if (PDF_FILE.test(path)) opens.push(this.openPath(path));
		}
		this.#frame.pictures.append(pictures);
		// The first drop of a start with files is those files: once the first of them is shown (or
		// every one has failed), the window stops waiting for them.
		const home = this.#frame.home;
		if (home.starting) {
			home.startingHandedOver();
			if (opens.length === 0) home.startingDone();
			else {
				const done = () => home.startingDone();
				opens[0].then(done, done);
			}
		}
	}

	// Switching and closing.

	async switchTab(index: number): Promise<void> {
		const frame = this.#frame;
		frame.home.overDocument = false;
		if (index < 0 || index >= this.tabs.length || index === this.activeIndex) return;
		this.activeIndex = index;
		this.#show(this.tabs[index].doc);
		this.#tell((f) => f.documentToFront?.());
		await frame.env.settle();
		await frame.content.refresh('shown');
	}

	async closeTab(index: number): Promise<void> {
		const tab = this.tabs[index];
		if (!tab) return;
		const frame = this.#frame;
		if (tab.doc.is_dirty) {
			const ok = await frame.dialogs.askConfirm(`${quoted(tab.filePath)} has unsaved changes. Close it anyway?`, {
				title: t('Unsaved changes'),
				confirmLabel: t('Discard and close'),
				destructive: true
			});
			if (!ok) return;
		}
		try {
			await frame.backend.call('close_document', { handle: tab.doc.handle });
		} catch (e) {
			console.error(`closeDocument failed for handle ${tab.doc.handle}:`, e);
		}
		const at = this.tabs.indexOf(tab);
		if (at < 0) return;
		this.tabs.splice(at, 1);
		this.activeIndex = -1;
		if (this.tabs.length > 0) {
			await this.switchTab(Math.min(at, this.tabs.length - 1));
			return;
		}
		this.#tell((f) => f.documentShown?.(null));
		this.#tell((f) => f.documentsAllClosed?.());
	}
}
