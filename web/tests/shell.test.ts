import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, Rejection, type FakeBridge } from './fakes';
import { Channel, invoke, listen, emit, onDragDrop, openDialog, saveDialog, openUrl, exit, installShellEntry } from '$lib/shell';

let bridge: FakeBridge;
beforeEach(() => {
	bridge = installFakeBridge();
	installShellEntry();
});

const shell = () => (globalThis as unknown as { window: Window }).window.__vellumShell!;

describe('invoke', () => {
	it('posts one JSON text {cmd, args} and resolves with ok', async () => {
		bridge.reply('rotate_pages_cmd', (a) => ({ handle: 9, got: a }));
		const reply = await invoke('rotate_pages_cmd', { handle: 4, pageIndices: [0, 2], deltaDegrees: 90 });
		expect(bridge.raw[0]).toBe('{"cmd":"rotate_pages_cmd","args":{"handle":4,"pageIndices":[0,2],"deltaDegrees":90}}');
		expect(reply).toEqual({ handle: 9, got: { handle: 4, pageIndices: [0, 2], deltaDegrees: 90 } });
	});
	it('resolves null for commands without a reply', async () => {
		bridge.reply('close_document', () => null);
		await expect(invoke('close_document', { handle: 1 })).resolves.toBeNull();
	});
	it.each([['PasswordRequired'], [{ Doc: 'nothing to undo' }], [{ UnknownHandle: 3 }], ['Command plugin:fs|read not allowed by ACL']])(
		'rejects with the bare err value %j',
		async (err) => {
			bridge.reply('undo_cmd', () => new Rejection(err));
			const failure = await invoke('undo_cmd', { handle: 1 }).catch((e) => e);
			expect(failure).toEqual(err);
			expect(failure).not.toBeInstanceOf(Error);
		}
	);
	it('rejects with a text when the envelope is unreadable', async () => {
		const win = (globalThis as unknown as { window: Window }).window;
		win.webkit!.messageHandlers!.vellum!.postMessage = vi.fn(async () => 'not json');
		await expect(invoke('x')).rejects.toMatch(/unreadable/);
	});
});

describe('channels', () => {
	it('travel as __CHANNEL__:<id> and get their messages in order before the reply', async () => {
		const got: unknown[] = [];
		const channel = new Channel<unknown>((m) => got.push(m));
		bridge.reply('run_flow_cmd', (args) => {
			const id = Number(String(args.onProgress).split(':')[1]);
			shell().channel(id, JSON.stringify({ kind: 'fileStarted', index: 0 }));
			shell().channel(id, JSON.stringify({ kind: 'fileFinished', index: 0 }));
			return { ok: true };
		});
		await invoke('run_flow_cmd', { request: {}, onProgress: channel });
		expect(JSON.parse(bridge.raw[0]).args.onProgress).toBe(`__CHANNEL__:${channel.id}`);
		expect(got).toEqual([
			{ kind: 'fileStarted', index: 0 },
			{ kind: 'fileFinished', index: 0 }
		]);
		// The call is over: late messages go nowhere.
		shell().channel(channel.id, '{"late":true}');
		expect(got).toHaveLength(2);
	});
	it('have positive ids unique within the page', () => {
		const a = new Channel();
		const b = new Channel();
		expect(a.id).toBeGreaterThan(0);
		expect(b.id).not.toBe(a.id);
	});
});

describe('events', () => {
	beforeEach(() => {
		bridge.reply('plugin:event|listen', () => null);
		bridge.reply('plugin:event|unlisten', () => null);
		bridge.reply('plugin:event|emit', () => null);
	});
	it('listen tells the shell and delivers payloads; unlisten stops them', async () => {
		const got: unknown[] = [];
		const stop = await listen('close-requested', (p) => got.push(p));
		const sent = bridge.posted.find((c) => c.cmd === 'plugin:event|listen')!;
		expect(sent.args).toMatchObject({ event: 'close-requested', target: { kind: 'Any' } });
		expect(typeof sent.args.handler).toBe('number');
		shell().event('close-requested', 'null');
		expect(got).toEqual([null]);
		stop();
		expect(bridge.posted.at(-1)).toEqual({ cmd: 'plugin:event|unlisten', args: { event: 'close-requested', eventId: sent.args.handler } });
		shell().event('close-requested', 'null');
		expect(got).toHaveLength(1);
	});
	it('emit goes through the shell', async () => {
		await emit('mine', { a: 1 });
		expect(bridge.posted.at(-1)).toEqual({ cmd: 'plugin:event|emit', args: { event: 'mine', payload: { a: 1 } } });
	});
	it('the drop event passes only drops that carry a path', async () => {
		const drops: string[][] = [];
		await onDragDrop((paths) => drops.push(paths));
		shell().event('vellum://drag-drop', JSON.stringify({ paths: [] }));
		shell().event('vellum://drag-drop', JSON.stringify({ paths: ['/a.pdf', '/b.png'] }));
		expect(drops).toEqual([['/a.pdf', '/b.png']]);
	});
});

describe('plug-in keys', () => {
	it('send the documented keys and arguments', async () => {
		for (const key of ['plugin:dialog|open', 'plugin:dialog|save', 'plugin:opener|open_url']) bridge.reply(key, () => 'x');
		await openDialog({ multiple: true, filters: [{ name: 'PDF', extensions: ['pdf'] }] });
		await saveDialog({ defaultPath: '/tmp/a.pdf' });
		await openUrl('https://example.org');
		expect(bridge.posted).toEqual([
			{
				cmd: 'plugin:dialog|open',
				args: { options: { multiple: true, directory: false, filters: [{ name: 'PDF', extensions: ['pdf'] }], defaultPath: null } }
			},
			{ cmd: 'plugin:dialog|save', args: { options: { filters: [], defaultPath: '/tmp/a.pdf' } } },
			{ cmd: 'plugin:opener|open_url', args: { url: 'https://example.org' } }
		]);
	});
	it('exit sends the code', async () => {
		bridge.reply('plugin:process|exit', () => null);
		await exit(3);
		expect(bridge.posted.at(-1)).toEqual({ cmd: 'plugin:process|exit', args: { code: 3 } });
	});
});
