// Programs the translation checks call (ICU's converter from Debian icu-devtools, the key script)
// and the page's source texts for the checks that read them.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

/** @param {string} transform @param {string[]} texts @returns {string[]} */
export function uconv(transform, texts) {
	const out = execFileSync('uconv', ['-f', 'utf-8', '-t', 'utf-8', '-x', transform], { input: texts.join('\n') + '\n', encoding: 'utf8' });
	return out.replace(/\n$/, '').split('\n');
}

/** The key list scripts/i18n-keys makes from another source folder. @param {string} src @returns {string[]} */
export function keysOf(src) {
	return JSON.parse(execFileSync('../scripts/i18n-keys', ['--src', src, '--out', '-'], { encoding: 'utf8' }));
}

/** Every .ts and .svelte file under the folder but the generated ones, with its text. @param {string} folder @returns {{ path: string, text: string }[]} */
export function sourceTexts(folder) {
	/** @type {{ path: string, text: string }[]} */
	const out = [];
	for (const entry of readdirSync(folder, { withFileTypes: true })) {
		const path = join(folder, entry.name);
		if (entry.isDirectory()) out.push(...sourceTexts(path));
		else if (/\.(ts|svelte)$/.test(entry.name) && !entry.name.endsWith('.generated.ts')) out.push({ path, text: readFileSync(path, 'utf8') });
	}
	return out;
}
