// The pictures a new PDF is made of: filled from the catalogue, the Open chooser, drops and the
// home screen; the dialog shows while there is a list (also an empty one).
import { errorText, fileName } from '$lib/backend/errors';
import { translate as t } from '$lib/i18n';
import type { FrameState } from '$lib/frame/frame.svelte';
import { besideFile, exportStem, initialPictureSize, type PicturePageSize } from './logic';

export const PICTURE_MARGINS = [0, 18, 36, 72] as const;

export class PicturesState {
	/** The pictures in page order; null while the dialog is closed. */
	list = $state<string[] | null>(null);
	pageSize = $state<PicturePageSize>('a4');
	margin = $state<number>(36);
	creating = $state(false);
	error = $state<string | null>(null);

	readonly #frame: FrameState;

	constructor(frame: FrameState) {
		this.#frame = frame;
		this.pageSize = initialPictureSize(frame.env.languageTag?.() ?? '');
	}

	/** The catalogue's and the home screen's entry: the chosen pictures replace the list. */
	async choose(): Promise<void> {
		const frame = this.#frame;
		const paths = await frame.ask(() => frame.backend.pickImagePaths());
		if (paths && paths.length > 0) this.list = [...paths];
	}

	append(paths: string[]): void {
		if (paths.length === 0) return;
		this.list = [...(this.list ?? []), ...paths];
	}

	/** The dialog's own "Add images…": a failure shows in the dialog. */
	async add(): Promise<void> {
		try {
			this.append(await this.#frame.backend.pickImagePaths());
		} catch (e) {
			this.error = errorText(e);
		}
	}

	move(index: number, by: -1 | 1): void {
		const list = this.list;
		const other = index + by;
		if (!list || this.creating || other < 0 || other >= list.length) return;
		const next = [...list];
		[next[index], next[other]] = [next[other], next[index]];
		this.list = next;
	}

	remove(index: number): void {
		if (!this.list || this.creating) return;
		this.list = this.list.filter((_, i) => i !== index);
	}

	cancel(): void {
		if (this.creating) return;
		this.list = null;
		this.error = null;
	}

	async create(): Promise<void> {
		const frame = this.#frame;
		const list = this.list;
		if (!list || list.length === 0 || this.creating) return;
		this.error = null;
		const outputPath = await frame.ask(() => frame.backend.pickSavePath(besideFile(list[0], `${exportStem(list[0])}.pdf`)));
		if (!outputPath) return;
		// As for extract and merge: the file is not written over a document open in a tab.
		if (frame.documents.tabs.some((tab) => tab.filePath === outputPath || tab.doc.file_path === outputPath)) {
			this.error = t('{name} is open in a tab. Close that tab first, or choose another name.', { name: `“${fileName(outputPath)}”` });
			return;
		}
		this.creating = true;
		try {
			const info = await frame.backend.createPdfFromImages({
				imagePaths: list,
				outputPath,
				pageSize: this.pageSize,
				margin: this.pageSize === 'image' ? 0 : this.margin
			});
			this.creating = false;
			this.list = null;
			await frame.documents.addOpened(info, outputPath);
		} catch (e) {
			this.error = errorText(e);
		} finally {
			this.creating = false;
		}
	}
}
