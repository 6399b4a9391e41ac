// The OCR action: the language asked for (and remembered), every page recognised in the web view
// and the text layer written in one edit, under the frame's busy flag and an OCR flag of its own.
// A run can be stopped like a flow: the pages in hand finish, and the text of the pages done is
// written or left out as the user says.
import type { FrameState } from '$lib/frame/frame.svelte';
import { translate as t } from '$lib/i18n';
import { OCR_LANGUAGES, OCR_LANG_KEY, storedOcrLanguage } from './languages';

export type OcrStopChoice = 'keep' | 'discard';

export class OcrState {
	running = $state(false);
	/** What a stop asked of the running recognition; null while none was asked. */
	stopAsked = $state<OcrStopChoice | null>(null);

	readonly #frame: FrameState;
	/** The stop question on screen, while recognition runs on. */
	#stopQuestion: number | null = null;
	/** Shows the status again once a stop is asked. */
	#onStopAsked: (() => void) | null = null;

	constructor(frame: FrameState) {
		this.#frame = frame;
	}

	async run(): Promise<void> {
		const frame = this.#frame;
		if (!frame.documents.doc || frame.busy || this.running) return;
		const storage = frame.env.storage();
		// The engine compiles while the language is chosen.
		frame.backend.prepareOcr();
		// The languages name themselves; the question is in the interface's language.
		const lang = await frame.dialogs.askChoice(t('Which language is the text in?'), {
			title: t('Recognise text'),
			choices: OCR_LANGUAGES.map((l) => ({ value: l.value, label: l.label })),
			defaultValue: storedOcrLanguage(storage),
			confirmLabel: t('Run OCR')
		});
		if (lang === null) return;
		try {
			storage?.setItem(OCR_LANG_KEY, lang);
		} catch {
			// The choice then lasts only for this run.
		}
		this.running = true;
		this.stopAsked = null;
		frame.busy = true;
		// Recognition takes seconds a page: the status says which page of how many it is on, and
		// offers the stop (its close button asks the same: the run is never hidden while it goes on).
		const status = (page: number, total: number) => {
			const message = this.stopAsked
				? t('Stopping after the pages in hand…')
				: t('Recognising page {page} of {count}…', { page, count: total });
			frame.dialogs.showToast(message, {
				title: t('OCR'),
				durationMs: 10 * 60_000,
				action: this.stopAsked ? undefined : { label: t('Stop'), run: () => void this.stop() },
				onClose: () => void this.stop()
			});
		};
		let shown = false;
		let last = { page: 1, total: 1 };
		const show = (page: number, total: number) => {
			last = { page, total };
			status(page, total);
			shown = true;
		};
		this.#onStopAsked = () => show(last.page, last.total);
		try {
			await frame.documents.update(
				async (info) => {
					show(1, info.page_count);
					const written = await frame.backend.ocrDocument(
						info.handle,
						lang,
						(p) => show(p.page, p.total),
						() => this.stopAsked
					);
					// Stopped with the text left out: the document stays as it was.
					return written ?? info;
				},
				{ edited: true }
			);
		} finally {
			this.running = false;
			this.stopAsked = null;
			this.#onStopAsked = null;
			frame.busy = false;
			if (shown && frame.dialogs.toast?.title === t('OCR')) frame.dialogs.dismissToast();
			frame.dialogs.withdraw(this.#stopQuestion);
		}
	}

	/** The status's Stop: asks what becomes of the text of the pages done, recognition going on meanwhile. */
	async stop(): Promise<void> {
		const frame = this.#frame;
		if (!this.running || this.stopAsked !== null || this.#stopQuestion !== null) return;
		const asked = frame.dialogs.askTwoWays(
			t('Recognition stops after the pages it is on. Add the text of the pages done to the document, or leave it out?'),
			{
				title: t('Stop recognising text?'),
				confirmLabel: t('Stop and add the text'),
				declineLabel: t('Stop and leave it out')
			}
		);
		this.#stopQuestion = frame.dialogs.request?.id ?? null;
		const answer = await asked;
		this.#stopQuestion = null;
		if (answer === null || !this.running) return;
		this.stopAsked = answer === 'confirm' ? 'keep' : 'discard';
		this.#onStopAsked?.();
	}
}
