// Page side of the shell's updater: checking the release feed, and the pending update it finds,
// which downloads and installs itself. Loaded on first use (`import('$lib/shell/updater')`).
import { Channel, invoke } from './core';

type Invoke = typeof invoke;

export type DownloadEvent =
	| { event: 'Started'; data: { contentLength?: number | null } }
	| { event: 'Progress'; data: { chunkLength?: number } }
	| { event: 'Finished' };

/** What a check that found a newer release answers. */
export interface UpdateMetadata {
	rid: number;
	currentVersion: string;
	version: string;
	date?: string | null;
	body?: string | null;
	rawJson: Record<string, unknown>;
}

/** A newer release the shell keeps as a pending update under `rid`. */
export class Update {
	readonly rid: number;
	readonly currentVersion: string;
	readonly version: string;
	readonly date: string | undefined;
	readonly body: string | undefined;
	readonly rawJson: Record<string, unknown>;
	readonly #call: Invoke;

	constructor(metadata: UpdateMetadata, call: Invoke = invoke) {
		this.rid = metadata.rid;
		this.currentVersion = metadata.currentVersion;
		this.version = metadata.version;
		this.date = metadata.date ?? undefined;
		this.body = metadata.body ?? undefined;
		this.rawJson = metadata.rawJson;
		this.#call = call;
	}

	/** Downloads and verifies the package; the shell keeps it for install(). */
	async download(onEvent?: (event: DownloadEvent) => void): Promise<void> {
		await this.#call('plugin:updater|download', { rid: this.rid, onEvent: this.#channel(onEvent) });
	}

	async install(): Promise<void> {
		await this.#call('plugin:updater|install', { rid: this.rid });
	}

	/** Downloads, verifies and installs; the events all come before the answer. */
	async downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void> {
		await this.#call('plugin:updater|download_and_install', { rid: this.rid, onEvent: this.#channel(onEvent) });
	}

	/** Lets the shell drop the pending update. */
	async close(): Promise<void> {
		await this.#call('plugin:resources|close', { rid: this.rid });
	}

	#channel(onEvent?: (event: DownloadEvent) => void): Channel<DownloadEvent> {
		return new Channel<DownloadEvent>((event) => onEvent?.(event));
	}
}

/** The pending update when the feed offers a newer release, else null. */
export async function check(call: Invoke = invoke): Promise<Update | null> {
	const metadata = await call<UpdateMetadata | null>('plugin:updater|check', {});
	return metadata ? new Update(metadata, call) : null;
}
