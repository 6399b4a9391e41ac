import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, Rejection, type FakeBridge } from './fakes';
import { installShellEntry } from '$lib/shell';
import { check as shellCheck, type DownloadEvent } from '$lib/shell/updater';
import { QUIET_CHECK_MS, UpdateState, type PendingUpdate, type ProgressEvent, type UpdateStatus } from '$lib/update/update.svelte';

const tick = () => new Promise((r) => setTimeout(r, 0));

/** A pending update whose download answers the given events, then resolves (or rejects). */
function pending(
	version: string,
	events: ProgressEvent[] = [],
	failure?: unknown,
	body?: string
): PendingUpdate & { downloads: number; closed: number } {
	const update = {
		version,
		body,
		downloads: 0,
		closed: 0,
		async downloadAndInstall(onEvent: (event: ProgressEvent) => void) {
			update.downloads++;
			for (const e of events) onEvent(e);
			if (failure !== undefined) throw failure;
		},
		async close() {
			update.closed++;
		}
	};
	return update;
}

function rig(checks: (() => Promise<PendingUpdate | null>)[], guard: () => Promise<boolean> = async () => true) {
	const timers: { run: () => void; ms: number; cleared: boolean }[] = [];
	const restart = vi.fn(async () => undefined);
	const loadUpdater = vi.fn(async () => ({ check: () => (checks.shift() ?? (async () => null))() }));
	const state = new UpdateState({
		loadUpdater,
		loadProcess: async () => ({ restart }),
		guard,
		setTimer: (run, ms) => {
			const timer = { run, ms, cleared: false };
			timers.push(timer);
			return timer;
		},
		clearTimer: (timer) => {
			(timer as { cleared: boolean }).cleared = true;
		}
	});
	return { state, timers, restart, loadUpdater };
}

describe('UpdateControl state', () => {
	it('checks quietly once, 4 s after it is shown; a quiet failure leaves no trace', async () => {
		const { state, timers } = rig([async () => Promise.reject('network is down')]);
		state.start();
		state.start();
		expect(timers).toHaveLength(1);
		expect(timers[0].ms).toBe(QUIET_CHECK_MS);
		expect(QUIET_CHECK_MS).toBe(4000);
		timers[0].run();
		await tick();
		expect(state.status).toEqual({ kind: 'idle' });
		expect(state.dot).toBe(false);
	});

	it('a quiet check that finds an update shows the dot; going away first cancels it', async () => {
		const { state, timers } = rig([async () => pending('1.0.3', [], undefined, 'Notes')]);
		state.start();
		timers[0].run();
		await tick();
		expect(state.status).toEqual({ kind: 'available', version: '1.0.3', notes: 'Notes' });
		expect(state.dot).toBe(true);

		const other = rig([]);
		other.state.start();
		other.state.stop();
		expect(other.timers[0].cleared).toBe(true);
	});

	it('opening the panel in idle checks and reports; Try again checks again; current and available do not check on opening', async () => {
		const { state, loadUpdater } = rig([async () => Promise.reject(new Error('could not reach the update server')), async () => null]);
		state.toggle();
		expect(state.open).toBe(true);
		expect(state.status.kind).toBe('checking');
		await tick();
		expect(state.status).toEqual({ kind: 'error', message: 'could not reach the update server' });
		state.toggle();
		state.toggle(); // opening in "error" checks again
		await tick();
		expect(state.status).toEqual({ kind: 'current' });
		state.toggle();
		state.toggle();
		await tick();
		expect(state.status).toEqual({ kind: 'current' });
		expect(loadUpdater).toHaveBeenCalledTimes(2);
	});

	it('a click while a check runs only toggles the panel', async () => {
		let finish!: (u: PendingUpdate | null) => void;
		const { state, loadUpdater } = rig([() => new Promise((r) => (finish = r))]);
		state.toggle();
		await tick();
		state.toggle();
		state.toggle();
		await state.check(true);
		expect(loadUpdater).toHaveBeenCalledTimes(1);
		finish(pending('1.0.3'));
		await tick();
		expect(state.status).toEqual({ kind: 'available', version: '1.0.3', notes: '' });
	});

	it('200 bytes in chunks of 50 show 25, 50, 75 and 100 %, then restart', async () => {
		const update = pending('1.0.3', [
			{ event: 'Started', data: { contentLength: 200 } },
			...Array.from({ length: 4 }, () => ({ event: 'Progress', data: { chunkLength: 50 } })),
			{ event: 'Finished' }
		]);
		const { state, restart } = rig([async () => update]);
		await state.check(true);
		// What the panel shows after each event.
		const seen: UpdateStatus[] = [];
		const original = update.downloadAndInstall;
		update.downloadAndInstall = (onEvent) =>
			original((e) => {
				onEvent(e);
				seen.push(state.status);
			});
		await state.updateAndRestart();
		expect(seen).toEqual([
			{ kind: 'downloading', percent: null },
			...[25, 50, 75, 100].map((percent) => ({ kind: 'downloading', percent })),
			{ kind: 'downloading', percent: 100 }
		]);
		expect(state.status).toEqual({ kind: 'ready' });
		expect(restart).toHaveBeenCalledTimes(1);
	});

	it('a Started without a length shows no percentage throughout', async () => {
		const update = pending('1.0.3', [
			{ event: 'Started', data: { contentLength: null } },
			{ event: 'Progress', data: { chunkLength: 50 } },
			{ event: 'Progress', data: { chunkLength: 50 } }
		]);
		const { state } = rig([async () => update]);
		await state.check(true);
		const percents: (number | null)[] = [];
		const original = update.downloadAndInstall;
		update.downloadAndInstall = (onEvent) =>
			original((e) => {
				onEvent(e);
				if (state.status.kind === 'downloading') percents.push(state.status.percent);
			});
		await state.updateAndRestart();
		expect(percents).toEqual([null, null, null]);
	});

	it('asks about unsaved work first; declined, nothing is fetched and the update stays available', async () => {
		const update = pending('1.0.3');
		const guard = vi.fn(async () => false);
		const { state, restart } = rig([async () => update], guard);
		await state.check(true);
		await state.updateAndRestart();
		expect(guard).toHaveBeenCalledTimes(1);
		expect(update.downloads).toBe(0);
		expect(restart).not.toHaveBeenCalled();
		expect(state.status).toEqual({ kind: 'available', version: '1.0.3', notes: '' });
	});

	it('a failed update shows its text; the pending update is kept until a check replaces it', async () => {
		const first = pending(
			'1.0.3',
			[{ event: 'Started', data: { contentLength: 10 } }],
			'the update package failed verification: the signature does not match the package'
		);
		const second = pending('1.0.4');
		const { state } = rig([async () => first, async () => second, async () => null]);
		await state.check(true);
		await state.updateAndRestart();
		expect(state.status).toEqual({
			kind: 'error',
			message: 'the update package failed verification: the signature does not match the package'
		});
		await state.check(true);
		expect(first.closed).toBe(1);
		expect(state.status).toEqual({ kind: 'available', version: '1.0.4', notes: '' });
		await state.check(true);
		expect(second.closed).toBe(1);
		expect(state.status).toEqual({ kind: 'current' });
		await state.updateAndRestart(); // no pending update: nothing
		expect(state.status).toEqual({ kind: 'current' });
	});
});

