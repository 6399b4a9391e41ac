// The frame's state: the open documents as tabs, the current document, mode and tool, the
// busy flag, the error banner, and every action that routes to the back end.
import type { Backend } from '$lib/backend/backend';
import { errorText, fileName, friendlyOpenError, isPasswordRequired } from '$lib/backend/errors';
import type { Thumb } from '$lib/backend/recents';
import type {
	Colour,
	DocInfo,
	FormFieldInfo,
	OutlineEntry,
	PageAnnotation,
	Rect,
	RecentEntry,
	SignatureInfo,
	SplitMode
} from '$lib/backend/types';
import { translate as t } from '$lib/i18n';
import { ACTIONS, MODE_IDS, actionById, toolById, type ModeId } from '$lib/catalogue/tables';
import { unavailableIds } from '$lib/catalogue/availability';
import type { States } from '$lib/catalogue/catalogue';
import { Dialogs } from './dialogs.svelte';
import { clampZoom, fitWidthZoom, zoomIn, zoomOut, COMPACT_WIDTH } from './zoom';

export interface DocumentTab {
	doc: DocInfo;
	filePath: string;
	zoom: number;
	currentPage: number;
}

export interface TextSelectionState {
	pageIndex: number;
	quads: Rect[];
	text: string;
}

export const MODE_KEY = 'vellumcraft.mode';

export interface Environment {
	storage: () => Storage | undefined;
	windowWidth: () => number;
	/** Lets the view mount before the lists load: two animation frames and one task turn. */
	settle: () => Promise<void>;
	clipboardWrite: (text: string) => Promise<void>;
	makeThumbnail: (backend: Backend, info: DocInfo) => Promise<string | null>;
}

function browserStorage(): Storage | undefined {
	try {
		return globalThis.localStorage ?? undefined;
	} catch {
		return undefined;
	}
}

function settleInBrowser(): Promise<void> {
	return new Promise((resolve) => {
		const raf = globalThis.requestAnimationFrame ?? ((cb: FrameRequestCallback) => setTimeout(() => cb(0), 16));
		raf(() => raf(() => setTimeout(resolve, 0)));
	});
}

/** Page 1 at 160 px on white, as a JPEG data URL; null when there is nothing to draw. */
async function thumbnailInBrowser(backend: Backend, info: DocInfo): Promise<string | null> {
	const bitmap = await backend.getPageBitmap(info.handle, 0, 160);
	if (bitmap.width === 0 || bitmap.height === 0) return null;
	const page = document.createElement('canvas');
	page.width = bitmap.width;
	page.height = bitmap.height;
	const pctx = page.getContext('2d');
	if (!pctx) return null;
	pctx.putImageData(new ImageData(new Uint8ClampedArray(bitmap.rgba), bitmap.width, bitmap.height), 0, 0);
	const out = document.createElement('canvas');
	out.width = bitmap.width;
	out.height = bitmap.height;
	const octx = out.getContext('2d');
	if (!octx) return null;
	octx.fillStyle = '#ffffff';
	octx.fillRect(0, 0, out.width, out.height);
	octx.drawImage(page, 0, 0);
	return out.toDataURL('image/jpeg', 0.72);
}

export function browserEnvironment(): Environment {
	return {
		storage: browserStorage,
		windowWidth: () => (typeof window === 'undefined' ? 1100 : window.innerWidth),
		settle: settleInBrowser,
		clipboardWrite: (text) => navigator.clipboard.writeText(text),
		makeThumbnail: thumbnailInBrowser
	};
}

function readStoredMode(storage: Storage | undefined): ModeId {
	try {
		const v = storage?.getItem(MODE_KEY);
		return MODE_IDS.includes(v as ModeId) ? (v as ModeId) : 'read';
	} catch {
		return 'read';
	}
}

const PICTURE = /\.(jpe?g|png)$/i;
const PDF_FILE = /\.pdf$/i;

function quoted(path: string): string {
	return `“${fileName(path)}”`;
}

export type RefreshSet = { annotations?: boolean; fields?: boolean; signatures?: boolean };
const EDIT_REFRESH: RefreshSet = { annotations: true, fields: true };
const ALL_REFRESH: RefreshSet = { annotations: true, fields: true, signatures: true };

export class AppState {
	readonly backend: Backend;
	readonly env: Environment;
	readonly dialogs = new Dialogs();
	readonly unavailable: string[];

