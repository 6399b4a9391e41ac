// Recognising a document's pages a few at a time: one page per worker, as many workers as the
// machine has cores (never more than pages), each fetching its next page's bitmap only when it
// is free, so no more than one bitmap per worker is held at once. Plain logic: the engine and the
// bitmaps come from the caller.

/** How many pages may be recognised at once on a machine with `cores` cores. */
export function workersFor(pages: number, cores: number | undefined): number {
	const usable = Number.isFinite(cores) && (cores as number) >= 1 ? Math.floor(cores as number) : 1;
	return Math.max(1, Math.min(pages, usable));
}

/**
 * Runs `recognise` on every page from 0 to count − 1 with `slots` of them going at once (slot s
 * always passes s, so each may keep a worker of its own) and answers the results in page order.
 * `onDone` hears how many pages are finished. The first failure ends the whole run: no page
 * starts after it and it is passed on. Once `stopped` answers true no page starts either: the
 * pages in hand finish, and the answer holds the pages done, in page order.
 */
export async function recogniseAll<T>(
	count: number,
	slots: number,
	recognise: (page: number, slot: number) => Promise<T>,
	onDone?: (done: number, total: number) => void,
	stopped: () => boolean = () => false
): Promise<T[]> {
	const results = new Array<T>(count);
	const finished = new Array<boolean>(count).fill(false);
	let next = 0;
	let done = 0;
	let failed = false;
	const run = async (slot: number): Promise<void> => {
		while (!failed && next < count && !stopped()) {
			const page = next++;
			try {
				results[page] = await recognise(page, slot);
			} catch (e) {
				failed = true;
				throw e;
			}
			finished[page] = true;
			done++;
			onDone?.(done, count);
		}
	};
	await Promise.all(Array.from({ length: Math.max(1, Math.min(slots, count)) }, (_, slot) => run(slot)));
	return done === count ? results : results.filter((_, page) => finished[page]);
}

/** RGBA pixels, rows from the top, as a binary PPM (P6): what the engine reads without decoding. */
export function ppmOf(width: number, height: number, rgba: Uint8Array): Uint8Array {
	const header = new TextEncoder().encode(`P6\n${width} ${height}\n255\n`);
	const pixels = width * height;
	const out = new Uint8Array(header.length + pixels * 3);
	out.set(header, 0);
	let o = header.length;
	for (let i = 0; i < pixels * 4; i += 4) {
		out[o++] = rgba[i];
		out[o++] = rgba[i + 1];
		out[o++] = rgba[i + 2];
	}
	return out;
}
