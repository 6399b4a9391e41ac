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
	/** A stop of the running export was asked; it ends after the page in hand. */
	imageStopping = $state(false);

	readonly #frame: FrameState;
	/** The stop question on screen, while the export runs on. */
	#stopQuestion: number | null = null;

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
			const result = await frame.backend.exportDocx(doc.handle, `${exportStem(path)}.docx`, path);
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
			const result = await frame.backend.exportXlsx(doc.handle, `${exportStem(path)}.xlsx`, choice === 'tables' ? 'tables' : 'pages', path);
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

	/** Cancel, Escape and the close button: while the export runs, the question whether to stop it. */
	closePageImages(): void {
		if (this.running === 'images') {
			void this.stopPageImages();
			return;
		}
		this.pageImagesOpen = false;
	}

	/** Stops the running export after the page in hand, once the user says what becomes of the
	 * images already written; the export goes on while the question is asked. */
	async stopPageImages(): Promise<void> {
		const frame = this.#frame;
		if (this.running !== 'images' || this.imageStopping || this.#stopQuestion !== null) return;
		const asked = frame.dialogs.askTwoWays(t('The export stops after the page it is on. Keep the images written so far, or remove them?'), {
			title: t('Stop the export?'),
			confirmLabel: t('Stop and keep them'),
			declineLabel: t('Stop and remove them')
		});
		this.#stopQuestion = frame.dialogs.request?.id ?? null;
		const answer = await asked;
		this.#stopQuestion = null;
		if (answer === null || this.running !== 'images') return;
		this.imageStopping = true;
		try {
			await frame.backend.call('cancel_page_images_cmd', { removeWritten: answer === 'decline' });
		} catch (e) {
			this.imageStopping = false;
			this.imageError = errorText(e);
		}
	}

	async exportPageImages(): Promise<void> {
		const frame = this.#frame;
		const doc = frame.documents.doc;
		const path = frame.documents.filePath;
		if (!doc || path === null || this.running) return;
		this.running = 'images';
		this.imageError = null;
		this.imageProgress = null;
		this.imageStopping = false;
		try {
			const result = await frame.backend.exportPageImages(
				doc.handle,
				exportStem(path),
				this.imageFormat,
				this.imageDpi,
				(p) => {
					if (this.running === 'images') this.imageProgress = p;
				},
				path
			);
			if (result.cancelled) return;
			this.pageImagesOpen = false;
			const files = result.files ?? 0;
			const where = { count: files, path: result.path ?? '' };
			if (result.stopped) {
				frame.dialogs.showToast(
					files > 0 ? t('Stopped: {count} images kept in {path}.', where) : t('Stopped: the images written were removed.'),
					{
						title: t('Page images')
					}
				);
			} else {
				frame.dialogs.showToast(t('Saved {count} images to {path}.', where), { title: t('Page images'), tone: 'success' });
			}
		} catch (e) {
			this.imageError = errorText(e);
		} finally {
			this.running = null;
			this.imageProgress = null;
			this.imageStopping = false;
			frame.dialogs.withdraw(this.#stopQuestion);
		}
	}
}
