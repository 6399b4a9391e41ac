// The document-wide tools: the properties, page numbers and watermark dialogs (which change the
// open document under the frame's busy flag) and the compressed and protected copies (which
// leave it alone and have running flags of their own).
import type { EncryptChoices } from '$lib/backend/backend';
import { translate as t } from '$lib/i18n';
import type { FrameState } from '$lib/frame/frame.svelte';
import { besideFile } from '$lib/export/logic';
import { compressToast } from './logic';
import type { ApplyWatermarkRequest, CompressPreset, DocumentProperties, ImageSurvey, NumberPagesRequest } from './types';

export interface PropertyFields {
	title: string;
	author: string;
	subject: string;
	keywords: string;
}

export class DocToolsState {
	propertiesOpen = $state(false);
	numbersOpen = $state(false);
	watermarkOpen = $state(false);
	compressOpen = $state(false);
	passwordOpen = $state(false);
	/** The properties last read; null while they are being read. */
	properties = $state.raw<DocumentProperties | null>(null);
	/** The compression dialog's survey; null until one arrives. */
	survey = $state.raw<ImageSurvey | null>(null);
	compressing = $state(false);
	encrypting = $state(false);

	readonly #frame: FrameState;
	#propertiesRead = 0;

	constructor(frame: FrameState) {
		this.#frame = frame;
	}

	// Properties.

	toggleProperties(): void {
		if (this.propertiesOpen) {
			this.propertiesOpen = false;
			return;
		}
		this.propertiesOpen = true;
		this.properties = null;
		void this.readProperties();
	}

	async readProperties(): Promise<void> {
		const frame = this.#frame;
		const info = frame.documents.doc;
		if (!info) return;
		const mine = ++this.#propertiesRead;
		try {
			const read = await frame.backend.call('document_properties_cmd', { handle: info.handle });
			if (mine === this.#propertiesRead && this.propertiesOpen) this.properties = read;
		} catch (e) {
			if (mine !== this.#propertiesRead) return;
			this.propertiesOpen = false;
			frame.showError(e);
		}
	}

	async saveProperties(fields: PropertyFields): Promise<void> {
		const saved = await this.#frame.edit((info) =>
			this.#frame.backend.call('set_document_properties_cmd', { request: { handle: info.handle, ...fields } })
		);
		if (!saved) return;
		// Saved is done: the dialog closes, as the other document tools do after theirs.
		this.propertiesOpen = false;
		this.properties = null;
		this.#frame.dialogs.showToast(t('Document properties saved — ⌘Z undoes it.'), { title: t('Document properties') });
	}

	// Page numbers and watermarks.

	toggleNumbers(): void {
		this.numbersOpen = !this.numbersOpen;
	}

	async numberPages(request: Omit<NumberPagesRequest, 'handle'>): Promise<void> {
		if (!(await this.#frame.edit((info) => this.#frame.backend.call('number_pages_cmd', { request: { handle: info.handle, ...request } }))))
			return;
		this.numbersOpen = false;
		this.#frame.dialogs.showToast(t('Pages numbered — ⌘Z undoes it.'), { title: t('Number pages') });
	}

	openWatermark(): void {
		this.watermarkOpen = true;
	}

	async applyWatermark(request: Omit<ApplyWatermarkRequest, 'handle'>): Promise<void> {
		if (await this.#frame.edit((info) => this.#frame.backend.call('apply_watermark_cmd', { request: { handle: info.handle, ...request } })))
			this.watermarkOpen = false;
	}

	// The compressed copy.

	openCompress(): void {
		const info = this.#frame.documents.doc;
		if (!info) return;
		this.compressOpen = true;
		this.survey = null;
		this.#frame.backend.call('image_survey_cmd', { handle: info.handle }).then(
			(survey) => {
				if (this.compressOpen) this.survey = survey;
			},
			() => undefined
		);
	}

	async compress(preset: CompressPreset): Promise<void> {
		const frame = this.#frame;
		const info = frame.documents.doc;
		if (!info || this.compressing) return;
		const outputPath = await frame.ask(() => frame.backend.pickSavePath(besideFile(frame.documents.filePath, 'compressed.pdf')));
		if (!outputPath) return;
		frame.clearBanner();
		this.compressing = true;
		try {
			const result = await frame.backend.compressDocument({ handle: info.handle, outputPath, preset });
			this.compressOpen = false;
			frame.dialogs.showToast(compressToast(result, t), { durationMs: 9000 });
		} catch (e) {
			frame.showError(e);
		} finally {
			this.compressing = false;
		}
	}

	// The protected copy.

	togglePassword(): void {
		this.passwordOpen = !this.passwordOpen;
	}

	async protect(choices: EncryptChoices): Promise<void> {
		const frame = this.#frame;
		const info = frame.documents.doc;
		if (!info || this.encrypting) return;
		frame.clearBanner();
		this.encrypting = true;
		try {
			const written = await frame.backend.encryptDocument(info.handle, choices);
			if (written === null) return;
			this.passwordOpen = false;
			frame.dialogs.showToast(t("Saved a password-protected copy. The document you're editing is unchanged."), {
				title: t('Protected')
			});
		} catch (e) {
			frame.showError(e);
		} finally {
			this.encrypting = false;
		}
	}
}
