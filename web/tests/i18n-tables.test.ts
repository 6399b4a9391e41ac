import { describe, expect, it } from 'vitest';
import { KEYS } from '$lib/i18n/keys';
import { tableOf } from '$lib/i18n';
import { uconv } from './tools.js';

// Translations of texts the sources do not use yet; held to the same rules as the tables.
const pending = import.meta.glob<{ default: Record<string, string> }>('../src/lib/i18n/tables/pending/*.ts', { eager: true });
const pendingOf = (code: string) => pending[`../src/lib/i18n/tables/pending/${code}.ts`]?.default ?? {};

const CODES = ['de', 'es', 'ja', 'ko', 'pt', 'zh-Hans', 'zh-Hant'] as const;

// Entries that may read exactly as their key: the product, format and unit names, and words the
// language writes as English does.
const NAMES = ['VellumCraft', 'PDF', 'PNG', 'JPEG', 'XFDF', 'OCR', 'Markdown', 'Word', 'Excel', 'Bates', 'IBANs', 'IBAN', 'SSN', '{n} DPI'];
const SAME_AS_KEY: Record<(typeof CODES)[number], string[]> = {
	de: [...NAMES, 'Text', 'Position', 'Format', 'Suffix', 'Auto', 'Zoom', 'Orange', 'Ellipse'],
	es: [...NAMES, 'No', 'Horizontal', 'Zoom'],
	pt: [...NAMES, 'Horizontal', 'Zoom'],
	ja: NAMES,
	ko: NAMES,
	'zh-Hans': NAMES,
	'zh-Hant': NAMES
};

// Texts of Han, kana or Hangul for the keys that have letters to translate.
const SCRIPT: Partial<Record<(typeof CODES)[number], RegExp>> = {
	ja: /[\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Han}]/u,
	ko: /\p{Script=Hangul}/u,
	'zh-Hans': /\p{Script=Han}/u,
	'zh-Hant': /\p{Script=Han}/u
};

const placeholders = (s: string) => [...s.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
const count = (s: string, c: string) => s.split(c).length - 1;

describe.each(CODES)('the %s table', (code) => {
	const table = tableOf(code)!;
	const both = { ...pendingOf(code), ...table };

	it('holds exactly the key list', () => {
		expect(Object.keys(table).sort()).toEqual([...KEYS].sort());
	});

	it('has no empty entry, and keeps placeholders, line breaks and shortcut glyphs', () => {
		for (const [key, text] of Object.entries(both)) {
			expect(text.trim(), key).not.toBe('');
			expect(placeholders(text), key).toEqual(placeholders(key));
			for (const c of ['\n', '⌘', '⇧', '⌥']) expect(count(text, c), `${key}: ${JSON.stringify(c)}`).toBe(count(key, c));
		}
	});

	it('keeps the product name and repeats a key only for names', () => {
		expect(table['VellumCraft'] ?? 'VellumCraft').toBe('VellumCraft');
		const same = Object.entries(both)
			.filter(([k, v]) => k === v && /\p{L}/u.test(k))
			.map(([k]) => k);
		expect(same.filter((k) => !SAME_AS_KEY[code].includes(k))).toEqual([]);
	});

	const script = SCRIPT[code];
	it.runIf(script)('writes the keys that have letters in its own script', () => {
		const words = (k: string) =>
			k
				.replace(/\{\w+\}/g, '')
				.replace(/\b(VellumCraft|PDFs?|PNG|JPEG|XFDF|OCR|DPI|dpi|Shift|Enter|Esc|Word|Excel|Markdown|IBANs?)\b/g, '');
		const latin = Object.entries(both).filter(([k, v]) => /[A-Za-z]{2}/.test(words(k)) && !script!.test(v));
		expect(latin).toEqual([]);
	});
});

// Each Chinese table is written in its own characters: converting it into its own script again
// changes nothing but the characters listed (from → what the converter writes).
describe.each([
	// Characters the converter would change although this script writes them so, each with why.
	{ code: 'zh-Hant', transform: 'Hans-Hant', allowed: {} as Record<string, string> },
	{ code: 'zh-Hans', transform: 'Hant-Hans', allowed: {} as Record<string, string> }
])('the $code table against uconv -x $transform', ({ code, transform, allowed }) => {
	it('is unchanged but for the listed characters', () => {
		const entries = Object.entries({ ...pendingOf(code), ...tableOf(code)! });
		const converted = uconv(
			transform,
			entries.map(([, v]) => v.replace(/\n/g, '\u2028'))
		);
		const changed: string[] = [];
		entries.forEach(([key, text], i) => {
			const back = converted[i].replace(/\u2028/g, '\n');
			if (back === text) return;
			let mended = back;
			for (const [from, to] of Object.entries(allowed)) mended = mended.split(to).join(from);
			if (mended !== text) changed.push(`${key}: ${text} → ${back}`);
		});
		expect(changed).toEqual([]);
	});
});
