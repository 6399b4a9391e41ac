// Dev-only: loads the built page (web/build) in Debian's Chromium with the fake shell and takes
// screenshots into dev/out/. Tiles are rendered from real PDFs with poppler's pdftoppm.
//   node dev/screenshots.mjs [pdf ...]
import { createServer } from 'node:http';
import { readFile, mkdir, mkdtemp, rm } from 'node:fs/promises';
import { existsSync, statSync } from 'node:fs';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { join, extname, dirname } from 'node:path';
import { tmpdir } from 'node:os';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const run = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));
const build = join(here, '..', 'build');
const out = join(here, 'out');
const corpus = process.env.VELLUM_CORPUS_DIR ?? join(here, '..', '..', '..', 'shared', 'corpus');
const docs = process.argv.slice(2).length
	? process.argv.slice(2)
	: [join(corpus, 'tables-columns', 'pdfjs-tracemonkey.pdf'), join(corpus, 'plain', 'samplefiles-pdflatex-4-pages.pdf')];

const types = {
	'.html': 'text/html',
	'.js': 'text/javascript',
	'.css': 'text/css',
	'.json': 'application/json',
	'.svg': 'image/svg+xml',
	'.png': 'image/png',
	'.woff2': 'font/woff2'
};
const server = createServer(async (req, res) => {
	let path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
	let file = join(build, path);
	if (!file.startsWith(build) || !existsSync(file) || statSync(file).isDirectory()) file = join(build, 'index.html');
	res.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' });
	res.end(await readFile(file));
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const origin = `http://127.0.0.1:${server.address().port}`;

async function pdfInfo(path, password) {
	try {
		const args = ['-f', '1', '-l', '100000'];
		if (password) args.push('-upw', password);
		const { stdout } = await run('pdfinfo', [...args, path]);
		const sizes = [...stdout.matchAll(/^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+)/gm)].map((m) => ({ width: +m[1], height: +m[2] }));
		return { sizes };
	} catch (e) {
		return /password/i.test(String(e.stderr)) ? { error: 'password' } : { error: String(e.stderr || e.message) };
	}
}

async function render(path, src, width, w, h, password) {
	const height = Math.max(1, Math.round((width * h) / w));
	if (!path) return { width, height, rgba: Buffer.alloc(width * height * 4, 255).toString('base64') };
	const args = ['-f', String(src + 1), '-l', String(src + 1), '-scale-to-x', String(width), '-scale-to-y', '-1'];
	if (password) args.push('-upw', password);
	const { stdout } = await run('pdftoppm', [...args, path], { encoding: 'buffer', maxBuffer: 1 << 28 });
	// Binary PPM: "P6\n<w> <h>\n255\n" then RGB.
	let pos = 0;
	const fields = [];
	while (fields.length < 4) {
		while (/\s/.test(String.fromCharCode(stdout[pos]))) pos++;
		let start = pos;
		while (!/\s/.test(String.fromCharCode(stdout[pos]))) pos++;
		fields.push(stdout.subarray(start, pos).toString());
	}
	pos++;
	const [pw, ph] = [Number(fields[1]), Number(fields[2])];
	const rgba = Buffer.alloc(pw * ph * 4);
	for (let i = 0, j = pos; i < pw * ph; i++, j += 3) {
		rgba[i * 4] = stdout[j];
		rgba[i * 4 + 1] = stdout[j + 1];
		rgba[i * 4 + 2] = stdout[j + 2];
		rgba[i * 4 + 3] = 255;
	}
	return { width: pw, height: ph, rgba: rgba.toString('base64') };
}

const profile = await mkdtemp(join(tmpdir(), 'vellum-chromium-'));
const browser = await chromium.launchPersistentContext(profile, {
	executablePath: '/usr/bin/chromium',
	headless: true,
	args: [
		'--no-sandbox',
		'--disable-gpu',
		'--disable-background-networking',
		'--disable-component-update',
		'--disable-sync',
		'--no-first-run'
	],
	viewport: { width: 1100, height: 800 }
});
await mkdir(out, { recursive: true });
const page = browser.pages()[0] ?? (await browser.newPage());
page.on('console', (m) => m.type() === 'error' && console.log('page error:', m.text()));
page.on('pageerror', (e) => console.log('page exception:', e.message));
await page.exposeFunction('__devPdfInfo', pdfInfo);
await page.exposeFunction('__devRender', render);
await page.addInitScript({ path: join(here, 'fake-shell.js') });

const shot = async (name) => {
	await page.waitForTimeout(700);
	await page.screenshot({ path: join(out, `${name}.png`) });
	console.log(`dev/out/${name}.png`);
};
const queue = (answers) => page.evaluate((a) => window.__vellumFakeShell.queue.push(...a), answers);

await page.goto(`${origin}/index.html`);
await page.waitForSelector('.home');
await shot('01-home-empty');

await queue([docs[0]]);
await page.getByRole('button', { name: 'Open PDF…' }).first().click();
await page.waitForSelector('[data-page-index="0"] canvas');
await shot('02-document');

await page.getByRole('button', { name: 'Toggle pages panel' }).click();
await page.waitForSelector('.pages-panel');
await page.locator('[data-page-row="1"] .thumb-button').click();
await page.locator('[data-page-row="3"] .thumb-button').click({ modifiers: ['Shift'] });
await shot('03-pages-panel');
await page.keyboard.press('2');
await shot('03b-annotate-mode');
await page.keyboard.press('1');

await page.evaluate(() => {
	const dt = new DataTransfer();
	const rows = document.querySelectorAll('[data-page-row]');
	const from = rows[1];
	const to = rows[0];
	const r = to.getBoundingClientRect();
	from.dispatchEvent(new DragEvent('dragstart', { bubbles: true, dataTransfer: dt }));
	to.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: dt, clientY: r.top + 2 }));
	to.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt, clientY: r.top + 2 }));
});
await page.waitForTimeout(300);
console.log(
	'reorder sent:',
	JSON.stringify(
		await page.evaluate(() => window.__vellumFakeShell.calls.filter((c) => c.cmd === 'reorder_pages_cmd').map((c) => c.args.newOrder))
	)
);