	tabs = $state<DocumentTab[]>([]);
	activeIndex = $state(-1);
	// Replies are replaced whole, never changed in place: no deep proxy over a long page list.
	doc = $state.raw<DocInfo | null>(null);
	filePath = $state<string | null>(null);
	zoom = $state(1);
	currentPage = $state(0);

	homeOverDocument = $state(false);
	mode = $state<ModeId>('read');
	activeTool = $state('select');
	colours = $state<Record<string, Colour>>({});
	banner = $state<string | null>(null);
	busy = $state(false);
	pageOpBusy = $state(false);
	saving = $state(false);
	historyBusy = $state(false);
	openPanels = $state<Record<string, boolean>>({});
	catalogueOpen = $state(false);
	toolsSheetOpen = $state(false);
	recentMenuOpen = $state(false);

	annotations = $state<PageAnnotation[]>([]);
	formFields = $state<FormFieldInfo[]>([]);
	signatures = $state<SignatureInfo[]>([]);
	outline = $state<OutlineEntry[]>([]);
	selection = $state<TextSelectionState | null>(null);
	goTo = $state<{ page: number; nonce: number } | null>(null);
	splitRequest = $state<number[] | null>(null);
	cropScope = $state<'page' | 'all'>('page');

	recents = $state<RecentEntry[]>([]);
	recentsAt = $state(0);
	recentOpening = $state<string | null>(null);
	thumbs = $state<Record<string, Thumb>>({});

	#goToNonce = 0;
	#openChain: Promise<void> = Promise.resolve();
	#guardRunning = false;
	#homeReturn: { tab: number; page: number } | null = null;

	constructor(backend: Backend, env: Environment = browserEnvironment()) {
		this.backend = backend;
		this.env = env;
		this.unavailable = unavailableIds((cmd) => backend.has(cmd));
		this.mode = readStoredMode(env.storage());
	}

	// Derived views.

	get activeTab(): DocumentTab | null {
		return this.tabs[this.activeIndex] ?? null;
	}

	get homeShown(): boolean {
		return this.doc === null || this.homeOverDocument;
	}

	get documentShown(): boolean {
		return this.doc !== null && !this.homeOverDocument;
	}

	get compact(): boolean {
		return this.env.windowWidth() <= COMPACT_WIDTH;
	}

	// Mirrored tab state.

