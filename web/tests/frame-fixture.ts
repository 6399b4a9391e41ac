// The frame's state over the fake shell, for the tests of the features it composes.
import { beforeEach, vi } from 'vitest';
import { installFakeBridge, MemoryStorage, type FakeBridge } from './fakes';
import { Backend } from '$lib/backend/backend';
import { FrameState } from '$lib/frame/frame.svelte';
import type { Environment } from '$lib/frame/environment';
import type { DocInfo } from '$lib/backend/types';

export interface FrameFixture {
	readonly bridge: FakeBridge;
	readonly storage: MemoryStorage;
	/** A three-page reply for `path`, with a handle of its own. */
	doc(path: string, over?: Partial<DocInfo>): DocInfo;
	makeApp(env?: Partial<Environment>): FrameState;
	/** The dialog the frame shows next. */
	dialog(app: FrameState): Promise<NonNullable<FrameState['dialogs']['request']>>;
	/** The calls of one command posted so far. */
	sent(cmd: string): FakeBridge['posted'];
}

export const tick = () => new Promise((r) => setTimeout(r, 0));

/** A fresh fake shell and storage before each test, answering opening and closing. */
export function frameFixture(): FrameFixture {
	let bridge: FakeBridge;
	let storage: MemoryStorage;
	let nextHandle: number;

	const fixture: FrameFixture = {
		get bridge() {
			return bridge;
		},
		get storage() {
			return storage;
		},
		doc(path, over = {}) {
			return {
				handle: nextHandle++,
				page_count: 3,
				page_sizes: [
					{ width: 612, height: 792, rotation: 0, box: [0, 0, 612, 792] },
					{ width: 612, height: 792, rotation: 0, box: [0, 0, 612, 792] },
					{ width: 612, height: 792, rotation: 0, box: [0, 0, 612, 792] }
				],
				can_undo: false,
				can_redo: false,
				is_dirty: false,
				file_path: path,
				...over
			};
		},
		makeApp(env = {}) {
			const environment: Environment = {
				storage: () => storage as unknown as Storage,
				windowWidth: () => 1100,
				settle: () => Promise.resolve(),
				clipboardWrite: async () => {},
				makeThumbnail: async () => null,
				...env
			};
			const backend = new Backend({
				storage: () => storage,
				now: () => 1,
				userAgent: () => 'Linux',
				fetch: vi.fn() as unknown as typeof fetch
			});
			return new FrameState(backend, environment);
		},
		async dialog(app) {
			for (let i = 0; i < 50 && !app.dialogs.request; i++) await tick();
			const req = app.dialogs.request;
			if (!req) throw new Error('no dialog was shown');
			return req;
		},
		sent(cmd) {
			return bridge.posted.filter((c) => c.cmd === cmd);
		}
	};

	beforeEach(() => {
		bridge = installFakeBridge();
		storage = new MemoryStorage();
		nextHandle = 1;
		bridge.reply('open_document', (a) => fixture.doc(a.path as string));
		bridge.reply('list_form_fields_cmd', () => []);
		bridge.reply('list_annotations_cmd', (a) => Array.from({ length: a.pageCount as number }, () => []));
		bridge.reply('document_outline_cmd', () => []);
		bridge.reply('list_signatures_cmd', () => []);
		bridge.reply('close_document', () => null);
		bridge.reply('close_window', () => null);
		bridge.reply('check_flow_cmd', () => []);
	});

	return fixture;
}
