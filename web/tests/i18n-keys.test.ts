import { describe, expect, it } from 'vitest';
import { checkKeys, keysOf } from './tools.js';

// The key script over a small tree holding each shape of text the page looks up.
describe('the key list made from the sources', () => {
	const keys = keysOf('tests/fixtures/i18n-keys');

	it('takes literals, both sides of a choice, named and indexed texts, and the element a destructuring each binds', () => {
		for (const k of [
			'A literal {count}',
			'Wide text',
			'Narrow text',
			'A named text',
			'Indexed one',
			'Indexed two',
			'Fallback text',
			'Pair top',
			'Pair bottom',
			'Local all',
			'Local odd',
			'Template text'
		])
			expect(keys, k).toContain(k);
	});

	it('takes the fields read through the lookup from data tables, factory rows, rows made from a list what a function of the sources returns and what callers pass a function that looks its parameter up', () => {
		for (const k of [
			'Row label',
			'Row detail',
			'Second row',
			'Row hint',
			'Tool label',
			'First group',
			'Second group',
			'Tag text',
			'Hint from a caller',
			'State hint',
			'Other state hint'
		])
			expect(keys, k).toContain(k);
	});

	it('leaves out English-only texts, tables shown as written, texts a function builds and texts never looked up', () => {
		for (const k of ['OK', 'Helvetica', 'Deutsch', 'Made in a function', 'Not looked up', 'Group']) expect(keys, k).not.toContain(k);
		expect(new Set(keys).size).toBe(keys.length);
	});
});

// The check fails on a component that shows a text of the interface without the lookup, and names
// where; the same component looking each text up, and today's sources, pass.
describe('the key check', () => {
	it('fails on texts shown without the lookup: markup, display attributes, both sides of a choice, messages and their titles', () => {
		const { status, errors } = checkKeys('tests/fixtures/i18n-check/planted');
		expect(status).toBe(1);
		for (const text of [
			'Choose where the numbers go.',
			'{…} pages will be numbered',
			'Type a prefix',
			'Number the pages',
			'Numbered every page.',
			'Page numbers'
		])
			expect(errors, text).toContain(`: shown without the lookup: ${JSON.stringify(text)}`);
		expect(errors).toMatch(/^lib\/Planted\.svelte:\d+: /m);
		expect(errors).not.toContain('"Number the page"');
		expect(errors).not.toContain('"Apply"');
	});

	it('passes when every text goes through the lookup', () => {
		expect(checkKeys('tests/fixtures/i18n-check/looked-up')).toEqual({ status: 0, errors: '' });
	});

	// The check reads every source of the page in a process of its own: seconds, more than the
	// default timeout allows on a loaded machine.
	it("passes on the application's own sources", { timeout: 60_000 }, () => {
		expect(checkKeys('src', 'src/lib/i18n/keys.ts')).toEqual({ status: 0, errors: '' });
	});
});
