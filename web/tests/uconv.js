// ICU's converter (Debian icu-devtools) over a list of one-line texts, one text per line.
import { execFileSync } from 'node:child_process';

/** @param {string} transform @param {string[]} texts @returns {string[]} */
export function uconv(transform, texts) {
	const out = execFileSync('uconv', ['-f', 'utf-8', '-t', 'utf-8', '-x', transform], { input: texts.join('\n') + '\n', encoding: 'utf8' });
	return out.replace(/\n$/, '').split('\n');
}
