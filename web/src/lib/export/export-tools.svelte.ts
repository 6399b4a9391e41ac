// Word, Excel and page images: one of the three runs at a time.
import type { PageProgress } from '$lib/backend/backend';
import { errorText } from '$lib/backend/errors';
import { translate as t } from '$lib/i18n';
import type { FrameState } from '$lib/frame/frame.svelte';
import { exportStem } from './logic';
import { checkHasText } from './text-exports.svelte';

export type SharedExport = 'docx' | 'xlsx' | 'images';
export type ImageFormat = 'png' | 'jpeg';

export class ExportTools {
	/** Which of Word, Excel and page images runs now. */
	running = $state<SharedExport | null>(null);
	pageImagesOpen = $state(false);
	imageFormat = $state<ImageFormat>('png');
	imageDpi = $state(150);
	imageError = $state<string | null>(null);
	/** The page the running export is writing, of how many. */
	imageProgress = $state<PageProgress | null>(null);

	readonly #frame: FrameState;

	constructor(frame: FrameState) {
		this.#frame = frame;
	}

	async word(): Promise<void> {
		const frame = this.#frame;
		const doc = frame.documents.doc;
		const path = frame.documents.filePath;
		if (!doc || path === null || this.running) return;
		this.running = 'docx';
		try {
			if ((await checkHasText(frame, doc.handle)) !== true) return;
			const result = await frame.backend.exportDocx(doc.handle, `${exportStem(path)}.docx`);
			if (result.cancelled) return;
			frame.dialogs.showToast(t('Saved {path}.', { path: result.path ?? '' }), { title: t('Word document'), tone: 'success' });
		} catch (e) {
			frame.showError(e);
		} finally {
			this.running = null;
		}
	}

	async excel(): Promise<void> {
		const frame = this.#frame;
		const doc = frame.documents.doc;
		const path = frame.documents.filePath;
		if (!doc || path === null || this.running) return;
		this.running = 'xlsx';
		try {
			if ((await checkHasText(frame, doc.handle)) !== true) return;
			const tables = await frame.backend.call('document_table_count_cmd', { handle: doc.handle });
			const choices = [];
			if (tables > 0) choices.push({ value: 'tables', label: t('One sheet per table ({count} found)', { count: tables }) });
			choices.push({ value: 'pages', label: t('One sheet per page, every line a row') });
			const choice = await frame.dialogs.askChoice(
				tables > 0
					? t('Numbers are kept as numbers, so columns can be summed.')
					: t('No tables were found in this document. Each page can still become a sheet, with every line as a row.'),
				{ title: t('Export as Excel'), choices, defaultValue: choices[0].value, confirmLabel: t('Export') }
			);
			if (choice === null) return;
			const result = await frame.backend.exportXlsx(doc.handle, `${exportStem(path)}.xlsx`, choice === 'tables' ? 'tables' : 'pages');
			if (result.cancelled) return;
			if (!result.written) {
				await frame.dialogs.showAlert(t('There was nothing to put in a sheet.'), t('Export as Excel'));
				return;
			}
			frame.dialogs.showToast(t('Saved {path}.', { path: result.path ?? '' }), { title: t('Excel workbook'), tone: 'success' });
		} catch (e) {
			frame.showError(e);
		} finally {
			this.running = null;
		}
	}

	openPageImages(): void {
		if (!this.#frame.documents.doc || this.running === 'docx' || this.running === 'xlsx') return;
		this.imageError = null;
		this.pageImagesOpen = true;
	}

	closePageImages(): void {
		if (this.running === 'images') return;
		this.pageImagesOpen = false;
	}

	async exportPageImages(): Promise<void> {
		const frame = this.#frame;
		const doc = frame.documents.doc;
		const path = frame.documents.filePath;
		if (!doc || path === null || this.running) return;
		this.running = 'images';
		this.imageError = null;
		this.imageProgress = null;
		try {
			const result = await frame.backend.exportPageImages(doc.handle, exportStem(path), this.imageFormat, this.imageDpi, (p) => {
				if (this.running === 'images') this.imageProgress = p;
			});
			if (result.cancelled) return;
			this.pageImagesOpen = false;
			frame.dialogs.showToast(t('Saved {count} images to {path}.', { count: result.files ?? 0, path: result.path ?? '' }), {
				title: t('Page images'),
				tone: 'success'
			});
		} catch (e) {
			this.imageError = errorText(e);
		} finally {
			this.running = null;
			this.imageProgress = null;
		}
	}
}
