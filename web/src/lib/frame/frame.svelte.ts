// The frame's state: the features' states composed, what they share (the back end, the dialogs,
// the busy flag, the error banner) and the window's keyboard shortcuts. A feature keeps its state
// in a class in its own folder, made here and reached by its components through the context
// (./context.ts); its panel or dialog is a line of ./features.ts, its actions one of ./entries.ts,
// a tool's gestures on the page one of ./page-tools.ts.
import type { Backend } from '$lib/backend/backend';
import { errorText } from '$lib/backend/errors';
import type { DocInfo, Rect } from '$lib/backend/types';
import { translate as t } from '$lib/i18n';
import { AnnotationsState } from '$lib/annotate/annotations.svelte';
import { unavailableIds } from '$lib/catalogue/availability';
import { MODE_IDS } from '$lib/catalogue/tables';
import { ToolsState } from '$lib/catalogue/tools.svelte';
import { CompareState } from '$lib/compare/compare.svelte';
import { ContentState } from '$lib/documents/content.svelte';
import { DocumentsState } from '$lib/documents/documents.svelte';
import { DocToolsState } from '$lib/doctools/doctools.svelte';
import { FindState } from '$lib/find/find.svelte';
import { FormsState } from '$lib/forms/forms.svelte';
import { HistoryState } from '$lib/history/history.svelte';
import { HomeState } from '$lib/home/home.svelte';
import { ExportTools } from '$lib/export/export-tools.svelte';
import { PicturesState } from '$lib/export/pictures.svelte';
import { FlowsState } from '$lib/flows/flows.svelte';
import { TextExports } from '$lib/export/text-exports.svelte';
import { OcrState } from '$lib/ocr/ocr.svelte';
import { PagesState } from '$lib/pages/pages.svelte';
import { RedactState } from '$lib/redact/redact.svelte';
import { SelectionState } from '$lib/view/selection.svelte';
import { SignaturesState } from '$lib/signatures/signatures.svelte';
import { TextEditState } from '$lib/textedit/textedit.svelte';
import { scrollKeyOf, type Viewport } from '$lib/view/scrolling';
import { THUMBNAILS_AT_ONCE, TileQueue } from '$lib/view/tile-queue';
import { Dialogs } from './dialogs.svelte';
import { browserEnvironment, type Environment } from './environment';
import { COMPACT_WIDTH } from './zoom';

export interface KeyLike {
	key: string;
	code?: string;
	metaKey: boolean;
	ctrlKey: boolean;
	shiftKey: boolean;
	altKey: boolean;
	/** Focus is in a text input, a select or editable text. */
	inEditable: boolean;
	/** Focus is on another control that answers keys itself (a button, a check box, a link). */
	inControl?: boolean;
}

export class FrameState {
	readonly backend: Backend;
	readonly env: Environment;
	readonly dialogs = new Dialogs();
	/** The catalogue's entries this build does not offer. */
	readonly unavailable: string[];

	banner = $state<string | null>(null);
	/** A command that changes what is open is running. */
	busy = $state(false);

	readonly documents: DocumentsState;
	readonly content: ContentState;
	readonly history: HistoryState;
	readonly pages: PagesState;
	readonly home: HomeState;
	readonly tools: ToolsState;
	readonly selection: SelectionState;
	readonly annotations: AnnotationsState;
	readonly textedit: TextEditState;
	readonly doctools: DocToolsState;
	readonly forms: FormsState;
	readonly signatures: SignaturesState;
	readonly exports: ExportTools;
	readonly textExports: TextExports;
	readonly pictures: PicturesState;
	readonly find: FindState;
	readonly compare: CompareState;
	readonly ocr: OcrState;
	readonly flows: FlowsState;
	readonly redact: RedactState;
	/** Page bitmaps: the view's pages first, then thumbnails (see TileQueue). */
	readonly tiles: TileQueue;

	/** The document view on screen, while one is. */
	viewport: Viewport | null = null;

	constructor(backend: Backend, env: Environment = browserEnvironment()) {
		this.backend = backend;
		this.env = env;
		this.unavailable = unavailableIds((cmd) => backend.has(cmd));
		this.tiles = new TileQueue(
			(handle, page, width, signal) => backend.getPageBitmap(handle, page, width, signal),
			THUMBNAILS_AT_ONCE,
			(handle, page, width, signal) => backend.getPageImage(handle, page, width, signal)
		);
		this.documents = new DocumentsState(this);
		this.content = new ContentState(backend, () => this.documents.doc);
		this.history = new HistoryState(this);
		this.pages = new PagesState(this);
		this.home = new HomeState(this);
		this.tools = new ToolsState(this);
		this.selection = new SelectionState(this);
		this.annotations = new AnnotationsState(this);
		this.textedit = new TextEditState(this);
		this.doctools = new DocToolsState(this);
		this.forms = new FormsState(this);
		this.signatures = new SignaturesState(this);
		this.exports = new ExportTools(this);
		this.textExports = new TextExports(this);
		this.pictures = new PicturesState(this);
		this.find = new FindState(this);
		this.compare = new CompareState(this);
		this.ocr = new OcrState(this);
		this.flows = new FlowsState(this);
		this.redact = new RedactState(this);
	}

