// The shown document's unsaved work: undo and redo, saving, and the questions that keep
// changes from being lost when a window closes.
import { asFileError, fileName } from '$lib/backend/errors';
import { translate as t } from '$lib/i18n';
import { quoted } from '$lib/documents/documents.svelte';
import type { FrameState } from '$lib/frame/frame.svelte';

export class HistoryState {
	saving = $state(false);
	/** An undo or redo is running. */
	busy = $state(false);

	readonly #frame: FrameState;
	#guardRunning = false;

	constructor(frame: FrameState) {
		this.#frame = frame;
	}

	async save(): Promise<boolean> {
		const frame = this.#frame;
		const { documents } = frame;
		const info = documents.doc;
		if (!info || frame.busy || this.saving) return false;
		this.saving = true;
		try {
			return await documents.update(
				async (doc) => {
					try {
						return await frame.backend.call('save_document', { handle: doc.handle });
					} catch (e) {
						throw asFileError(e, 'save', doc.file_path, t);
					}
				},
				{ edited: false }
			);
		} finally {
			this.saving = false;
		}
	}

	async saveCopy(): Promise<void> {
		const frame = this.#frame;
		const { documents } = frame;
		const info = documents.doc;
		if (!info || frame.busy || this.saving) return;
		const tab = documents.active;
		frame.banner = null;
		const path = await frame.ask(() => frame.backend.pickSavePath(info.file_path));
		if (!path) return;
		if (documents.holds(path, tab)) {
			frame.banner = `${quoted(path)} is open in another tab. Close that tab first, or choose another name.`;
			return;
		}
		this.saving = true;
		try {
			const reply = await frame.backend.saveDocumentAtPath(info.handle, path);
			if (tab) tab.filePath = path;
			documents.apply(tab, reply);
		} catch (e) {
			frame.showError(e);
		} finally {
			this.saving = false;
		}
	}

	async undo(): Promise<void> {
		await this.#step('undo');
	}

	async redo(): Promise<void> {
		await this.#step('redo');
	}

	// Undo and redo replace the handle as an edit does, so they hold the frame's busy flag too:
	// an edit asked meanwhile waits for none of them and is refused instead of sent with the
	// handle being replaced.
	async #step(which: 'undo' | 'redo'): Promise<void> {
		const frame = this.#frame;
		const { documents } = frame;
		const info = documents.doc;
		if (!info || frame.busy || this.busy || this.saving) return;
		if (which === 'undo' ? !info.can_undo : !info.can_redo) return;
		this.busy = true;
		frame.busy = true;
		try {
			await documents.update(
				(doc) =>
					which === 'undo'
						? frame.backend.call('undo_cmd', { handle: doc.handle })
						: frame.backend.call('redo_cmd', { handle: doc.handle }),
				{
					edited: true
				}
			);
		} finally {
			this.busy = false;
			frame.busy = false;
		}
	}

	// Closing the window.

	/** The shell's close request: asks about unsaved work, then closes the window. */
	async onCloseRequested(): Promise<void> {
		// A second request while the first is still asking would stack a second guard.
		if (this.#guardRunning) return;
		this.#guardRunning = true;
		try {
			if (await this.unsavedGuard('close')) await this.#frame.backend.call('close_window', {});
		} catch (e) {
			this.#frame.showError(e);
		} finally {
			this.#guardRunning = false;
		}
	}

	get guardRunning(): boolean {
		return this.#guardRunning;
	}

	async unsavedGuard(verb: string): Promise<boolean> {
		const { documents, dialogs } = this.#frame;
		const dirty = documents.tabs.filter((tab) => tab.doc.is_dirty);
		if (dirty.length === 0) return true;
		if (dirty.length > 1) {
			const names = dirty.map((tab) => fileName(tab.filePath)).join(', ');
			return dialogs.askConfirm(`${dirty.length} documents have unsaved changes: ${names}.\nClose anyway and lose them?`, {
				title: t('Unsaved changes'),
				confirmLabel: t('Discard all and close'),
				destructive: true
			});
		}
		const index = documents.tabs.indexOf(dirty[0]);
		if (index !== documents.activeIndex) await documents.switchTab(index);
		// One question: save, discard, or stay.
		const answer = await dialogs.askEitherWay(`You have unsaved changes. Save them before you ${verb}?`, {
			title: t('Unsaved changes'),
			confirmLabel: t('Save and continue'),
			alternativeLabel: t('Discard')
		});
		if (answer === 'confirm') return this.save();
		return answer === 'alternative';
	}
}
