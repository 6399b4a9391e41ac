// A fake native shell for tests: records posted calls and answers them by command name.
import { vi } from 'vitest';

export type Answer = (args: Record<string, unknown>) => unknown;

export interface FakeBridge {
	posted: { cmd: string; args: Record<string, unknown> }[];
	raw: string[];
	answers: Map<string, Answer>;
	reply: (cmd: string, answer: Answer) => void;
}

export class Rejection {
	constructor(readonly err: unknown) {}
}

/** Installs window.webkit.messageHandlers.vellum; answers are ok values, or Rejection for err. */
export function installFakeBridge(): FakeBridge {
	const bridge: FakeBridge = {
		posted: [],
		raw: [],
		answers: new Map(),
		reply(cmd, answer) {
			this.answers.set(cmd, answer);
		}
	};
	const win = (globalThis as unknown as { window?: Record<string, unknown> }).window ?? {};
	(globalThis as unknown as { window: unknown }).window = win;
	win.webkit = {
		messageHandlers: {
			vellum: {
				postMessage: vi.fn(async (text: string) => {
					bridge.raw.push(text);
					const { cmd, args } = JSON.parse(text);
					bridge.posted.push({ cmd, args });
					const answer = bridge.answers.get(cmd);
					if (!answer) return JSON.stringify({ err: `Command ${cmd} not allowed by ACL` });
					try {
						const value = await answer(args);
						if (value instanceof Rejection) return JSON.stringify({ err: value.err });
						return JSON.stringify({ ok: value ?? null });
					} catch (e) {
						return JSON.stringify({ err: e });
					}
				})
			}
		}
	};
	return bridge;
}

export class MemoryStorage {
	data = new Map<string, string>();
	getItem(k: string) {
		return this.data.has(k) ? this.data.get(k)! : null;
	}
	setItem(k: string, v: string) {
		this.data.set(k, String(v));
	}
	removeItem(k: string) {
		this.data.delete(k);
	}
}
