// Page side of the bridge to the native shell: calls, channels and the entry points the shell
// calls back into. The shell answers each posted call with the JSON text of {"ok": ..} or {"err": ..}.

export type Args = Record<string, unknown>;

interface MessageHandler {
	postMessage(text: string): Promise<unknown>;
}

export interface ShellEntry {
	channel(id: number, message: string): void;
	event(name: string, payload: string): void;
}

declare global {
	interface Window {
		__vellumShell?: ShellEntry;
		webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
	}
}

const CHANNEL_PREFIX = '__CHANNEL__:';

let nextChannelId = 1;
const channels = new Map<number, Channel<unknown>>();

/** A per-call stream of messages from the shell; pass it as a command argument. */
export class Channel<T = unknown> {
	readonly id: number;
	#handler: ((message: T) => void) | undefined;
	#queued: T[] = [];

	constructor(onmessage?: (message: T) => void) {
		this.id = nextChannelId++;
		this.#handler = onmessage;
		channels.set(this.id, this as Channel<unknown>);
	}

	set onmessage(handler: (message: T) => void) {
		this.#handler = handler;
		// Messages that came before a handler was attached are not lost.
		const queued = this.#queued;
		this.#queued = [];
		for (const m of queued) handler(m);
	}

	get onmessage(): ((message: T) => void) | undefined {
		return this.#handler;
	}

	deliver(message: T): void {
		if (this.#handler) this.#handler(message);
		else this.#queued.push(message);
	}

	close(): void {
		channels.delete(this.id);
	}

	toJSON(): string {
		return `${CHANNEL_PREFIX}${this.id}`;
	}
}

type EventHandler = (payload: unknown, name: string) => void;
const eventHandlers = new Map<string, Map<number, EventHandler>>();

/** Used by the event module: the handlers of one event name. */
export function handlersFor(name: string): Map<number, EventHandler> {
	let map = eventHandlers.get(name);
	if (!map) {
		map = new Map();
		eventHandlers.set(name, map);
	}
	return map;
}

function parseJson(text: string): unknown {
	try {
		return JSON.parse(text);
	} catch {
		return undefined;
	}
}

const entry: ShellEntry = {
	channel(id: number, message: string) {
		channels.get(Number(id))?.deliver(parseJson(message));
	},
	event(name: string, payload: string) {
		const value = parseJson(payload) ?? null;
		for (const handler of [...(eventHandlers.get(name)?.values() ?? [])]) {
			try {
				handler(value, name);
			} catch (e) {
				console.error(`listener of ${name} failed:`, e);
			}
		}
	}
};

/** Makes `window.__vellumShell` available to the shell; safe to call more than once. */
export function installShellEntry(): void {
	if (typeof window !== 'undefined') window.__vellumShell = entry;
}

installShellEntry();

function handler(): MessageHandler | undefined {
	if (typeof window === 'undefined') return undefined;
	return window.webkit?.messageHandlers?.vellum;
}

/** True when the page runs inside the native shell. */
export function shellPresent(): boolean {
	return handler() !== undefined;
}

/**
 * Calls a command or shell key. Resolves with the reply, rejects with the bare error value
 * the shell sent (a CommandError such as {"Doc": "..."} or "PasswordRequired", or a text).
 */
export async function invoke<T = unknown>(cmd: string, args: Args = {}): Promise<T> {
	const h = handler();
	if (!h) throw 'the VellumCraft shell is not available';
	const sent: Channel<unknown>[] = [];
	// The replacer sees a channel after its toJSON ran; the holder still has the object.
	const text = JSON.stringify({ cmd, args }, function (this: Record<string, unknown>, key, value) {
		const original = this[key];
		if (original instanceof Channel) sent.push(original);
		return value;
	});
	let reply: unknown;
	try {
		reply = await h.postMessage(text);
	} catch (e) {
		throw e instanceof Error ? e.message : e;
	} finally {
		// Channel messages all arrive before the reply, so the channel is done now.
		for (const c of sent) c.close();
	}
	if (typeof reply !== 'string') throw `the shell answered ${cmd} with no text`;
	const envelope = parseJson(reply);
	if (envelope === null || typeof envelope !== 'object') throw `the shell answered ${cmd} with unreadable text`;
	if ('err' in envelope) throw (envelope as { err: unknown }).err;
	if ('ok' in envelope) return (envelope as { ok: T }).ok;
	throw `the shell answered ${cmd} with neither ok nor err`;
}
