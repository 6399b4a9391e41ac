// The frame's Markdown (to a file or into a remembered vault) and plain-text exports.
import type { PickedFolder } from '$lib/backend/types';
import { translate as t } from '$lib/i18n';
import type { FrameState } from '$lib/frame/frame.svelte';
import { textExportName } from './logic';

export const VAULT_KEY = 'vellumcraft.markdown.vault';

export const NO_TEXT_TITLE = 'No text to export';
export const NO_TEXT_MESSAGE =
	'This document has no text layer — its pages are images, so there is no text to export. Run OCR on it to make the text searchable and exportable, then export again.';

/** The no-text check before a text export: false (after the alert) when the document has no
 * text; null when the check itself failed (the banner shows why). */
export async function checkHasText(frame: FrameState, handle: number): Promise<boolean | null> {
	let has: boolean;
	try {
		has = await frame.backend.call('document_has_text_cmd', { handle });
	} catch (e) {
		frame.showError(e);
		return null;
	}
	if (!has) await frame.dialogs.showAlert(t(NO_TEXT_MESSAGE), t(NO_TEXT_TITLE));
	return has;
}

export class TextExports {
	markdownBusy = $state(false);
	textBusy = $state(false);

	readonly #frame: FrameState;

	constructor(frame: FrameState) {
		this.#frame = frame;
	}

	get vault(): PickedFolder | null {
		try {
			const raw = this.#frame.env.storage()?.getItem(VAULT_KEY);
			if (!raw) return null;
			const v = JSON.parse(raw) as Partial<PickedFolder>;
			return typeof v?.key === 'string' && typeof v.name === 'string' ? { key: v.key, name: v.name } : null;
		} catch {
			return null;
		}
	}

	#remember(vault: PickedFolder | null): void {
		try {
			const storage = this.#frame.env.storage();
			if (vault) storage?.setItem(VAULT_KEY, JSON.stringify(vault));
			else storage?.removeItem(VAULT_KEY);
		} catch {
			// The vault is then asked for again next time.
		}
	}

	async markdown(): Promise<void> {
		const frame = this.#frame;
		const doc = frame.documents.doc;
		const path = frame.documents.filePath;
		if (!doc || path === null || this.markdownBusy) return;
		const fileName = textExportName(path, 'md');
		if ((await checkHasText(frame, doc.handle)) !== true) return;
		const remembered = this.vault;
		const choices = [{ value: 'file', label: 'Save as a Markdown file' }];
		if (remembered) choices.push({ value: 'vault', label: `Save to ${remembered.name}` });
		choices.push({ value: 'pick', label: remembered ? 'Choose a different folder…' : 'Save to an Obsidian vault…' });
		const choice = await frame.dialogs.askChoice('Where should the Markdown go?', {
			title: 'Export as Markdown',
			choices,
			defaultValue: remembered ? 'vault' : 'file',
			confirmLabel: 'Export'
		});
		if (choice === null) return;
		let vault: PickedFolder | null = choice === 'vault' ? remembered : null;
		if (choice === 'pick') {
			vault = await frame.ask(() => frame.backend.pickVault());
			if (!vault) return;
			this.#remember(vault);
		}
		this.markdownBusy = true;
		frame.banner = null;
		try {
			const result = await frame.backend.exportMarkdown(doc.handle, fileName, vault, path);
			if (result.cancelled) return;
			if (result.characters === 0) {
				await frame.dialogs.showAlert(t(NO_TEXT_MESSAGE), t(NO_TEXT_TITLE));
				return;
			}
			frame.dialogs.showToast(`Saved ${result.path}.`, { title: 'Markdown', tone: 'success' });
		} catch (e) {
			frame.showError(e);
			if (choice === 'vault') this.#remember(null);
		} finally {
			this.markdownBusy = false;
		}
	}

	async text(): Promise<void> {
		const frame = this.#frame;
		const doc = frame.documents.doc;
		const path = frame.documents.filePath;
		if (!doc || path === null || this.textBusy) return;
		this.textBusy = true;
		try {
			if ((await checkHasText(frame, doc.handle)) !== true) return;
			const result = await frame.backend.exportText(doc.handle, textExportName(path, 'txt'), null, path);
			if (result.cancelled) return;
			if (result.characters === 0) {
				await frame.dialogs.showAlert(t(NO_TEXT_MESSAGE), t(NO_TEXT_TITLE));
				return;
			}
			frame.dialogs.showToast(`Saved ${result.path}.`, { title: 'Plain text', tone: 'success' });
		} catch (e) {
			frame.showError(e);
		} finally {
			this.textBusy = false;
		}
	}
}