describe('the page-side updater API', () => {
	let bridge: FakeBridge;
	beforeEach(() => {
		bridge = installFakeBridge();
		installShellEntry();
	});
	const shell = () => (globalThis as unknown as { window: Window }).window.__vellumShell!;

	it('check answers null, or an update whose download reports through a channel', async () => {
		bridge.reply('plugin:updater|check', () => null);
		expect(await shellCheck()).toBeNull();
		bridge.reply('plugin:updater|check', () => ({
			rid: 7,
			currentVersion: '1.0.2',
			version: '1.0.3',
			date: null,
			body: 'Notes',
			rawJson: { version: '1.0.3' }
		}));
		const update = await shellCheck();
		expect(update).toMatchObject({ rid: 7, currentVersion: '1.0.2', version: '1.0.3', body: 'Notes', date: undefined });
		bridge.reply('plugin:updater|download_and_install', (args) => {
			const id = Number(String(args.onEvent).split(':')[1]);
			shell().channel(id, JSON.stringify({ event: 'Started', data: { contentLength: 3 } }));
			shell().channel(id, JSON.stringify({ event: 'Finished' }));
			return null;
		});
		const events: DownloadEvent[] = [];
		await update!.downloadAndInstall((e) => events.push(e));
		expect(bridge.posted.at(-1)).toMatchObject({ cmd: 'plugin:updater|download_and_install', args: { rid: 7 } });
		expect(events).toEqual([{ event: 'Started', data: { contentLength: 3 } }, { event: 'Finished' }]);
		bridge.reply('plugin:resources|close', () => null);
		await update!.close();
		expect(bridge.posted.at(-1)).toEqual({ cmd: 'plugin:resources|close', args: { rid: 7 } });
		bridge.reply('plugin:updater|check', () => new Rejection('updates are not set up in this build'));
		await expect(shellCheck()).rejects.toBe('updates are not set up in this build');
	});
});
