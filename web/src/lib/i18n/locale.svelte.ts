// Interface languages. The English text is the key; a missing or empty entry shows it as written.
import zhHans from './tables/zh-Hans';
import zhHant from './tables/zh-Hant';
import ja from './tables/ja';
import ko from './tables/ko';
import de from './tables/de';
import es from './tables/es';
import pt from './tables/pt';

export interface Language {
	code: string;
	name: string;
	short: string;
}

// Shown as written: each language names itself.
export const LANGUAGES: readonly Language[] = [
	{ code: 'en', name: 'English', short: 'EN' },
	{ code: 'zh-Hans', name: '简体中文', short: '简' },
	{ code: 'zh-Hant', name: '繁體中文', short: '繁' },
	{ code: 'ja', name: '日本語', short: '日本語' },
	{ code: 'ko', name: '한국어', short: '한국어' },
	{ code: 'de', name: 'Deutsch', short: 'DE' },
	{ code: 'es', name: 'Español', short: 'ES' },
	{ code: 'pt', name: 'Português', short: 'PT' }
];

export const DEFAULT_LANGUAGE = 'en';
export const LOCALE_KEY = 'vellumcraft.locale';

const tables: Record<string, Record<string, string>> = {
	en: {},
	'zh-Hans': zhHans,
	'zh-Hant': zhHant,
	ja,
	ko,
	de,
	es,
	pt
};

const codes = new Set(LANGUAGES.map((l) => l.code));

const state = $state({ code: DEFAULT_LANGUAGE });

/** Picks a language code for a list of language tags, in the order given. */
export function choose(tags: readonly string[]): string {
	for (const raw of tags) {
		const tag = raw.trim();
		if (tag === '') continue;
		if (codes.has(tag)) return tag;
		const lower = tag.toLowerCase();
		if (lower.startsWith('zh')) {
			return ['hant', '-tw', '-hk', '-mo'].some((m) => lower.includes(m)) ? 'zh-Hant' : 'zh-Hans';
		}
		const base = lower.split('-')[0];
		if (codes.has(base)) return base;
	}
	return DEFAULT_LANGUAGE;
}

function storage(): Storage | undefined {
	try {
		return globalThis.localStorage ?? undefined;
	} catch {
		return undefined;
	}
}

/** Chooses the start-up language from the stored choice or the web view's preferences. */
export function init(): void {
	let stored: string | null = null;
	try {
		stored = storage()?.getItem(LOCALE_KEY) ?? null;
	} catch {
		stored = null;
	}
	let tags: readonly string[];
	if (stored !== null) tags = [stored];
	else if (typeof navigator !== 'undefined' && navigator.languages?.length) tags = navigator.languages;
	else if (typeof navigator !== 'undefined' && navigator.language) tags = [navigator.language];
	else tags = [];
	set(choose(tags), false);
}

export function current(): string {
	return state.code;
}

export function set(code: string, persist = true): void {
	if (!(code in tables)) return;
	state.code = code;
	if (typeof document !== 'undefined') document.documentElement.lang = code;
	if (!persist) return;
	try {
		storage()?.setItem(LOCALE_KEY, code);
	} catch {
		// The choice then lasts only for this page load.
	}
}

export type Params = Record<string, unknown>;

export function fill(text: string, params?: Params): string {
	if (!params) return text;
	let out = text;
	for (const [name, value] of Object.entries(params)) out = out.split(`{${name}}`).join(String(value));
	return out;
}

// Under automation (only test builds allow it) every text asked for without an entry is kept, per
// language, so an end-to-end run can list what a screen shows untranslated.
const recording = typeof navigator !== 'undefined' && navigator.webdriver === true;
const missed = new Map<string, Set<string>>();
if (recording) (globalThis as unknown as { __vellumI18nMisses: typeof missed }).__vellumI18nMisses = missed;

/** The current language's text for an English key, with {name} placeholders filled. */
export function translate(text: string, params?: Params): string {
	const entry = tables[state.code]?.[text];
	if (!entry && recording && state.code !== DEFAULT_LANGUAGE) {
		let set = missed.get(state.code);
		if (!set) missed.set(state.code, (set = new Set()));
		set.add(text);
	}
	return fill(entry ? entry : text, params);
}

export const t = translate;

/** For tests and the later translation data: the table of a code. */
export function tableOf(code: string): Record<string, string> | undefined {
	return tables[code];
}