	#mirror(): void {
		const tab = this.tabs[this.activeIndex];
		if (!tab || !this.doc || this.filePath === null) return;
		tab.doc = this.doc;
		tab.filePath = this.filePath;
		tab.zoom = this.zoom;
		tab.currentPage = this.currentPage;
	}

	#setDoc(info: DocInfo): void {
		const handleChanged = this.doc?.handle !== info.handle;
		this.doc = info;
		if (this.compact && info.page_sizes.length > 0) {
			this.zoom = fitWidthZoom(this.env.windowWidth(), info.page_sizes[0].width);
		}
		if (this.currentPage >= info.page_count) this.currentPage = Math.max(0, info.page_count - 1);
		this.selection = null;
		this.#mirror();
		if (handleChanged) void this.#reloadOutline();
	}

	setZoom(z: number): void {
		this.zoom = clampZoom(z);
		this.#mirror();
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

	setCurrentPage(page: number): void {
		if (page === this.currentPage) return;
		this.currentPage = page;
		this.#mirror();
	}

	goToPage(page: number): void {
		this.goTo = { page, nonce: ++this.#goToNonce };
	}

	// Banner and services.

	clearBanner(): void {
		this.banner = null;
	}

	showError(error: unknown): void {
		this.banner = errorText(error);
	}

	// Reply and refresh.


	async refresh(which: RefreshSet): Promise<void> {
		const info = this.doc;
		if (!info) return;
		const jobs: Promise<void>[] = [];
		if (which.annotations) jobs.push(this.#reloadAnnotations(info));
		if (which.fields) jobs.push(this.#reloadFields(info));
		if (which.signatures) jobs.push(this.#reloadSignatures(info));
		await Promise.all(jobs);
	}

	#stillCurrent(info: DocInfo): boolean {
		return this.doc?.handle === info.handle;
	}

	async #reloadAnnotations(info: DocInfo): Promise<void> {
		if (!this.backend.has('list_page_annotations')) {
			this.annotations = [];
			return;
		}
		try {
			const pages = await Promise.all(
				Array.from({ length: info.page_count }, (_, i) =>
					this.backend.listPageAnnotations(info.handle, i).then((list) => list.map((a) => ({ ...a, pageIndex: i })))
				)
			);
			if (this.#stillCurrent(info)) this.annotations = pages.flat();
		} catch (e) {
			logReload('failed to load annotations', e);
		}
	}

	async #reloadFields(info: DocInfo): Promise<void> {
		if (!this.backend.has('list_form_fields_cmd')) {
			this.formFields = [];
			return;
		}
		try {
			const fields = await this.backend.listFormFields(info.handle);
			if (this.#stillCurrent(info)) this.formFields = fields;
		} catch (e) {
			logReload('failed to load form fields', e);
		}
	}

	async #reloadSignatures(info: DocInfo): Promise<void> {
		if (!this.backend.has('list_signatures_cmd')) {
			this.signatures = [];
			return;
		}
		try {
			const list = await this.backend.listSignatures(info.handle);
			if (this.#stillCurrent(info)) this.signatures = list;
		} catch (e) {
			logReload('failed to load signatures', e);
		}
	}

	async #reloadOutline(): Promise<void> {
		const info = this.doc;
		if (!info || !this.backend.has('document_outline_cmd')) {
			this.outline = [];
			return;
		}
		try {
			const entries = await this.backend.documentOutline(info.handle);
			if (this.#stillCurrent(info)) this.outline = entries;
		} catch (e) {
			logReload('failed to load the outline', e);
			if (this.#stillCurrent(info)) this.outline = [];
		}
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
		this.busy = true;
		try {
			const info = await this.#openWithPassword(path);
			if (info) await this.addOpenedDocument(info, path);
		} catch (e) {
			this.banner = friendlyOpenError(errorText(e), path, t);
		} finally {
			this.busy = false;
		}
	}

	async #openWithPassword(path: string): Promise<DocInfo | null> {
		try {
			return await this.backend.openDocument(path, null);
		} catch (e) {
			if (!isPasswordRequired(e)) throw e;
		}
		let message = `${quoted(path)} is password-protected. Enter its password to open it:`;
		for (let attempt = 0; attempt < 3; attempt++) {
			const password = await this.dialogs.askText(message, {
				title: t('Password required'),
				confirmLabel: t('Open'),
				password: true
			});
			if (password === null) return null;
			try {
				return await this.backend.openDocument(path, password);
			} catch (e) {
				if (!errorText(e).toLowerCase().includes('password')) throw e;
				message = `That password didn't open ${quoted(path)}. Try again:`;
			}
		}
		throw `Couldn't open ${quoted(path)} — the password wasn't accepted.`;
	}

	/** A document the back end has already opened becomes a new, active tab. */
	async addOpenedDocument(info: DocInfo, path: string): Promise<void> {
		this.tabs.push({ doc: info, filePath: path, zoom: 1, currentPage: 0 });
		this.activeIndex = this.tabs.length - 1;
		this.zoom = 1;
		this.currentPage = 0;
		this.filePath = path;
		this.#setDoc(info);
		this.#resetTool();
		this.homeOverDocument = false;
		this.#closeTransientPanels();
		await this.env.settle();
		void this.#makeThumbnail(info, path);
		await this.refresh(ALL_REFRESH);
		if (this.mode === 'read' && this.#stillCurrent(info) && this.formFields.length > 0) this.setMode('annotate', false);
	}

	async #makeThumbnail(info: DocInfo, path: string): Promise<void> {
		if (info.page_count === 0) return;
		try {
			const url = await this.env.makeThumbnail(this.backend, info);
			if (!url) return;
			this.backend.storeThumbnail(path, url);
			this.thumbs = this.backend.thumbnails();
		} catch {
			// Best effort: the card shows a document icon instead.
		}
	}

	#resetTool(): void {
		this.activeTool = 'select';
		this.selection = null;
	}

	#closeTransientPanels(): void {
		// The find bar is closed on every open and tab switch; it lives with the find feature.
		this.openPanels.find = false;
	}

	async switchTab(index: number): Promise<void> {
		this.homeOverDocument = false;
		if (index < 0 || index >= this.tabs.length || index === this.activeIndex) return;
		this.activeIndex = index;
		const tab = this.tabs[index];
		this.filePath = tab.filePath;
		this.zoom = tab.zoom;
		this.currentPage = tab.currentPage;
		this.#setDoc(tab.doc);
		this.#resetTool();
		this.#closeTransientPanels();
		await this.env.settle();
		await this.refresh(ALL_REFRESH);
		if (this.currentPage > 0) this.goToPage(this.currentPage);
	}

	async closeTab(index: number): Promise<void> {
		const tab = this.tabs[index];
		if (!tab) return;
		if (tab.doc.is_dirty) {
			const ok = await this.dialogs.askConfirm(`${quoted(tab.filePath)} has unsaved changes. Close it anyway?`, {
				title: t('Unsaved changes'),
				confirmLabel: t('Discard and close'),
				destructive: true
			});
			if (!ok) return;
		}
		try {
			await this.backend.closeDocument(tab.doc.handle);
		} catch (e) {
			console.error(`closeDocument failed for handle ${tab.doc.handle}:`, e);
		}
		const at = this.tabs.indexOf(tab);
		if (at < 0) return;
		this.tabs.splice(at, 1);
		if (this.tabs.length === 0) {
			this.activeIndex = -1;
			this.doc = null;
			this.filePath = null;
			this.outline = [];
			this.annotations = [];
			this.formFields = [];
			this.signatures = [];
			this.selection = null;
			this.openPanels = {};
			this.homeOverDocument = false;
			this.refreshRecents();
			return;
		}
		this.activeIndex = -1;
		await this.switchTab(Math.min(at, this.tabs.length - 1));
	}

	// Saving and history.

	async save(): Promise<boolean> {
		const info = this.doc;
		if (!info || this.busy || this.saving) return false;
		const tab = this.activeTab;
		this.saving = true;
		this.banner = null;
		try {
			const reply = await this.backend.saveDocument(info.handle);
			this.#applyToTab(tab, reply);
			return true;
		} catch (e) {
			this.showError(e);
			return false;
		} finally {
			this.saving = false;
		}
	}

	async saveCopy(): Promise<void> {
		const info = this.doc;
		if (!info || this.busy || this.saving) return;
		const tab = this.activeTab;
		this.banner = null;
		let path: string | null;
		try {
			path = await this.backend.pickSavePath(info.file_path);
		} catch (e) {
			this.showError(e);
			return;
		}
		if (!path) return;
		const other = this.tabs.find((x) => x !== tab && x.filePath === path);
		if (other) {
			this.banner = `${quoted(path)} is open in another tab. Close that tab first, or choose another name.`;
			return;
		}
		this.saving = true;
		try {
			const reply = await this.backend.saveDocumentAtPath(info.handle, path);
			if (tab) tab.filePath = path;
			if (tab === this.activeTab) this.filePath = path;
			this.#applyToTab(tab, reply);
		} catch (e) {
			this.showError(e);
		} finally {
			this.saving = false;
		}
	}

	/** A reply for the document of `tab`; the current state follows only while it is active. */
	#applyToTab(tab: DocumentTab | null, info: DocInfo): void {
		if (tab && tab !== this.activeTab) {
			tab.doc = info;
			return;
		}
		this.#setDoc(info);
	}

	async undo(): Promise<void> {
		await this.#history('undo');
	}

	async redo(): Promise<void> {
		await this.#history('redo');
	}

	async #history(which: 'undo' | 'redo'): Promise<void> {
		const info = this.doc;
		if (!info || this.busy || this.historyBusy) return;
		if (which === 'undo' ? !info.can_undo : !info.can_redo) return;
		const tab = this.activeTab;
		this.historyBusy = true;
		this.banner = null;
		try {
			const reply = which === 'undo' ? await this.backend.undo(info.handle) : await this.backend.redo(info.handle);
			this.#applyToTab(tab, reply);
			if (tab === this.activeTab) await this.refresh(EDIT_REFRESH);
		} catch (e) {
			this.showError(e);
		} finally {
			this.historyBusy = false;
		}
	}

	// Closing the window.

	/** The shell's close request: asks about unsaved work, then closes the window. */
	async onCloseRequested(): Promise<void> {
		// A second request while the first is still asking would stack a second guard.
		if (this.#guardRunning) return;
		this.#guardRunning = true;
		try {
			if (await this.unsavedGuard('close')) await this.backend.confirmClose();
		} catch (e) {
			this.showError(e);
		} finally {
			this.#guardRunning = false;
		}
	}

	get guardRunning(): boolean {
		return this.#guardRunning;
	}

	async unsavedGuard(verb: string): Promise<boolean> {
		const dirty = this.tabs.filter((tab) => tab.doc.is_dirty);
		if (dirty.length === 0) return true;
		if (dirty.length > 1) {
			const names = dirty.map((tab) => fileName(tab.filePath)).join(', ');
			return this.dialogs.askConfirm(
				`${dirty.length} documents have unsaved changes: ${names}.\nClose anyway and lose them?`,
				{ title: t('Unsaved changes'), confirmLabel: t('Discard all and close'), destructive: true }
			);
		}
		const index = this.tabs.indexOf(dirty[0]);
		if (index !== this.activeIndex) await this.switchTab(index);
		const saveFirst = await this.dialogs.askConfirm(`You have unsaved changes. Save them before you ${verb}?`, {
			title: t('Unsaved changes'),
			confirmLabel: t('Save and continue')
		});
		if (saveFirst) return this.save();
		return this.dialogs.askConfirm('Discard your changes? They will be lost.', {
			title: t('Discard changes?'),
			confirmLabel: t('Discard'),
			destructive: true
		});
	}

	// Dropped files and the open button.

	onFilesDropped(paths: string[]): void {
		for (const raw of paths) {
			const path = raw.trim();
			if (PICTURE.test(path)) this.#picturesUnavailable();
			else if (PDF_FILE.test(path)) void this.openPath(path);
		}
	}

	#picturesUnavailable(): void {
		this.dialogs.showToast("Making a PDF from pictures isn't available in this build yet.", {
			tone: 'warning',
			title: t('Create PDF from images…')
		});
	}

	async openButton(): Promise<void> {
		if (this.busy) return;
		this.banner = null;
		let path: string | null;
		try {
			path = await this.backend.pickOpenPath();
		} catch (e) {
			this.showError(e);
			return;
		}
		if (!path) return;
		if (PICTURE.test(path.trim())) this.#picturesUnavailable();
		else await this.openPath(path);
	}

	// Copying.

	async copySelection(): Promise<void> {
		const sel = this.selection;
		if (!sel) return;
		try {
			await this.env.clipboardWrite(sel.text);
			const n = [...sel.text].length;
			this.dialogs.showToast(n === 1 ? `Copied ${n} character.` : `Copied ${n} characters.`);
		} catch {
			this.banner = "Couldn't copy — this browser refused clipboard access.";
		}
	}

	async selectText(pageIndex: number, rect: Rect): Promise<void> {
		const info = this.doc;
		if (!info || this.busy) return;
		try {
			const reply = await this.backend.selectText({
				handle: info.handle,
				pageIndex,
				x0: rect[0],
				y0: rect[3],
				x1: rect[2],
				y1: rect[1]
			});
			if (!this.#stillCurrent(info)) return;
			this.selection = reply.quads.length > 0 ? { pageIndex, quads: reply.quads, text: reply.text } : null;
		} catch (e) {
			this.showError(e);
		}
	}

	/** A click under "select" or "erase": the topmost annotation under the point, if any. */
	toolClick(pageIndex: number, x: number, y: number): void {
		const hit = [...this.annotations]
			.reverse()
			.find(
				(a) => a.pageIndex === pageIndex && x >= a.rect[0] - 2 && x <= a.rect[2] + 2 && y >= a.rect[1] - 2 && y <= a.rect[3] + 2
			);
		if (!hit) return;
		// Following links and deleting marks come with the annotation tools.
	}

	// Modes and tools.

	setMode(m: ModeId, store = true): void {
		if (store) {
			try {
				this.env.storage()?.setItem(MODE_KEY, m);
			} catch {
				// The mode then lasts only for this page load.
			}
		}
		if (m === this.mode) return;
		this.mode = m;
		if (!toolById(this.activeTool)?.modes.includes(m) && this.activeTool !== 'select') this.#setTool('select');
		for (const a of ACTIONS) {
			if (a.kind === 'panel' && this.openPanels[a.id] && !a.modes.includes(m)) this.runEntry(a.id);
		}
	}

	selectTool(id: string): void {
		const entry = toolById(id);
		if (!entry?.modes.includes(this.mode)) this.setMode(entry?.modes[0] ?? 'annotate');
		this.#setTool(id);
	}

	#setTool(id: string): void {
		if (this.activeTool === id) return;
		this.activeTool = id;
		this.selection = null;
	}

	/** The crop tool of the pages panel, which no mode lists. */
	startCropTool(): void {
		this.#setTool('crop');
	}

	endCropTool(): void {
		this.#setTool('select');
	}

	colourOf(toolId: string, palette: readonly Colour[]): Colour {
		return this.colours[toolId] ?? palette[0];
	}

	setColour(toolId: string, colour: Colour): void {
		this.colours[toolId] = colour;
	}

	// Entries of the tools bar and the catalogue.

	get entryStates(): States {
		const states: States = {};
		for (const a of ACTIONS) states[a.id] = { hidden: this.unavailable.includes(a.id) };
		states.pages = { ...states.pages, selected: !!this.openPanels.pages };
		states.saveAs = { ...states.saveAs, disabled: this.saving || this.busy };
		states.merge = { ...states.merge, disabled: this.pageOpBusy || this.busy };
		states.print = { hidden: true };
		return states;
	}

	runEntry(id: string): void {
		if (this.unavailable.includes(id)) return;
		switch (id) {
			case 'pages':
				this.openPanels.pages = !this.openPanels.pages;
				break;
			case 'saveAs':
				void this.saveCopy();
				break;
			case 'merge':
				void this.merge();
				break;
		}
	}

	/** A pick in the catalogue dialog. */
	pickFromCatalogue(id: string): void {
		this.catalogueOpen = false;
		this.toolsSheetOpen = false;
		if (toolById(id)) {
			this.selectTool(id);
			return;
		}
		const entry = actionById(id);
		if (!entry) return;
		if (entry.kind === 'panel') {
			if (!entry.modes.includes(this.mode) && entry.modes.length > 0) this.setMode(entry.modes[0]);
			if (this.openPanels[id]) return;
		}
		this.runEntry(id);
	}

	/** A quick tool or an inline catalogue entry of the home screen. */
	async pickFromHome(id: string): Promise<void> {
		if (this.busy) return;
		this.banner = null;
		if (this.unavailable.includes(id)) return;
		let path: string | null;
		try {
			path = await this.backend.pickOpenPath();
		} catch (e) {
			this.showError(e);
			return;
		}
		if (!path) return;
		if (PICTURE.test(path.trim())) {
			this.#picturesUnavailable();
			return;
		}
		await this.openPath(path);
		if (this.doc && this.filePath === path && !this.banner) this.pickFromCatalogue(id);
	}

	// Home screen and recent documents.

	toggleHome(): void {
		if (!this.doc) return;
		if (this.homeOverDocument) {
			this.homeOverDocument = false;
			const back = this.#homeReturn;
			this.#homeReturn = null;
			if (back && back.tab === this.activeIndex && back.page > 0) this.goToPage(back.page);
			return;
		}
		this.#homeReturn = { tab: this.activeIndex, page: this.currentPage };
		this.homeOverDocument = true;
		this.toolsSheetOpen = false;
		this.recentMenuOpen = false;
		this.refreshRecents();
	}

	refreshRecents(): void {
		this.recentsAt = Date.now();
		this.recents = this.backend.recentDocuments();
		this.thumbs = this.backend.thumbnails();
	}

	async openRecent(path: string): Promise<void> {
		if (this.recentOpening !== null) return;
		this.banner = null;
		const existing = this.tabs.findIndex((tab) => tab.filePath === path);
		if (existing >= 0) {
			this.recentMenuOpen = false;
			await this.switchTab(existing);
			return;
		}
		this.recentOpening = path;
		this.busy = true;
		try {
			const info = await this.backend.openRecent(path);
			if (!info) {
				this.refreshRecents();
				this.dialogs.showToast("Couldn't reopen that one — it may have been moved, renamed or deleted.", {
					title: t('Recent')
				});
				return;
			}
			this.recentMenuOpen = false;
			await this.addOpenedDocument(info, info.file_path || path);
		} catch (e) {
			this.banner = friendlyOpenError(errorText(e), path, t);
		} finally {
			this.busy = false;
			this.recentOpening = null;
		}
	}

	forgetRecent(path: string): void {
		this.backend.forgetRecent(path);
		this.backend.dropThumbnail(path);
		this.refreshRecents();
	}

	clearRecents(): void {
		this.backend.clearRecents();
		this.backend.clearThumbnails();
		this.refreshRecents();
		this.recentMenuOpen = false;
	}

	// Page organisation.

	/** Runs one page command under the busy flags; the reply becomes the current document. */
	async pageOperation(run: (info: DocInfo) => Promise<DocInfo>): Promise<boolean> {
		const info = this.doc;
		if (!info || this.busy) return false;
		const tab = this.activeTab;
		this.banner = null;
		this.pageOpBusy = true;
		this.busy = true;
		try {
			const reply = await run(info);
			this.#applyToTab(tab, reply);
			if (tab === this.activeTab) await this.refresh(EDIT_REFRESH);
			return true;
		} catch (e) {
			this.showError(e);
			return false;
		} finally {
			this.pageOpBusy = false;
			this.busy = false;
		}
	}

	/** A command that writes and opens a new file: the file opens in a new tab, the source tab stays. */
	async #newFileOperation(outputPath: string, run: (info: DocInfo) => Promise<DocInfo>): Promise<void> {
		const info = this.doc;
		if (!info || this.busy) return;
		this.banner = null;
		if (this.tabs.some((tab) => tab.filePath === outputPath || tab.doc.file_path === outputPath)) {
			this.banner = `${quoted(outputPath)} is open in a tab. Close that tab first, or choose another name.`;
			return;
		}
		this.pageOpBusy = true;
		this.busy = true;
		try {
			const reply = await run(info);
			await this.addOpenedDocument(reply, outputPath);
		} catch (e) {
			this.showError(e);
		} finally {
			this.pageOpBusy = false;
			this.busy = false;
		}
	}

	rotatePages(pages: number[], direction: 'left' | 'right'): Promise<boolean> {
		return this.pageOperation((info) => this.backend.rotatePages(info.handle, pages, direction === 'left' ? -90 : 90));
	}

	duplicatePages(pages: number[]): Promise<boolean> {
		return this.pageOperation((info) => this.backend.duplicatePages(info.handle, pages));
	}

	reorderPages(newOrder: number[]): Promise<boolean> {
		return this.pageOperation((info) => this.backend.reorderPages(info.handle, newOrder));
	}

	movePage(page: number, direction: 'Up' | 'Down'): Promise<boolean> {
		return this.pageOperation((info) => this.backend.movePage(info.handle, page, direction));
	}

	async deletePages(pages: number[]): Promise<void> {
		const info = this.doc;
		if (!info || this.busy || pages.length === 0) return;
		if (new Set(pages).size >= info.page_count) {
			await this.dialogs.showAlert('A document has to keep at least one page.');
			return;
		}
		const message =
			pages.length === 1
				? `Delete page ${pages[0] + 1}? You can undo this with ⌘Z.`
				: `Delete ${pages.length} pages? You can undo this with ⌘Z.`;
		const ok = await this.dialogs.askConfirm(message, {
			title: t('Delete pages?'),
			confirmLabel: t('Delete'),
			destructive: true
		});
		if (ok) await this.pageOperation((doc) => this.backend.deletePages(doc.handle, pages));
	}

	async insertBlank(page: number): Promise<void> {
		if (!this.doc || this.busy) return;
		const n = page + 1;
		const answer = await this.dialogs.askChoice(
			`Where should the blank page go? It will be the same size as page ${n}.`,
			{
				title: t('Insert blank page'),
				choices: [
					{ value: 'after', label: t('After page {page}', { page: n }) },
					{ value: 'before', label: t('Before page {page}', { page: n }) }
				],
				defaultValue: 'after',
				confirmLabel: t('Insert')
			}
		);
		if (answer === null) return;
		await this.pageOperation((info) => this.backend.insertBlankPage(info.handle, page, answer === 'after'));
	}

	async cropByNumbers(page: number, parse: (text: string) => Rect | null): Promise<void> {
		const info = this.doc;
		if (!info || this.busy) return;
		const size = info.page_sizes[page];
		const w = Math.round(size?.width ?? 0);
		const h = Math.round(size?.height ?? 0);
		const answer = await this.dialogs.askText(
			`Crop box for page ${page + 1}, as "left,bottom,right,top" in PDF points (page is ${w}×${h}pt):`,
			{ title: t('Set crop box'), confirmLabel: t('Crop') }
		);
		if (answer === null || answer.trim() === '') return;
		const rect = parse(answer);
		if (!rect) {
			await this.dialogs.showAlert('Expected four comma-separated numbers, e.g. 10,10,400,500');
			return;
		}
		await this.pageOperation((doc) => this.backend.setCropBox(doc.handle, page, rect));
	}

	/** A rectangle dragged with the crop tool. */
	cropArea(page: number, rect: Rect): void {
		const info = this.doc;
		if (!info) return;
		const pages = this.cropScope === 'all' ? Array.from({ length: info.page_count }, (_, i) => i) : [page];
		this.endCropTool();
		void this.pageOperation((doc) => this.backend.cropPages(doc.handle, pages, rect));
	}

	async extractPages(pages: number[]): Promise<void> {
		if (!this.doc || this.busy || pages.length === 0) return;
		let path: string | null;
		try {
			path = await this.backend.pickSavePath('extracted.pdf');
		} catch (e) {
			this.showError(e);
			return;
		}
		if (!path) return;
		const outputPath = path;
		await this.#newFileOperation(outputPath, (info) =>
			this.backend.extractPages({ handle: info.handle, pageIndices: pages, outputPath })
		);
	}

	async merge(): Promise<void> {
		const info = this.doc;
		if (!info || this.busy) return;
		const include = await this.dialogs.askConfirm(
			info.is_dirty
				? 'This document has unsaved changes. Include its current content in the merge?'
				: 'Include the document you currently have open in this merge?',
			{ title: 'Merge PDFs', confirmLabel: 'Include it' }
		);
		let sources: string[];
		let outputPath: string | null;
		try {
			sources = await this.backend.pickOpenPaths();
			if (!include && sources.length === 0) return;
			outputPath = await this.backend.pickSavePath('merged.pdf');
		} catch (e) {
			this.showError(e);
			return;
		}
		if (!outputPath) return;
		const out = outputPath;
		await this.#newFileOperation(out, (doc) =>
			this.backend.mergeDocuments({ openHandle: include ? doc.handle : null, sourcePaths: sources, outputPath: out })
		);
	}

	openSplit(selected: number[]): void {
		this.splitRequest = [...selected];
	}

	async split(mode: SplitMode): Promise<void> {
		const info = this.doc;
		this.splitRequest = null;
		if (!info) return;
		this.banner = null;
		this.pageOpBusy = true;
		try {
			const result = await this.backend.splitDocument(info.handle, mode);
			if (!result) return;
			this.dialogs.showToast(`Files saved: ${result.files.length}.`, { title: t('Split into files'), tone: 'success' });
		} catch (e) {
			this.showError(e);
		} finally {
			this.pageOpBusy = false;
		}
	}

	// Keyboard.

	/** The window's key handler; answers whether the key was used. */
	handleKey(e: KeyLike): boolean {
		const mod = e.metaKey || e.ctrlKey;
		const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
		const dialogOpen = this.dialogs.request !== null;
		const digit = /^(Digit|Numpad)([123])$/.exec(e.code ?? '')?.[2] ?? (/^[123]$/.test(e.key) ? e.key : null);
		if (digit && this.documentShown && !e.altKey && !dialogOpen && !this.catalogueOpen) {
			if (mod || (!e.shiftKey && !e.inEditable)) {
				this.setMode(MODE_IDS[Number(digit) - 1]);
				return true;
			}
		}
		if (!mod) return false;
		switch (key) {
			case 'c':
				if (this.selection && !e.inEditable) {
					void this.copySelection();
					return true;
				}
				return false;
			case 's':
				if (e.shiftKey) void this.saveCopy();
				else void this.save();
				return true;
			case 'p':
				this.dialogs.showToast("Printing isn't available in this build yet. Save a copy and print that.", {
					tone: 'warning',
					title: t('Print')
				});
				return true;
			case 'z':
				if (e.shiftKey) void this.redo();
				else void this.undo();
				return true;
		}
		return false;
	}
}

export interface KeyLike {
	key: string;
	code?: string;
	metaKey: boolean;
	ctrlKey: boolean;
	shiftKey: boolean;
	altKey: boolean;
	/** Focus is in a text input, a select or editable text. */
	inEditable: boolean;
}

function logReload(what: string, e: unknown): void {
	const text = errorText(e);
	if (text.includes('not yet ported')) console.debug(what, e);
	else console.error(what, e);
}
