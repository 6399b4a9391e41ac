// The page tells the back end's errors apart by their kind (errors.ts), never by their English
// text: a sentence reworded in the back end, or translated, would silently take another branch.
// This check reads every source file of the page for a string test or a regular expression over
// an error's text.
import { describe, expect, it } from 'vitest';
import { sourceTexts } from './tools.js';

const TEXT_TESTS = String.raw`\.\s*(?:includes|startsWith|endsWith|match|matchAll|search|indexOf|lastIndexOf|localeCompare)\s*\(`;
// An error value's text: .message of anything, errorText(…), String(e), `${e}`.
const ERROR_TEXT = String.raw`(?:[\w$.\])]*\.message\b|\berrorText\s*\([^()]*\)|\bString\s*\(\s*(?:e|err|error|reason)\s*\))`;
// Calls after it that keep it text: .toLowerCase(), .trim(), ...
const CHAINED = String.raw`(?:\s*\.\s*\w+\s*\(\s*\))*`;
const ERROR_NAME = String.raw`(?:e|err|error|reason|rejection)`;

/** Where the source tests an error's text: one line of each, trimmed. */
export function errorTextTests(source: string): string[] {
	const found: string[] = [];
	// Names that hold an error's text: const text = errorText(e), const { message } = e, ...
	const bound = new Set<string>();
	for (const m of source.matchAll(new RegExp(String.raw`\b(?:const|let|var)\s+(\w+)\s*=\s*${ERROR_TEXT}`, 'g'))) bound.add(m[1]);
	for (const m of source.matchAll(new RegExp(String.raw`\b(?:const|let|var)\s+(\w+)\s*=\s*${ERROR_NAME}\s*\.\s*message\b`, 'g')))
		bound.add(m[1]);
	for (const m of source.matchAll(
		new RegExp(String.raw`\b(?:const|let|var)\s+(\w+)\s*=\s*\w*(?:Text|Message)\s*\(\s*${ERROR_NAME}\s*\)`, 'g')
	))
		bound.add(m[1]);
	for (const m of source.matchAll(/\b(?:const|let|var)\s*\{\s*message\s*\}\s*=/g)) bound.add('message');
	// Parameters named for an error's text: function f(errorText: string), (message: string) =>.
	for (const m of source.matchAll(/[(,]\s*(errorText|errorMessage|message)\s*:\s*string\b/g)) bound.add(m[1]);
	const names = [...bound].map((n) => n.replace(/[$]/g, '\\$&'));
	const text = String.raw`(?:${ERROR_TEXT}${CHAINED}` + (names.length > 0 ? String.raw`|\b(?:${names.join('|')})\b${CHAINED}` : '') + ')';
	const rules = [
		// text.includes('…'), errorText(e).toLowerCase().includes('…'), e.message.startsWith('…')
		new RegExp(text + TEXT_TESTS),
		// /…/.test(text), /…/.exec(errorText(e)), re.test(e.message)
		new RegExp(String.raw`\.\s*(?:test|exec)\s*\(\s*` + text),
		// e.message === '…', errorText(e) !== '…'
		new RegExp(text + String.raw`\s*[!=]==?\s*['"\x60]`),
		new RegExp(String.raw`['"\x60]\s*[!=]==?\s*` + text)
	];
	source.split('\n').forEach((line) => {
		// Asking whether a value has a message at all reads no text.
		const read = line.replace(/typeof\s+[^;&|]*?\.message\b/g, 'typeof value');
		if (rules.some((rule) => rule.test(read))) found.push(line.trim());
	});
	return found;
}

describe('the check for error texts', () => {
	it.each([
		"if (!errorText(e).toLowerCase().includes('password')) throw e;",
		"if (e.message.includes('not found')) return;",
		"const text = errorText(e);\nif (text.includes('not yet ported')) console.debug(e);",
		'const glyph = /no glyph for:?\\s*([\\s\\S]*)$/.exec(errorText);\nfunction f(errorText: string) {}',
		'if (/RuntimeError/.test(error.message)) return;',
		"const message = err.message;\nif (message.startsWith('I/O')) retry();",
		'return String(e).match(/password/) !== null;',
		"if (errorText(e) === 'PasswordRequired') ask();",
		"const text = ownText(error);\nreturn text !== undefined && text.toLowerCase().includes('password required');"
	])('finds %s', (source) => {
		expect(errorTextTests(source)).not.toEqual([]);
	});

	it.each([
		'if (!isWrongPassword(e)) throw e;',
		'frame.banner = errorText(e);',
		"if (frame.unavailable.includes('forms')) return;",
		"const words = query.split(' ').filter((w) => text.includes(w));",
		'if (/^[123]$/.test(e.key)) select(e.key);',
		"toast.message = t('Saved');",
		"if (typeof (error as { message?: unknown }).message === 'string') return error;"
	])('passes %s', (source) => {
		expect(errorTextTests(source)).toEqual([]);
	});
});

describe('the page', () => {
	it('tells errors apart by kind, never by their text', () => {
		const found: string[] = [];
		for (const { path, text } of sourceTexts('src')) for (const line of errorTextTests(text)) found.push(`${path}: ${line}`);
		expect(found).toEqual([]);
	});
});
