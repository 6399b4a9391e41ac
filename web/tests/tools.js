// Programs the translation checks call: ICU's converter (Debian icu-devtools) and the key script.
import { execFileSync } from 'node:child_process';

/** @param {string} transform @param {string[]} texts @returns {string[]} */
export function uconv(transform, texts) {
	const out = execFileSync('uconv', ['-f', 'utf-8', '-t', 'utf-8', '-x', transform], { input: texts.join('\n') + '\n', encoding: 'utf8' });
	return out.replace(/\n$/, '').split('\n');
}

/** The key list scripts/i18n-keys makes from another source folder. @param {string} src @returns {string[]} */
export function keysOf(src) {
	return JSON.parse(execFileSync('../scripts/i18n-keys', ['--src', src, '--out', '-'], { encoding: 'utf8' }));
}
