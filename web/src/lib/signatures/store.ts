// The saved signatures, kept in the web view's local storage across documents and runs, and the
// id of the one last armed.
import { newSignatureId, signatureName, type NewSignature, type SavedSignature } from './logic';

export const SIGNATURES_KEY = 'vellumcraft.signatures';
export const LAST_USED_KEY = 'vellumcraft.signatures.lastUsed';
/** Where a stored list that does not parse is kept, before anything is written over it. */
export const BACKUP_KEY = 'vellumcraft.signatures.bak';

export class SignatureStore {
	list: SavedSignature[] = [];
	readonly #storage: () => Storage | undefined;
	/** The stored text that did not parse, not yet copied aside. */
	#unparsed: string | null = null;

	constructor(storage: () => Storage | undefined) {
		this.#storage = storage;
	}

	load(): SavedSignature[] {
		let text: string | null = null;
		try {
			text = this.#storage()?.getItem(SIGNATURES_KEY) ?? null;
		} catch {
			text = null;
		}
		this.list = [];
		if (text === null) return this.list;
		try {
			const parsed: unknown = JSON.parse(text);
			if (!Array.isArray(parsed)) throw new Error('not a list');
			this.list = parsed as SavedSignature[];
		} catch {
			console.error('failed to load saved signatures');
			this.#unparsed = text;
		}
		return this.list;
	}

	/** The last-used id, when it still names a saved signature. */
	lastUsed(): string | null {
		try {
			const id = this.#storage()?.getItem(LAST_USED_KEY) ?? null;
			return id !== null && this.list.some((s) => s.id === id) ? id : null;
		} catch {
			return null;
		}
	}

	/** Adds a signature; answers it and whether storage kept it (it stays for this run either way). */
	add(made: NewSignature, now = Date.now()): { saved: SavedSignature; kept: boolean } {
		const saved = {
			...made,
			name: signatureName(made.name, this.list.length),
			id: newSignatureId(now),
			createdAt: new Date(now).toISOString()
		} as SavedSignature;
		this.list = [...this.list, saved];
		return { saved, kept: this.#write() };
	}

	remove(id: string): void {
		this.list = this.list.filter((s) => s.id !== id);
		if (!this.#write()) console.error('failed to save signatures');
	}

	setLastUsed(id: string | null): void {
		try {
			if (id === null) this.#storage()?.removeItem(LAST_USED_KEY);
			else this.#storage()?.setItem(LAST_USED_KEY, id);
		} catch (e) {
			console.error('failed to remember the signature', e);
		}
	}

	#write(): boolean {
		try {
			const storage = this.#storage();
			if (!storage) return false;
			// What could not be read is copied aside once before the first write replaces it.
			if (this.#unparsed !== null) {
				storage.setItem(BACKUP_KEY, this.#unparsed);
				this.#unparsed = null;
			}
			storage.setItem(SIGNATURES_KEY, JSON.stringify(this.list));
			return true;
		} catch {
			return false;
		}
	}
}
