// The OCR action: the language asked for (and remembered), every page recognised in the web view
// and the text layer written in one edit, under the frame's busy flag and an OCR flag of its own.
import type { FrameState } from '$lib/frame/frame.svelte';
import { translate as t } from '$lib/i18n';
import { OCR_LANGUAGES, OCR_LANG_KEY, storedOcrLanguage } from './languages';

export class OcrState {
	running = $state(false);

	readonly #frame: FrameState;

	constructor(frame: FrameState) {
		this.#frame = frame;
	}

	async run(): Promise<void> {
		const frame = this.#frame;
		if (!frame.documents.doc || frame.busy || this.running) return;
		const storage = frame.env.storage();
		// The engine compiles while the language is chosen.
		frame.backend.prepareOcr();
		// The question, its title, its confirm label and the language labels are shown as written.
		const lang = await frame.dialogs.askChoice('Which language is the text in?', {
			title: 'Recognise text',
			choices: OCR_LANGUAGES.map((l) => ({ value: l.value, label: l.label })),
			defaultValue: storedOcrLanguage(storage),
			confirmLabel: 'Run OCR'
		});
		if (lang === null) return;
		try {
			storage?.setItem(OCR_LANG_KEY, lang);
		} catch {
			// The choice then lasts only for this run.
		}
		this.running = true;
		frame.busy = true;
		// Recognition takes seconds a page: the status says which page of how many it is on.
		const status = (page: number, total: number) =>
			frame.dialogs.showToast(t('Recognising page {page} of {count}…', { page, count: total }), { title: t('OCR'), durationMs: 10 * 60_000 });
		let shown = false;
		try {
			await frame.documents.update(
				(info) => {
					status(1, info.page_count);
					shown = true;
					return frame.backend.ocrDocument(info.handle, lang, (p) => status(p.page, p.total));
				},
				{ edited: true }
			);
		} finally {
			this.running = false;
			frame.busy = false;
			if (shown && frame.dialogs.toast?.title === t('OCR')) frame.dialogs.dismissToast();
		}
	}
}
