// What the frame's state needs from the browser, so tests can give it their own.
import type { Backend } from '$lib/backend/backend';
import type { DocInfo } from '$lib/backend/types';

export interface Environment {
	storage: () => Storage | undefined;
	windowWidth: () => number;
	/** Lets the view mount before the lists load: two animation frames and one task turn. */
	settle: () => Promise<void>;
	clipboardWrite: (text: string) => Promise<void>;
	makeThumbnail: (backend: Backend, info: DocInfo) => Promise<string | null>;
	/** The web view's language tag ("en-US"); the page sizes some choices start from. */
	languageTag?: () => string;
	/** How many files the application was started with (they arrive as a drop); 0 when none. */
	startupFiles?: () => number;
}

function browserStorage(): Storage | undefined {
	try {
		return globalThis.localStorage ?? undefined;
	} catch {
		return undefined;
	}
}

function settleInBrowser(): Promise<void> {
	return new Promise((resolve) => {
		const raf = globalThis.requestAnimationFrame ?? ((cb: FrameRequestCallback) => setTimeout(() => cb(0), 16));
		raf(() => raf(() => setTimeout(resolve, 0)));
	});
}

/** Page 1 at 160 px on white, as a JPEG data URL; null when there is nothing to draw. */
async function thumbnailInBrowser(backend: Backend, info: DocInfo): Promise<string | null> {
	const bitmap = await backend.getPageBitmap(info.handle, 0, 160);
	if (bitmap.width === 0 || bitmap.height === 0) return null;
	// Canvases that are read from stay off the GPU, and both give their pixels back at once: one
	// thumbnail a tab opened, each held until the collector found its canvas otherwise.
	const page = document.createElement('canvas');
	const out = document.createElement('canvas');
	try {
		page.width = out.width = bitmap.width;
		page.height = out.height = bitmap.height;
		const pctx = page.getContext('2d', { willReadFrequently: true });
		const octx = out.getContext('2d', { willReadFrequently: true });
		if (!pctx || !octx) return null;
		pctx.putImageData(new ImageData(new Uint8ClampedArray(bitmap.rgba), bitmap.width, bitmap.height), 0, 0);
		octx.fillStyle = '#ffffff';
		octx.fillRect(0, 0, out.width, out.height);
		octx.drawImage(page, 0, 0);
		return out.toDataURL('image/jpeg', 0.72);
	} finally {
		for (const canvas of [page, out]) canvas.width = canvas.height = 0;
	}
}

export function browserEnvironment(): Environment {
	return {
		storage: browserStorage,
		windowWidth: () => (typeof window === 'undefined' ? 1100 : window.innerWidth),
		settle: settleInBrowser,
		clipboardWrite: (text) => navigator.clipboard.writeText(text),
		makeThumbnail: thumbnailInBrowser,
		languageTag: () => (typeof navigator === 'undefined' ? '' : (navigator.language ?? '')),
		startupFiles: () => {
			const count = (globalThis as { __vellumStartupFiles?: unknown }).__vellumStartupFiles;
			return typeof count === 'number' && count > 0 ? count : 0;
		}
	};
}
