// Fails when the build output lacks a file the shell must embed, or carries dev-only code.
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';
import { fonts, iconNames, ocrCoreFiles, ocrLanguages, signatureFonts } from './assets.mjs';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');
const build = join(web, 'build');
const version = readFileSync(join(web, '..', 'VERSION'), 'utf8').trim();
const problems = [];

const required = [
	'index.html',
	'favicon.png',
	'app/version.json',
	...iconNames.map((n) => `icons/${n}.svg`),
	...Object.keys(fonts).map((f) => `fonts/${f}`),
	...Object.keys(signatureFonts).map((f) => `fonts/signature/${f}`),
	...ocrCoreFiles.map((n) => `ocr/${n}`),
	...ocrLanguages.map((code) => `ocr/${code}.traineddata`)
];
for (const rel of required) if (!existsSync(join(build, rel))) problems.push(`missing ${rel}`);

const versionFile = join(build, 'app', 'version.json');
if (existsSync(versionFile)) {
	const text = readFileSync(versionFile, 'utf8');
	const want = JSON.stringify({ version });
	if (text !== want) problems.push(`app/version.json holds ${text}, expected ${want}`);
}

function walk(dir) {
	return readdirSync(dir).flatMap((name) => {
		const p = join(dir, name);
		return statSync(p).isDirectory() ? walk(p) : [p];
	});
}
if (existsSync(build)) {
	for (const file of walk(build)) {
		if (!/\.(js|html)$/.test(file)) continue;
		if (readFileSync(file, 'utf8').includes('__vellumFakeShell')) problems.push(`dev-only shell code in ${file}`);
	}
}

if (problems.length > 0) {
	console.error(`check-build:\n  ${problems.join('\n  ')}`);
	process.exit(1);
}
console.log('check-build: asset layout complete');