await queue([docs[1]]);
await page.getByRole('button', { name: 'Open PDF…' }).first().click();
await page.waitForSelector('.tab-bar');
await shot('04-two-tabs');

await page.getByRole('button', { name: 'Split into files…' }).click();
await shot('05-split-dialog');
await page.keyboard.press('Escape');

await page.getByRole('button', { name: 'All tools' }).first().click();
await shot('06-catalogue');
await page.keyboard.press('Escape');

await page.getByRole('button', { name: 'Home', exact: true }).click();
await shot('07-home-with-recents');
await page.getByRole('button', { name: 'Home', exact: true }).click();

await page.evaluate(() => window.__vellumFakeShell.emit('close-requested'));
await shot('08-close-guard');
await page.keyboard.press('Escape');
await page.waitForTimeout(200);
await page.keyboard.press('Escape');

await page.setViewportSize({ width: 700, height: 800 });
await shot('09-compact-document');
await page.getByRole('button', { name: 'More tools' }).click();
await shot('10-compact-tools-sheet');

const encrypted = join(corpus, 'encrypted', 'qpdf-20-pages-user-owner.pdf');
if (existsSync(encrypted)) {
	await page.setViewportSize({ width: 1100, height: 800 });
	await page.keyboard.press('Escape');
	await page
		.locator('.sheet-backdrop')
		.click({ force: true })
		.catch(() => {});
	await queue([encrypted]);
	await page.locator('button[aria-label="Open PDF…"]').click();
	await page.waitForSelector('[role="dialog"]');
	await shot('11-password-prompt');
	await page.getByRole('button', { name: 'Cancel' }).click();
	await page.waitForTimeout(200);
	const state = await page.evaluate(() => ({
		tabs: document.querySelectorAll('.tab').length,
		banner: document.querySelector('.banner')?.textContent ?? null
	}));
	console.log('after cancelling the password prompt:', JSON.stringify(state));
}

await browser.close();
server.close();
await rm(profile, { recursive: true, force: true });
