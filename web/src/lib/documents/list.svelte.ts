// A list the back end answers for the shown document (its annotations, form fields, ...), kept
// for the features that show it. A build without the list's command keeps it empty.
import type { Backend } from '$lib/backend/backend';
import type { CommandName } from '$lib/backend/api.generated';
import type { DocInfo } from '$lib/backend/types';

/**
 * When a list loads again: "shown", a document opens or its tab comes to the front; "edited",
 * after an edit or a step of undo; "handle", whenever the shown document's handle changes.
 */
export type ReloadOn = 'shown' | 'edited' | 'handle';

export interface ListSource<T> {
	/** The command the list needs. */
	command: CommandName;
	/** What the list holds, for the log. */
	what: string;
	reloadOn: readonly ReloadOn[];
	/** A failed load empties the list instead of keeping what it had. */
	emptyOnFailure?: boolean;
	load: (backend: Backend, info: DocInfo) => Promise<T[]>;
}

export class DocumentList<T> {
	// Replaced whole, never changed in place.
	items = $state.raw<T[]>([]);
	/** A load for the shown document is under way. */
	loading = $state(false);
	readonly #source: ListSource<T>;
	readonly #backend: Backend;
	readonly #shown: () => DocInfo | null;
	#loadedFor: number | null = null;
	#loads = 0;

	constructor(source: ListSource<T>, backend: Backend, shown: () => DocInfo | null) {
		this.#source = source;
		this.#backend = backend;
		this.#shown = shown;
	}

	reloadsOn(when: ReloadOn): boolean {
		return this.#source.reloadOn.includes(when);
	}

	/** The handle the list last loaded for. */
	get loadedFor(): number | null {
		return this.#loadedFor;
	}

	async reload(info: DocInfo): Promise<void> {
		this.#loadedFor = info.handle;
		if (!this.#backend.has(this.#source.command)) {
			this.items = [];
			return;
		}
		// A reply for a document no longer shown is dropped.
		const stillShown = () => this.#shown()?.handle === info.handle;
		const load = ++this.#loads;
		this.loading = true;
		try {
			const items = await this.#source.load(this.#backend, info);
			if (stillShown()) this.items = items;
		} catch (e) {
			console.error(`failed to load ${this.#source.what}`, e);
			if (this.#source.emptyOnFailure && stillShown()) this.items = [];
		} finally {
			// Only the newest load ends the loading.
			if (load === this.#loads) this.loading = false;
		}
	}

	clear(): void {
		this.items = [];
		this.loading = false;
		this.#loadedFor = null;
	}
}
