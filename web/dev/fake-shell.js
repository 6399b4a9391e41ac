// Dev-only stand-in for the native shell, injected into the built page by dev/screenshots.mjs.
// It answers the bridge's calls and serves tile:// bitmaps through functions the Node side
// exposes (__devPdfInfo, __devRender). Never part of the production bundle.
(() => {
	const fake = {
		queue: [], // answers for the next native dialogs, in order
		calls: [], // every {cmd, args} the page sent
		docs: new Map(),
		nextHandle: 1
	};
	window.__vellumFakeShell = fake;

	const ok = (v) => JSON.stringify({ ok: v === undefined ? null : v });
	const err = (e) => JSON.stringify({ err: e });

	function info(d) {
		return {
			handle: d.handle,
			page_count: d.pages.length,
			page_sizes: d.pages.map((p) => (p.rot % 180 === 0 ? { width: p.w, height: p.h } : { width: p.h, height: p.w })),
			can_undo: d.undo.length > 0,
			can_redo: d.redo.length > 0,
			is_dirty: d.dirty,
			file_path: d.path
		};
	}

	function commit(d, pages) {
		const next = { ...d, handle: fake.nextHandle++, pages, dirty: true, undo: [...d.undo, d.pages], redo: [] };
		fake.docs.delete(d.handle);
		fake.docs.set(next.handle, next);
		return info(next);
	}

	function doc(handle) {
		const d = fake.docs.get(handle);
		if (!d) throw { UnknownHandle: handle };
		return d;
	}

	async function open(path, password) {
		const meta = await window.__devPdfInfo(path, password ?? null);
		if (meta.error === 'password') throw password ? { Doc: "that password didn't open the document" } : 'PasswordRequired';
		if (meta.error) throw { Io: meta.error };
		const d = {
			handle: fake.nextHandle++,
			path,
			password,
			pages: meta.sizes.map((s, i) => ({ src: i, w: s.width, h: s.height, rot: 0 })),
			dirty: false,
			undo: [],
			redo: []
		};
		fake.docs.set(d.handle, d);
		return info(d);
	}

	const commands = {
		async open_document({ path, password }) {
			return open(path, password);
		},
		save_document({ handle }) {
			const d = doc(handle);
			d.dirty = false;
			return info(d);
		},
		save_document_as({ handle, path }) {
			const d = doc(handle);
			d.dirty = false;
			d.path = path;
			return info(d);
		},
		close_document({ handle }) {
			fake.docs.delete(handle);
			return null;
		},
		undo_cmd({ handle }) {
			const d = doc(handle);
			if (!d.undo.length) throw { Doc: 'nothing to undo' };
			const next = {
				...d,
				handle: fake.nextHandle++,
				pages: d.undo[d.undo.length - 1],
				undo: d.undo.slice(0, -1),
				redo: [...d.redo, d.pages],
				dirty: true
			};
			fake.docs.delete(handle);
			fake.docs.set(next.handle, next);
			return info(next);
		},
		redo_cmd({ handle }) {
			const d = doc(handle);
			if (!d.redo.length) throw { Doc: 'nothing to redo' };
			const next = {
				...d,
				handle: fake.nextHandle++,
				pages: d.redo[d.redo.length - 1],
				redo: d.redo.slice(0, -1),
				undo: [...d.undo, d.pages],
				dirty: true
			};
			fake.docs.delete(handle);
			fake.docs.set(next.handle, next);
			return info(next);
		},
		close_window() {
			fake.closed = true;
			return null;
		},
		rotate_pages_cmd({ handle, pageIndices, deltaDegrees }) {
			const d = doc(handle);
			return commit(
				d,
				d.pages.map((p, i) => (pageIndices.includes(i) ? { ...p, rot: (((p.rot + deltaDegrees) % 360) + 360) % 360 } : p))
			);
		},
		delete_pages_cmd({ handle, pageIndices }) {
			const d = doc(handle);
			if (new Set(pageIndices).size >= d.pages.length) throw { Doc: 'a document has to keep at least one page' };
			return commit(
				d,
				d.pages.filter((_, i) => !pageIndices.includes(i))
			);
		},
		duplicate_pages_cmd({ handle, pageIndices }) {
			const d = doc(handle);
			return commit(
				d,
				d.pages.flatMap((p, i) => (pageIndices.includes(i) ? [p, p] : [p]))
			);
		},
		insert_blank_page_cmd({ handle, pageIndex, after }) {
			const d = doc(handle);
			const pages = [...d.pages];
			pages.splice(after ? pageIndex + 1 : pageIndex, 0, { ...d.pages[pageIndex], src: -1 });
			return commit(d, pages);
		},
		reorder_pages_cmd({ handle, newOrder }) {
			const d = doc(handle);
			return commit(
				d,
				newOrder.map((i) => d.pages[i])
			);
		},
		move_page_cmd({ handle, pageIndex, direction }) {
			const d = doc(handle);
			const pages = [...d.pages];
			const j = direction === 'Up' ? pageIndex - 1 : pageIndex + 1;
			if (j >= 0 && j < pages.length) [pages[pageIndex], pages[j]] = [pages[j], pages[pageIndex]];
			return commit(d, pages);
		},
		set_crop_box_cmd({ handle }) {
			const d = doc(handle);
			return commit(d, d.pages);
		},
		crop_pages_cmd({ handle }) {
			const d = doc(handle);
			return commit(d, d.pages);
		},
		async extract_pages_cmd({ request }) {
			const d = doc(request.handle);
			const nd = {
				...d,
				handle: fake.nextHandle++,
				path: request.outputPath,
				source: d.source ?? d.path,
				pages: request.pageIndices.map((i) => d.pages[i]),
				dirty: false,
				undo: [],
				redo: []
			};
			fake.docs.set(nd.handle, nd);
			return info(nd);
		},
		async merge_documents_cmd({ request }) {
			let pages = [];
			let src = null;
			if (request.openHandle != null) {
				src = doc(request.openHandle);
				pages = [...src.pages];
			}
			const nd = {
				handle: fake.nextHandle++,
				path: request.outputPath,
				source: src?.source ?? src?.path,
				pages,
				dirty: false,
				undo: [],
				redo: []
			};
			fake.docs.set(nd.handle, nd);
			return info(nd);
		},
		plan_split_cmd({ pageCount, mode }) {
			if (mode.kind === 'everyN') {
				if (mode.n === 0) throw { Doc: 'a part needs at least one page' };
				const parts = [];
				for (let i = 0; i < pageCount; i += mode.n) parts.push(Array.from({ length: Math.min(mode.n, pageCount - i) }, (_, k) => i + k));
				return parts;
			}
			if (mode.kind === 'atPages') {
				const starts = [0, ...[...mode.starts].sort((a, b) => a - b).filter((s) => s > 0), pageCount];
				return starts.slice(0, -1).map((s, i) => Array.from({ length: starts[i + 1] - s }, (_, k) => s + k));
			}
			throw { Doc: `can't read the page ranges "${mode.spec}" in this stand-in` };
		},
		split_document_cmd({ request }) {
			return { files: [`${request.outputDir}/part-1.pdf`, `${request.outputDir}/part-2.pdf`] };
		},
		search_document_cmd() {
			return { hits: [], truncated: false };
		},
		document_outline_cmd() {
			return [];
		},
		select_text_cmd() {
			return { quads: [], text: '' };
		},
		text_selection_quads_cmd() {
			return [];
		},
		list_form_fields_cmd() {
			return [];
		},
		'plugin:event|listen'() {
			return null;
		},
		'plugin:event|unlisten'() {
			return null;
		},
		'plugin:dialog|open'() {
			return fake.queue.length ? fake.queue.shift() : null;
		},
		'plugin:dialog|save'() {
			return fake.queue.length ? fake.queue.shift() : null;
		}
	};

	window.webkit = {
		messageHandlers: {
			vellum: {
				async postMessage(text) {
					const { cmd, args } = JSON.parse(text);
					fake.calls.push({ cmd, args });
					const fn = commands[cmd];
					if (!fn) return err(`Command ${cmd} not allowed by ACL`);
					try {
						return ok(await fn(args));
					} catch (e) {
						return err(e);
					}
				}
			}
		}
	};

	fake.emit = (name, payload) => window.__vellumShell.event(name, JSON.stringify(payload ?? null));

	const realFetch = window.fetch.bind(window);
	window.fetch = async (input, init) => {
		const url = typeof input === 'string' ? input : input.url;
		const m = /^tile:\/\/localhost\/(\d+)\/(\d+)\/(\d+)$/.exec(url);
		if (!m) return realFetch(input, init);
		const [, h, p, w] = m.map(Number);
		const d = fake.docs.get(h);
		const page = d?.pages[p];
		if (!page) return new Response(`unknown document handle ${h}`, { status: 404 });
		const sourcePath = d.source ?? d.path;
		const out = await window.__devRender(page.src < 0 ? null : sourcePath, page.src, w, page.w, page.h, d.password ?? null);
		const bytes = Uint8Array.from(atob(out.rgba), (c) => c.charCodeAt(0));
		return new Response(bytes, { status: 200, headers: { 'X-Tile-Width': String(out.width), 'X-Tile-Height': String(out.height) } });
	};
})();