	get documentShown(): boolean {
		return this.documents.doc !== null && !this.home.overDocument;
	}

	/** The hits the view marks: the redaction scan's while its panel shows one, else the find bar's. */
	get shownHits(): { pageIndex: number; quads: Rect[] }[] {
		return this.redact.hits ?? (this.find.open ? this.find.hits : []);
	}

	/** The index in `shownHits` of the hit the view brings into sight; -1 for none. */
	get shownHitIndex(): number {
		return this.redact.hits ? this.redact.activeIndex : this.find.open ? this.find.activeIndex : -1;
	}

	get compact(): boolean {
		return this.env.windowWidth() <= COMPACT_WIDTH;
	}

	clearBanner(): void {
		this.banner = null;
	}

	showError(error: unknown): void {
		this.banner = errorText(error);
	}

	/**
	 * Runs one change of the shown document under the busy flag, and under the feature's own
	 * when one is given; the reply becomes current. Nothing runs while another command is busy.
	 * Answers whether the change ran and worked.
	 */
	async edit(run: (info: DocInfo) => Promise<DocInfo>, feature?: { busy: boolean }): Promise<boolean> {
		if (!this.documents.doc || this.busy) return false;
		if (feature) feature.busy = true;
		this.busy = true;
		try {
			return await this.documents.update(run, { edited: true });
		} finally {
			if (feature) feature.busy = false;
			this.busy = false;
		}
	}

	/** The answer of a native dialog; one that fails shows in the banner and answers null. */
	async ask<T>(dialog: () => Promise<T>): Promise<T | null> {
		try {
			return await dialog();
		} catch (e) {
			this.showError(e);
			return null;
		}
	}

	/** The document view that mounts becomes the viewport; answers the function that lets it go. */
	attachViewport(viewport: Viewport): () => void {
		this.viewport = viewport;
		return () => {
			if (this.viewport === viewport) this.viewport = null;
		};
	}

	/** The window's key handler; answers whether the key was used. */
	handleKey(e: KeyLike): boolean {
		const mod = e.metaKey || e.ctrlKey;
		const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
		const dialogOpen = this.dialogs.request !== null;
		// The scrolling keys move the document wherever the focus is, except in a field or on a
		// control of its own (a button reached with Tab still answers Space) and under a dialog.
		const scroll = scrollKeyOf(e.key, e.shiftKey);
		if (scroll && !mod && !e.altKey && this.documentShown && this.viewport) {
			if (e.inEditable || e.inControl || dialogOpen || this.tools.catalogueOpen) return false;
			this.viewport.scroll(scroll);
			return true;
		}
		const digit = /^(Digit|Numpad)([123])$/.exec(e.code ?? '')?.[2] ?? (/^[123]$/.test(e.key) ? e.key : null);
		if (digit && this.documentShown && !e.altKey && !dialogOpen && !this.tools.catalogueOpen) {
			if (mod || (!e.shiftKey && !e.inEditable)) {
				this.tools.setMode(MODE_IDS[Number(digit) - 1]);
				return true;
			}
		}
		// Escape closes what lies on top: the tools sheet before the find bar.
		if (e.key === 'Escape' && !mod && this.tools.toolsSheetOpen && !dialogOpen && !this.tools.catalogueOpen) {
			this.tools.toolsSheetOpen = false;
			return true;
		}
		if (e.key === 'Escape' && !mod && this.find.open && !dialogOpen) {
			this.find.close();
			return true;
		}
		if (e.key === 'Escape' && !mod && !dialogOpen && !this.tools.catalogueOpen) {
			if (this.redact.escape()) return true;
			// Last of what Escape closes: the error banner.
			if (this.banner === null) return false;
			this.clearBanner();
			return true;
		}
		if (!mod) return false;
		switch (key) {
			case 'f':
				if (!this.documentShown || dialogOpen || this.unavailable.includes('find')) return false;
				this.find.openBar();
				return true;
			case 'g':
				if (!this.find.open) return false;
				this.find.move(e.shiftKey ? -1 : 1);
				return true;
			case 'c':
				if (this.selection.current && !e.inEditable) {
					void this.selection.copy();
					return true;
				}
				return false;
			case 's':
				if (e.shiftKey) void this.history.saveCopy();
				else void this.history.save();
				return true;
			case 'p':
				this.dialogs.showToast("Printing isn't available in this build yet. Save a copy and print that.", {
					tone: 'warning',
					title: t('Print')
				});
				return true;
			case 'z':
				if (e.shiftKey) void this.history.redo();
				else void this.history.undo();
				return true;
		}
		return false;
	}
}
