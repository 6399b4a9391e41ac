// The home screen and the recent documents: showing home over a document and back, the recent
// list with its thumbnails, and the home screen's quick tools.
import { friendlyOpenError } from '$lib/backend/errors';
import type { Thumb } from '$lib/backend/recents';
import type { DocInfo, RecentEntry } from '$lib/backend/types';
import { translate as t } from '$lib/i18n';
import type { FrameState } from '$lib/frame/frame.svelte';
import type { EntryId } from '$lib/catalogue/tables';

/** How long a start with files waits for the shell to hand them over before it shows the home
 * screen. */
const STARTING_AT_MOST_MS = 10_000;

export class HomeState {
	/** Home is shown while a document is open. */
	overDocument = $state(false);
	recentMenuOpen = $state(false);
	recents = $state<RecentEntry[]>([]);
	recentsAt = $state(0);
	recentOpening = $state<string | null>(null);
	thumbs = $state<Record<string, Thumb>>({});
	/**
	 * Started with files that are still opening: the window shows neither the home screen nor a
	 * document until the first of them is shown (or none could be opened).
	 */
	starting = $state(false);

	readonly #frame: FrameState;
	#startingTimer: ReturnType<typeof setTimeout> | undefined;

	constructor(frame: FrameState) {
		this.#frame = frame;
		frame.documents.join(this);
		if ((frame.env.startupFiles?.() ?? 0) > 0) {
			this.starting = true;
			// Files that never come (the shell could not send them) leave the home screen.
			this.#startingTimer = setTimeout(() => this.startingDone(), STARTING_AT_MOST_MS);
		}
	}

	get shown(): boolean {
		return (this.#frame.documents.doc === null && !this.starting) || this.overDocument;
	}

	/** The files the application was started with have been handed over: the wait ends when they
	 * have been tried, however long the first of them takes to open. */
	startingHandedOver(): void {
		clearTimeout(this.#startingTimer);
	}

	/** The files the application was started with have been handed over and tried. */
	startingDone(): void {
		clearTimeout(this.#startingTimer);
		this.starting = false;
	}

	// A document come to the front is shown over the home screen.
	documentToFront(): void {
		this.overDocument = false;
	}

	// With the last tab closed the home screen shows, its recent files read again.
	documentsAllClosed(): void {
		this.overDocument = false;
		this.refreshRecents();
	}

	toggle(): void {
		const { documents, tools } = this.#frame;
		if (!documents.doc) return;
		// Back on the document, its view comes back where the tab left it (its own position).
		if (this.overDocument) {
			this.overDocument = false;
			return;
		}
		this.overDocument = true;
		tools.toolsSheetOpen = false;
		this.recentMenuOpen = false;
		this.refreshRecents();
	}

	refreshRecents(): void {
		const { backend } = this.#frame;
		this.recentsAt = Date.now();
		this.recents = backend.recentDocuments();
		this.thumbs = backend.thumbnails();
	}

	async openRecent(path: string): Promise<void> {
		if (this.recentOpening !== null) return;
		const frame = this.#frame;
		const { documents } = frame;
		frame.banner = null;
		const existing = documents.tabs.findIndex((tab) => tab.filePath === path);
		if (existing >= 0) {
			this.recentMenuOpen = false;
			await documents.switchTab(existing);
			return;
		}
		this.recentOpening = path;
		frame.busy = true;
		try {
			const info = await frame.backend.openRecent(path);
			if (!info) {
				this.refreshRecents();
				frame.dialogs.showToast(t("Couldn't reopen that one — it may have been moved, renamed or deleted."), {
					title: t('Recent')
				});
				return;
			}
			this.recentMenuOpen = false;
			await documents.addOpened(info, info.file_path || path);
		} catch (e) {
			frame.banner = friendlyOpenError(e, path, t);
		} finally {
			frame.busy = false;
			this.recentOpening = null;
		}
	}

	forgetRecent(path: string): void {
		const { backend } = this.#frame;
		backend.forgetRecent(path);
		backend.dropThumbnail(path);
		this.refreshRecents();
	}

	clearRecents(): void {
		const { backend } = this.#frame;
		backend.clearRecents();
		backend.clearThumbnails();
		this.refreshRecents();
		this.recentMenuOpen = false;
	}

	async makeThumbnail(info: DocInfo, path: string): Promise<void> {
		if (info.page_count === 0) return;
		const { backend, env } = this.#frame;
		try {
			const url = await env.makeThumbnail(backend, info);
			if (!url) return;
			backend.storeThumbnail(path, url);
			this.thumbs = backend.thumbnails();
		} catch {
			// Best effort: the card shows a document icon instead.
		}
	}

	/** A quick tool or an inline catalogue entry of the home screen. */
	async pickFromHome(id: EntryId): Promise<void> {
		const frame = this.#frame;
		if (frame.busy) return;
		frame.banner = null;
		if (frame.unavailable.includes(id)) return;
		// A PDF from pictures needs no document: the quick tool asks for the pictures.
		if (id === 'imagesToPdf') {
			await frame.pictures.choose();
			return;
		}
		// Flows run on files the panel picks itself.
		if (id === 'flows') {
			await frame.flows.show();
			return;
		}
		const path = await frame.documents.chooseAndOpen();
		if (path && frame.documents.doc && frame.documents.filePath === path && !frame.banner) frame.tools.pickFromCatalogue(id);
	}
}
