import { fileName } from './errors';
import type { RecentEntry } from './types';

export const RECENTS_KEY = 'vellumcraft.recents';
export const THUMBS_KEY = 'vellumcraft.recents.thumbs';
export const MAX_RECENTS = 6;
export const MAX_THUMBS = 10;

export interface KeyValueStore {
	getItem(key: string): string | null;
	setItem(key: string, value: string): void;
	removeItem(key: string): void;
}

function readJson(store: KeyValueStore | undefined, key: string): unknown {
	try {
		const text = store?.getItem(key);
		return text == null ? undefined : JSON.parse(text);
	} catch {
		return undefined;
	}
}

function write(store: KeyValueStore | undefined, key: string, value: unknown): void {
	try {
		store?.setItem(key, JSON.stringify(value));
	} catch {
		// A full or refused storage only loses the list.
	}
}

export function readRecents(store: KeyValueStore | undefined): RecentEntry[] {
	const value = readJson(store, RECENTS_KEY);
	if (!Array.isArray(value)) return [];
	return value
		.filter(
			(e): e is RecentEntry =>
				e !== null && typeof e === 'object' && typeof e.id === 'string' && typeof e.name === 'string' && typeof e.openedAt === 'number'
		)
		.map((e) => ({ id: e.id, name: e.name, openedAt: e.openedAt }))
		.sort((a, b) => b.openedAt - a.openedAt)
		.slice(0, MAX_RECENTS);
}

export function recordRecent(store: KeyValueStore | undefined, path: string, now: number): void {
	const list = readRecents(store).filter((e) => e.id !== path);
	list.unshift({ id: path, name: fileName(path), openedAt: now });
	write(store, RECENTS_KEY, list.slice(0, MAX_RECENTS));
}

export function forgetRecent(store: KeyValueStore | undefined, path: string): void {
	write(
		store,
		RECENTS_KEY,
		readRecents(store).filter((e) => e.id !== path)
	);
}

export function clearRecents(store: KeyValueStore | undefined): void {
	try {
		store?.removeItem(RECENTS_KEY);
	} catch {
		// ignored
	}
}

export interface Thumb {
	url: string;
	at: number;
}

export function readThumbs(store: KeyValueStore | undefined): Record<string, Thumb> {
	const value = readJson(store, THUMBS_KEY);
	if (value === null || typeof value !== 'object' || Array.isArray(value)) return {};
	const out: Record<string, Thumb> = {};
	for (const [k, v] of Object.entries(value as Record<string, unknown>)) {
		const t = v as Partial<Thumb> | null;
		if (t && typeof t.url === 'string' && typeof t.at === 'number') out[k] = { url: t.url, at: t.at };
	}
	return out;
}

export function storeThumb(store: KeyValueStore | undefined, path: string, url: string, now: number): void {
	const all = readThumbs(store);
	all[path] = { url, at: now };
	const kept = Object.entries(all)
		.sort((a, b) => b[1].at - a[1].at)
		.slice(0, MAX_THUMBS);
	write(store, THUMBS_KEY, Object.fromEntries(kept));
}

export function dropThumb(store: KeyValueStore | undefined, path: string): void {
	const all = readThumbs(store);
	if (!(path in all)) return;
	delete all[path];
	write(store, THUMBS_KEY, all);
}

export function clearThumbs(store: KeyValueStore | undefined): void {
	try {
		store?.removeItem(THUMBS_KEY);
	} catch {
		// ignored
	}
}

/** The age of an entry as a short English phrase; halves round up. */
export function relativeTime(openedAt: number, now: number): string {
	const seconds = Math.max(0, Math.round((now - openedAt) / 1000));
	if (seconds < 90) return 'just now';
	const minutes = Math.round(seconds / 60);
	if (minutes < 60) return `${minutes} minutes ago`;
	const hours = Math.round(minutes / 60);
	if (hours < 24) return hours === 1 ? 'an hour ago' : `${hours} hours ago`;
	const days = Math.round(hours / 24);
	if (days === 1) return 'yesterday';
	if (days < 7) return `${days} days ago`;
	const weeks = Math.round(days / 7);
	if (weeks < 5) return weeks === 1 ? 'last week' : `${weeks} weeks ago`;
	return 'a while ago';
}
