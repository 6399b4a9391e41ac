// What the back end lists of the shown document: its annotations, form fields, signatures and
// outline. Each feature that shows one of them reads it here.
import type { Backend } from '$lib/backend/backend';
import type { DocInfo, FormFieldInfo, OutlineEntry, PageAnnotation, SignatureInfo } from '$lib/backend/types';
import { DocumentList, type ListSource } from './list.svelte';

// Every page's annotations in one call: a call per page would keep the back end busy for as long
// as a long document's page count takes, every other command waiting behind them.
const ANNOTATIONS: ListSource<PageAnnotation> = {
	command: 'list_annotations_cmd',
	what: 'annotations',
	reloadOn: ['shown', 'edited'],
	load: async (backend, info) => {
		const pages = await backend.call('list_annotations_cmd', { handle: info.handle, firstPage: 0, pageCount: info.page_count });
		return pages.flatMap((list, i) => list.map((a) => ({ ...a, pageIndex: i })));
	}
};

const FORM_FIELDS: ListSource<FormFieldInfo> = {
	command: 'list_form_fields_cmd',
	what: 'form fields',
	reloadOn: ['shown', 'edited'],
	load: (backend, info) => backend.call('list_form_fields_cmd', { handle: info.handle })
};

const SIGNATURES: ListSource<SignatureInfo> = {
	command: 'list_signatures_cmd',
	what: 'signatures',
	reloadOn: ['shown'],
	load: (backend, info) => backend.call('list_signatures_cmd', { handle: info.handle })
};

const OUTLINE: ListSource<OutlineEntry> = {
	command: 'document_outline_cmd',
	what: 'the outline',
	reloadOn: ['handle'],
	emptyOnFailure: true,
	load: (backend, info) => backend.call('document_outline_cmd', { handle: info.handle })
};

export class ContentState {
	readonly annotations: DocumentList<PageAnnotation>;
	readonly formFields: DocumentList<FormFieldInfo>;
	readonly signatures: DocumentList<SignatureInfo>;
	readonly outline: DocumentList<OutlineEntry>;
	readonly #lists: DocumentList<unknown>[];
	readonly #shown: () => DocInfo | null;

	constructor(backend: Backend, shown: () => DocInfo | null) {
		this.#shown = shown;
		this.annotations = new DocumentList(ANNOTATIONS, backend, shown);
		this.formFields = new DocumentList(FORM_FIELDS, backend, shown);
		this.signatures = new DocumentList(SIGNATURES, backend, shown);
		this.outline = new DocumentList(OUTLINE, backend, shown);
		this.#lists = [this.annotations, this.formFields, this.signatures, this.outline];
	}

	/** Loads again, for the shown document, every list that follows `when`. */
	async refresh(when: 'shown' | 'edited'): Promise<void> {
		const info = this.#shown();
		if (!info) return;
		await Promise.all(this.#lists.filter((list) => list.reloadsOn(when)).map((list) => list.reload(info)));
	}

	/** The shown document's reply is now `info`: lists that follow its handle load when it changed. */
	follow(info: DocInfo): void {
		for (const list of this.#lists) {
			if (list.reloadsOn('handle') && list.loadedFor !== info.handle) void list.reload(info);
		}
	}

	clear(): void {
		for (const list of this.#lists) list.clear();
	}
}
