// Programs the translation checks call (ICU's converter from Debian icu-devtools, the key script)
// and the page's source texts for the checks that read them.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

/** @param {string} transform @param {string[]} texts @returns {string[]} */
export function uconv(transform, texts) {
	const out = execFileSync('uconv', ['-f', 'utf-8', '-t', 'utf-8', '-x', transform], { input: texts.join('\n') + '\n', encoding: 'utf8' });
	return out.replace(/\n$/, '').split('\n');
}

/** The key list scripts/i18n-keys makes from another source folder. @param {string} src @returns {string[]} */
export function keysOf(src) {
	return JSON.parse(execFileSync('../scripts/i18n-keys', ['--src', src, '--out', '-'], { encoding: 'utf8' }));
}

/**
 * scripts/i18n-keys --check over a source folder, against `keys` (by default a key list made
 * from the folder first, so that only the texts shown without the lookup can fail it).
 * @param {string} src @param {string} [keys] @returns {{ status: number | null, errors: string }}
 */
export function checkKeys(src, keys) {
	const dir = keys ? null : fs.mkdtempSync(path.join(os.tmpdir(), 'i18n-check-'));
	const out = keys ?? path.join(/** @type {string} */ (dir), 'keys.ts');
	try {
		if (!keys) execFileSync('../scripts/i18n-keys', ['--src', src, '--out', out], { encoding: 'utf8' });
		const run = spawnSync('../scripts/i18n-keys', ['--check', '--src', src, '--out', out], { encoding: 'utf8' });
		return { status: run.status, errors: run.stderr };
	} finally {
		if (dir) fs.rmSync(dir, { recursive: true, force: true });
	}
}

/** Every .ts and .svelte file under the folder but the generated ones, with its text. @param {string} folder @returns {{ path: string, text: string }[]} */
export function sourceTexts(folder) {
	/** @type {{ path: string, text: string }[]} */
	const out = [];
	for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
		const file = path.join(folder, entry.name);
		if (entry.isDirectory()) out.push(...sourceTexts(file));
		else if (/\.(ts|svelte)$/.test(entry.name) && !entry.name.endsWith('.generated.ts'))
			out.push({ path: file, text: fs.readFileSync(file, 'utf8') });
	}
	return out;
}
