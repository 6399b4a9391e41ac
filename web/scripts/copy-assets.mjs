// Copies the interface fonts and icons from their npm packages into static/ before a build.
// Any missing source file fails the build: the shell embeds exactly this set.
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readdirSync, rmSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';
import { fonts, iconNames, ocrCoreFiles, ocrLanguages, signatureFonts } from './assets.mjs';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');
const modules = join(web, 'node_modules');
const missing = [];

// keep: folders inside targetDir that other lists fill.
function copyAll(targetDir, pairs, keep = []) {
	mkdirSync(targetDir, { recursive: true });
	const wanted = new Set([...pairs.map(([name]) => name), ...keep]);
	// Stale files from an older list would otherwise be embedded too.
	for (const name of readdirSync(targetDir)) if (!wanted.has(name)) rmSync(join(targetDir, name));
	for (const [name, source] of pairs) {
		if (!existsSync(source)) {
			missing.push(source);
			continue;
		}
		copyFileSync(source, join(targetDir, name));
	}
}

copyAll(
	join(web, 'static', 'icons'),
	iconNames.map((n) => [`${n}.svg`, join(modules, 'lucide-static', 'icons', `${n}.svg`)])
);
copyAll(
	join(web, 'static', 'fonts'),
	Object.entries(fonts).map(([name, rel]) => [name, join(modules, 'geist', 'dist', 'fonts', rel)]),
	['signature']
);
copyAll(
	join(web, 'static', 'fonts', 'signature'),
	Object.entries(signatureFonts).map(([name, rel]) => [name, join(modules, rel)])
);
// Where the Debian package of a language put its model (dpkg -L), or where it would be.
function traineddata(code) {
	const name = `${code}.traineddata`;
	const pkg = `tesseract-ocr-${code.replace('_', '-')}`;
	try {
		const listed = execFileSync('dpkg', ['-L', pkg], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] })
			.split('\n')
			.find((line) => line.endsWith(`/${name}`));
		if (listed) return listed;
	} catch {
		// Not installed: reported as missing below.
	}
	return `${pkg}: ${name}`;
}
copyAll(join(web, 'static', 'ocr'), [
	...ocrCoreFiles.map((n) => [n, join(modules, 'tesseract.js-core', n)]),
	...ocrLanguages.map((code) => [`${code}.traineddata`, traineddata(code)])
]);
if (!existsSync(join(web, 'static', 'favicon.png'))) missing.push('static/favicon.png');

if (missing.length > 0) {
	console.error(`copy-assets: missing ${missing.length} file(s):\n  ${missing.join('\n  ')}`);
	process.exit(1);
}
console.log(
	`copy-assets: ${iconNames.length} icons, ${Object.keys(fonts).length} fonts, ${Object.keys(signatureFonts).length} signature font files, ${ocrLanguages.length} OCR languages`
);
