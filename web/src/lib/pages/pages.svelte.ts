// Page organisation: the page commands of the pages panel, the crop tool, and the commands that
// write new files (extract, merge, split).
import type { DocInfo, Rect, SplitMode } from '$lib/backend/types';
import { translate as t } from '$lib/i18n';
import { quoted } from '$lib/documents/documents.svelte';
import { besideFile } from '$lib/export/logic';
import type { FrameState } from '$lib/frame/frame.svelte';

export class PagesState {
	/** A page command is running. */
	busy = $state(false);
	/** The selection the split dialog opened with; null while it is closed. */
	splitRequest = $state<number[] | null>(null);
	cropScope = $state<'page' | 'all'>('page');

	readonly #frame: FrameState;

	constructor(frame: FrameState) {
		this.#frame = frame;
	}

	/** Runs one page command under the busy flags; the reply becomes the current document. */
	operation(run: (info: DocInfo) => Promise<DocInfo>): Promise<boolean> {
		return this.#frame.edit(run, this);
	}

	/** A command that writes and opens a new file: the file opens in a new tab, the source tab stays. */
	async #newFile(outputPath: string, run: (info: DocInfo) => Promise<DocInfo>): Promise<void> {
		const frame = this.#frame;
		const info = frame.documents.doc;
		if (!info || frame.busy) return;
		frame.banner = null;
		if (frame.documents.tabs.some((tab) => tab.filePath === outputPath || tab.doc.file_path === outputPath)) {
			frame.banner = t('{name} is open in a tab. Close that tab first, or choose another name.', { name: quoted(outputPath) });
			return;
		}
		this.busy = true;
		frame.busy = true;
		try {
			const reply = await run(info);
			await frame.documents.addOpened(reply, outputPath);
		} catch (e) {
			frame.showError(e);
		} finally {
			this.busy = false;
			frame.busy = false;
		}
	}

	rotatePages(pages: number[], direction: 'left' | 'right'): Promise<boolean> {
		return this.operation((info) =>
			this.#frame.backend.call('rotate_pages_cmd', {
				handle: info.handle,
				pageIndices: pages,
				deltaDegrees: direction === 'left' ? -90 : 90
			})
		);
	}

	duplicatePages(pages: number[]): Promise<boolean> {
		return this.operation((info) => this.#frame.backend.call('duplicate_pages_cmd', { handle: info.handle, pageIndices: pages }));
	}

	reorderPages(newOrder: number[]): Promise<boolean> {
		return this.operation((info) => this.#frame.backend.call('reorder_pages_cmd', { handle: info.handle, newOrder }));
	}

	movePage(page: number, direction: 'Up' | 'Down'): Promise<boolean> {
		return this.operation((info) => this.#frame.backend.call('move_page_cmd', { handle: info.handle, pageIndex: page, direction }));
	}

	async deletePages(pages: number[]): Promise<void> {
		const frame = this.#frame;
		const info = frame.documents.doc;
		if (!info || frame.busy || pages.length === 0) return;
		if (new Set(pages).size >= info.page_count) {
			await frame.dialogs.showAlert(t('A document has to keep at least one page.'));
			return;
		}
		const message =
			pages.length === 1
				? t('Delete page {page}? You can undo this with ⌘Z.', { page: pages[0] + 1 })
				: t('Delete {count} pages? You can undo this with ⌘Z.', { count: pages.length });
		const ok = await frame.dialogs.askConfirm(message, {
			title: t('Delete pages?'),
			confirmLabel: t('Delete'),
			destructive: true
		});
		if (ok) await this.operation((doc) => frame.backend.call('delete_pages_cmd', { handle: doc.handle, pageIndices: pages }));
	}

	async insertBlank(page: number): Promise<void> {
		const frame = this.#frame;
		if (!frame.documents.doc || frame.busy) return;
		const n = page + 1;
		const answer = await frame.dialogs.askChoice(
			t('Where should the blank page go? It will be the same size as page {page}.', { page: n }),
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
		await this.operation((info) =>
			frame.backend.call('insert_blank_page_cmd', { handle: info.handle, pageIndex: page, after: answer === 'after' })
		);
	}

	async cropByNumbers(page: number, parse: (text: string) => Rect | null): Promise<void> {
		const frame = this.#frame;
		const info = frame.documents.doc;
		if (!info || frame.busy) return;
		const size = info.page_sizes[page];
		const w = Math.round(size?.width ?? 0);
		const h = Math.round(size?.height ?? 0);
		const answer = await frame.dialogs.askText(
			t('Crop box for page {page}, as "left,bottom,right,top" in PDF points (page is {w}×{h}pt):', { page: page + 1, w, h }),
			{ title: t('Set crop box'), confirmLabel: t('Crop') }
		);
		if (answer === null || answer.trim() === '') return;
		const rect = parse(answer);
		if (!rect) {
			await frame.dialogs.showAlert(t('Expected four comma-separated numbers, e.g. 10,10,400,500'));
			return;
		}
		await this.operation((doc) => frame.backend.call('set_crop_box_cmd', { handle: doc.handle, pageIndex: page, rect }));
	}

	// The crop tool, which no mode lists.

	startCropTool(): void {
		this.#frame.tools.setTool('crop');
	}

	endCropTool(): void {
		this.#frame.tools.setTool('select');
	}

	/** A rectangle dragged with the crop tool, on the page as shown: what the crop command takes. */
	cropArea(page: number, rect: Rect): void {
		const info = this.#frame.documents.doc;
		if (!info) return;
		const pages = this.cropScope === 'all' ? Array.from({ length: info.page_count }, (_, i) => i) : [page];
		this.endCropTool();
		void this.operation((doc) => this.#frame.backend.call('crop_pages_cmd', { handle: doc.handle, pageIndices: pages, rect }));
	}

	// New files.

	async extractPages(pages: number[]): Promise<void> {
		const frame = this.#frame;
		if (!frame.documents.doc || frame.busy || pages.length === 0) return;
		const outputPath = await frame.ask(() => frame.backend.pickSavePath(besideFile(frame.documents.filePath, 'extracted.pdf')));
		if (!outputPath) return;
		await this.#newFile(outputPath, (info) => frame.backend.extractPages({ handle: info.handle, pageIndices: pages, outputPath }));
	}

	async merge(): Promise<void> {
		const frame = this.#frame;
		const info = frame.documents.doc;
		if (!info || frame.busy) return;
		// The second reply says what it does; Escape and the close button stop the merge.
		const answer = await frame.dialogs.askTwoWays(
			info.is_dirty
				? 'This document has unsaved changes. Include its current content in the merge?'
				: 'Include the document you currently have open in this merge?',
			{ title: 'Merge PDFs', confirmLabel: 'Include it', declineLabel: 'Leave it out' }
		);
		if (answer === null) return;
		const include = answer === 'confirm';
		const sources = await frame.ask(() => frame.backend.pickOpenPaths());
		if (sources === null || (!include && sources.length === 0)) return;
		const out = await frame.ask(() => frame.backend.pickSavePath(besideFile(frame.documents.filePath, 'merged.pdf')));
		if (!out) return;
		await this.#newFile(out, (doc) =>
			frame.backend.mergeDocuments({ openHandle: include ? doc.handle : null, sourcePaths: sources, outputPath: out })
		);
	}

	openSplit(selected: number[]): void {
		this.splitRequest = [...selected];
	}

	cancelSplit(): void {
		this.splitRequest = null;
	}

	async split(mode: SplitMode): Promise<void> {
		const frame = this.#frame;
		const info = frame.documents.doc;
		this.splitRequest = null;
		if (!info) return;
		frame.banner = null;
		this.busy = true;
		try {
			const result = await frame.backend.splitDocument(info.handle, mode, frame.documents.filePath);
			if (!result) return;
			frame.dialogs.showToast(t('Files saved: {count}.', { count: result.files.length }), {
				title: t('Split into files'),
				tone: 'success'
			});
		} catch (e) {
			frame.showError(e);
		} finally {
			this.busy = false;
		}
	}
}
