import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';
import { readFileSync } from 'node:fs';

// The page's build version comes from the same file as the native build's.
const version = readFileSync(new URL('../VERSION', import.meta.url), 'utf8').trim();

/** @type {import('@sveltejs/kit').Config} */
const config = {
	preprocess: vitePreprocess(),
	kit: {
		adapter: adapter({ pages: 'build', assets: 'build', fallback: 'index.html', strict: true }),
		appDir: 'app',
		version: { name: version },
		prerender: { entries: [] },
		output: { bundleStrategy: 'split' }
	}
};

export default config;
