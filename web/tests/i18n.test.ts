import { afterEach, describe, expect, it } from 'vitest';
import { choose, current, init, set, tableOf, translate, LANGUAGES, LOCALE_KEY } from '$lib/i18n';
import { MemoryStorage } from './fakes';

describe('choose', () => {
	it.each([
		[['fr-FR', 'de-CH', 'en'], 'de'],
		[['zh-TW'], 'zh-Hant'],
		[['zh'], 'zh-Hans'],
		[['zh-CN'], 'zh-Hans'],
		[['zh-Hant-HK'], 'zh-Hant'],
		[['zh-MO'], 'zh-Hant'],
		[['pt-BR'], 'pt'],
		[['EN-us'], 'en'],
		[['ja'], 'ja'],
		[['  ', 'ko-KR'], 'ko'],
		[[], 'en'],
		[['fr', 'it'], 'en'],
		[['zh-Hans'], 'zh-Hans']
	])('%j → %s', (tags, want) => expect(choose(tags)).toBe(want));
});

describe('set, init and translate', () => {
	const storage = new MemoryStorage();
	(globalThis as unknown as { localStorage: MemoryStorage }).localStorage = storage;
	afterEach(() => {
		set('en', false);
		storage.data.clear();
	});

	it('registers the eight languages, each with a table', () => {
		expect(LANGUAGES.map((l) => l.code)).toEqual(['en', 'zh-Hans', 'zh-Hant', 'ja', 'ko', 'de', 'es', 'pt']);
		for (const l of LANGUAGES) expect(tableOf(l.code)).toBeDefined();
	});

	it('ignores codes without a table and stores the others', () => {
		set('fr');
		expect(current()).toBe('en');
		set('de');
		expect(current()).toBe('de');
		expect(storage.getItem(LOCALE_KEY)).toBe('de');
		set('ja', false);
		expect(current()).toBe('ja');
		expect(storage.getItem(LOCALE_KEY)).toBe('de');
	});

	it('starts from the stored choice through the same rule, without storing', () => {
		storage.setItem(LOCALE_KEY, 'pt-BR');
		init();
		expect(current()).toBe('pt');
		expect(storage.getItem(LOCALE_KEY)).toBe('pt-BR');
		storage.setItem(LOCALE_KEY, 'klingon');
		init();
		expect(current()).toBe('en');
	});

	it('fills placeholders in the entry and in the English fallback; empty entries fall back', () => {
		const de = tableOf('de')!;
		const saved = { ...de };
		de['{count} selected'] = '{count} ausgewählt';
		de['Pages'] = '';
		try {
			set('de', false);
			expect(translate('{count} selected', { count: 3 })).toBe('3 ausgewählt');
			expect(translate('Pages')).toBe('Pages');
			expect(translate('Not in any table {n}: pages {pages}', { n: 2, pages: '3–4' })).toBe('Not in any table 2: pages 3–4');
			expect(translate('{a} and {a}', { a: 'x' })).toBe('x and x');
		} finally {
			for (const k of Object.keys(de)) delete de[k];
			Object.assign(de, saved);
		}
	});
});
