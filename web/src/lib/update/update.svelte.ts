// The update control's state: a quiet check a few seconds after start, the check the user asks
// for, and "Update and restart", which asks about unsaved work, downloads and installs the
// pending update with a progress figure and restarts the application. Nothing of it is stored.

export type UpdateStatus =
	| { kind: 'idle' }
	| { kind: 'checking' }
	| { kind: 'current' }
	| { kind: 'available'; version: string; notes: string }
	| { kind: 'downloading'; percent: number | null }
	| { kind: 'ready' }
	| { kind: 'error'; message: string };

export type ProgressEvent =
	| { event: 'Started'; data?: { contentLength?: number | null } }
	| { event: 'Progress'; data?: { chunkLength?: number } }
	| { event: string; data?: unknown };

/** What the control uses of a pending update (the shell's `Update`). */
export interface PendingUpdate {
	version: string;
	body?: string;
	downloadAndInstall(onEvent: (event: ProgressEvent) => void): Promise<void>;
	close?(): Promise<void>;
}

export interface UpdateDeps {
	/** The shell's updater API, loaded on first use. */
	loadUpdater: () => Promise<{ check(): Promise<PendingUpdate | null> }>;
	/** The shell's process API, loaded on first use. */
	loadProcess: () => Promise<{ restart(): Promise<unknown> }>;
	/** The questions about unsaved work; false when the user keeps it. */
	guard: () => Promise<boolean>;
	setTimer?: (run: () => void, ms: number) => unknown;
	clearTimer?: (timer: unknown) => void;
}

/** The quiet check runs this long after the control is first shown. */
export const QUIET_CHECK_MS = 4000;

/** A failure's message, else its text form. */
export function failureMessage(error: unknown): string {
	if (error !== null && typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string') {
		return (error as { message: string }).message;
	}
	return typeof error === 'string' ? error : String(error);
}

export class UpdateState {
	status = $state<UpdateStatus>({ kind: 'idle' });
	/** The panel under the button. */
	open = $state(false);

	readonly #deps: UpdateDeps;
	#pending: PendingUpdate | null = null;
	#total = 0;
	#received = 0;
	#timer: unknown = null;
	#asking = false;

	constructor(deps: UpdateDeps) {
		this.#deps = deps;
	}

	/** A check or a download is running. */
	get running(): boolean {
		return this.status.kind === 'checking' || this.status.kind === 'downloading';
	}

	/** The button's dot: an update is available or on its way. */
	get dot(): boolean {
		const kind = this.status.kind;
		return kind === 'available' || kind === 'downloading' || kind === 'ready';
	}

	/** The control is shown: the quiet check is due in QUIET_CHECK_MS. */
	start(): void {
		if (this.#timer !== null) return;
		const set = this.#deps.setTimer ?? ((run: () => void, ms: number) => setTimeout(run, ms));
		this.#timer = set(() => {
			this.#timer = null;
			void this.check(false);
		}, QUIET_CHECK_MS);
	}

	/** The control goes away: a quiet check not yet run never runs. */
	stop(): void {
		if (this.#timer === null) return;
		(this.#deps.clearTimer ?? ((t: unknown) => clearTimeout(t as ReturnType<typeof setTimeout>)))(this.#timer);
		this.#timer = null;
	}

	/** The button: opens or closes the panel; opening it in "idle" or "error" checks. */
	toggle(): void {
		this.open = !this.open;
		const kind = this.status.kind;
		if (this.open && (kind === 'idle' || kind === 'error')) void this.check(true);
	}

	closePanel(): void {
		this.open = false;
	}

	async check(report: boolean): Promise<void> {
		if (this.running) return;
		this.status = { kind: 'checking' };
		try {
			const updater = await this.#deps.loadUpdater();
			const update = await updater.check();
			if (!update) {
				this.#replacePending(null);
				this.status = { kind: 'current' };
				return;
			}
			this.#replacePending(update);
			this.status = { kind: 'available', version: update.version, notes: update.body ?? '' };
		} catch (e) {
			this.status = report ? { kind: 'error', message: failureMessage(e) } : { kind: 'idle' };
		}
	}

	/** "Update and restart": unsaved work is asked about before anything is fetched. */
	async updateAndRestart(): Promise<void> {
		const update = this.#pending;
		if (!update || this.running || this.#asking) return;
		this.#asking = true;
		let go = false;
		try {
			go = await this.#deps.guard();
		} catch (e) {
			this.status = { kind: 'error', message: failureMessage(e) };
			return;
		} finally {
			this.#asking = false;
		}
		if (!go || this.#pending !== update) return;
		this.#total = 0;
		this.#received = 0;
		this.status = { kind: 'downloading', percent: null };
		try {
			await update.downloadAndInstall((event) => this.#onProgress(event));
			this.status = { kind: 'ready' };
			const process = await this.#deps.loadProcess();
			await process.restart();
		} catch (e) {
			this.status = { kind: 'error', message: failureMessage(e) };
		}
	}

	#onProgress(event: ProgressEvent): void {
		if (event.event === 'Started') {
			const length = (event.data as { contentLength?: number | null } | undefined)?.contentLength;
			this.#total = typeof length === 'number' && length > 0 ? length : 0;
		} else if (event.event === 'Progress') {
			const chunk = (event.data as { chunkLength?: number } | undefined)?.chunkLength;
			this.#received += typeof chunk === 'number' && chunk > 0 ? chunk : 0;
			const percent = this.#total > 0 ? Math.min(100, Math.round((this.#received / this.#total) * 100)) : null;
			this.status = { kind: 'downloading', percent };
		}
	}

	#replacePending(next: PendingUpdate | null): void {
		const previous = this.#pending;
		this.#pending = next;
		if (previous && previous !== next) previous.close?.().catch(() => {});
	}
}
