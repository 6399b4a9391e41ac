// The flows panel's state: the saved flows (loaded once, stored whole on every change), the
// view shown, the editor's working copy, and a run with its live rows.
import { errorText, fileName } from '$lib/backend/errors';
import { translate as t } from '$lib/i18n';
import type { FrameState } from '$lib/frame/frame.svelte';
import {
	addStepIndex,
	catalogueStep,
	flowsFileText,
	hasProtect,
	moveStep,
	newFlow,
	parseFlowsFile,
	passwordHint,
	savedName,
	sendableStep,
	UNTITLED,
	type FlowFileResult,
	type FlowIssue,
	type FlowProgress,
	type FlowRunSummary,
	type FlowStep,
	type FlowTemplate,
	type SavedFlow,
	type StepOp
} from './logic';

export type FlowsView = { kind: 'list' } | { kind: 'edit'; isNew: boolean } | { kind: 'run' };

export interface RunRow {
	name: string;
	state: 'waiting' | 'running' | 'done';
	result: FlowFileResult | null;
}

export class FlowsState {
	open = $state(false);
	view = $state<FlowsView>({ kind: 'list' });
	flows = $state<SavedFlow[]>([]);
	loaded = $state(false);
	error = $state<string | null>(null);
	/** The saved flows could not be read: the first save asks first. */
	unreadable = $state(false);

	// The editor.
	draft = $state<SavedFlow | null>(null);
	/** One key for each step of the draft, in order: a step keeps its key when it moves, so its
	 * row (and what its editor holds) goes with it. */
	stepKeys = $state<number[]>([]);
	#nextStepKey = 0;
	expanded = $state<number | null>(null);
	search = $state('');
	dragFrom = $state<number | null>(null);
	dragOver = $state<number | null>(null);
	/** What the back end's check finds in the draft's steps, as last answered. */
	issues = $state.raw<FlowIssue[]>([]);
	#checks = 0;

	// The run.
	running = $state<SavedFlow | null>(null);
	files = $state<{ path: string; name: string }[]>([]);
	folder = $state<{ key: string; name: string } | null>(null);
	password = $state('');
	confirm = $state('');
	rows = $state<RunRow[]>([]);
	busy = $state(false);
	merging = $state(false);
	stopping = $state(false);
	summary = $state<FlowRunSummary | null>(null);

	readonly #frame: FrameState;

	constructor(frame: FrameState) {
		this.#frame = frame;
	}

	// ---- Opening, loading and saving.

	async show(): Promise<void> {
		this.open = true;
		this.view = { kind: 'list' };
		if (this.loaded) return;
		this.loaded = true;
		let text: string | null = null;
		try {
			text = await this.#frame.backend.call('load_flows_cmd', {});
		} catch (e) {
			// The file is there but cannot be read: say so, and keep it from the next save.
			this.unreadable = true;
			this.error = t('Your saved flows could not be read: {error}', { error: errorText(e) });
			return;
		}
		const flows = parseFlowsFile(text);
		if (flows === null) {
			this.unreadable = true;
			this.error = t('Your saved flows could not be read; they stay in the file until you save.');
			this.flows = [];
			return;
		}
		this.flows = flows;
	}

	close(): void {
		if (this.busy) return;
		this.open = false;
		this.view = { kind: 'list' };
		this.draft = null;
		this.files = [];
	}

	back(): void {
		if (this.busy) return;
		this.view = { kind: 'list' };
		this.draft = null;
		this.files = [];
	}

	async #store(flows: SavedFlow[]): Promise<boolean> {
		if (this.unreadable) {
			const ok = await this.#frame.dialogs.askConfirm(
				t('Your saved flows could not be read. Saving replaces them; the old file is kept as flows.json.bak beside it.'),
				{ title: t('Replace saved flows'), confirmLabel: t('Save') }
			);
			if (!ok) return false;
		}
		this.flows = flows;
		try {
			await this.#frame.backend.call('save_flows_cmd', { json: flowsFileText(flows) });
			this.unreadable = false;
		} catch (e) {
			this.error = t('Couldn’t save your flows: {error}', { error: errorText(e) });
		}
		return true;
	}

	async remove(flow: SavedFlow): Promise<void> {
		const ok = await this.#frame.dialogs.askConfirm(t('Delete “{name}”? This can’t be undone.', { name: flow.name }), {
			title: t('Delete flow'),
			confirmLabel: t('Delete'),
			destructive: true
		});
		if (ok) await this.#store(this.flows.filter((f) => f.id !== flow.id));
	}

	// ---- The editor.

	startNew(): void {
		this.#edit(newFlow(t(UNTITLED), []), true);
	}

	useTemplate(template: FlowTemplate): void {
		this.#edit(newFlow(t(template.name), template.steps()), true);
	}

	edit(flow: SavedFlow): void {
		this.#edit(structuredClone($state.snapshot(flow)) as SavedFlow, false);
	}

	#edit(flow: SavedFlow, isNew: boolean): void {
		this.draft = flow;
		this.stepKeys = flow.steps.map(() => this.#nextStepKey++);
		this.expanded = null;
		this.search = '';
		this.view = { kind: 'edit', isNew };
		void this.checkDraft();
	}

	/** Asks the back end's check (the one a run makes first) about the draft as it is now; an answer for an older draft is dropped. */
	async checkDraft(): Promise<void> {
		const check = ++this.#checks;
		const draft = this.draft;
		const backend = this.#frame.backend;
		if (!draft || !backend.has('check_flow_cmd')) {
			this.issues = [];
			return;
		}
		const steps = ($state.snapshot(draft.steps) as FlowStep[]).map(sendableStep);
		try {
			const issues = await backend.call('check_flow_cmd', { flow: { steps } });
			if (check === this.#checks) this.issues = issues;
		} catch (e) {
			// The run checks again and says why it cannot start.
			if (check === this.#checks) this.issues = [];
			console.error('checking the flow failed', e);
		}
	}

	addStep(op: StepOp): void {
		const draft = this.draft;
		if (!draft) return;
		const at = addStepIndex(draft.steps, op);
		draft.steps.splice(at, 0, catalogueStep(op).make());
		this.stepKeys.splice(at, 0, this.#nextStepKey++);
		this.expanded = at;
		void this.checkDraft();
	}

	moveStep(from: number, to: number): void {
		const draft = this.draft;
		if (!draft) return;
		const moved = moveStep(draft.steps, from, to, this.expanded);
		draft.steps = moved.steps;
		this.stepKeys = moveStep(this.stepKeys, from, to, null).steps;
		this.expanded = moved.expanded;
		void this.checkDraft();
	}

	removeStep(index: number): void {
		if (!this.draft) return;
		this.draft.steps.splice(index, 1);
		this.stepKeys.splice(index, 1);
		this.expanded = null;
		void this.checkDraft();
	}

	toggleStep(index: number): void {
		this.expanded = this.expanded === index ? null : index;
	}

	replaceStep(index: number, step: FlowStep): void {
		if (!this.draft) return;
		this.draft.steps[index] = step;
		void this.checkDraft();
	}

	async saveDraft(): Promise<void> {
		const draft = this.draft;
		if (!draft) return;
		const flow: SavedFlow = { ...($state.snapshot(draft) as SavedFlow), name: savedName(draft.name), updatedAt: Date.now() };
		const at = this.flows.findIndex((f) => f.id === flow.id);
		const flows = at >= 0 ? this.flows.map((f, i) => (i === at ? flow : f)) : [...this.flows, flow];
		if (!(await this.#store(flows))) return;
		this.draft = null;
		this.view = { kind: 'list' };
	}

	// ---- The run.

	startRun(flow: SavedFlow): void {
		this.running = flow;
		this.files = [];
		this.password = '';
		this.confirm = '';
		this.rows = [];
		this.summary = null;
		this.error = null;
		this.view = { kind: 'run' };
	}

	async chooseFiles(): Promise<void> {
		try {
			const paths = await this.#frame.backend.pickOpenPaths();
			this.files = [...this.files, ...paths.map((path) => ({ path, name: fileName(path) }))];
		} catch (e) {
			this.error = errorText(e);
		}
	}

	removeFile(index: number): void {
		this.files = this.files.filter((_, i) => i !== index);
	}

	async chooseFolder(): Promise<void> {
		try {
			const picked = await this.#frame.backend.pickFlowOutputFolder();
			if (picked) this.folder = picked;
		} catch (e) {
			this.error = errorText(e);
		}
	}

	get needsPassword(): boolean {
		return this.running !== null && hasProtect(this.running.steps);
	}

	get canRun(): boolean {
		if (this.busy || this.files.length === 0 || this.folder === null) return false;
		return !this.needsPassword || !passwordHint(this.password, this.confirm).issue;
	}

	async run(): Promise<void> {
		const flow = this.running;
		const folder = this.folder;
		if (!flow || !folder || !this.canRun) return;
		this.rows = this.files.map((f) => ({ name: f.name, state: 'waiting', result: null }));
		this.summary = null;
		this.stopping = false;
		this.error = null;
		this.busy = true;
		const password = this.needsPassword ? this.password : null;
		try {
			this.summary = await this.#frame.backend.runFlow(
				{
					flow: { name: flow.name, steps: flow.steps.map(sendableStep), output: flow.output },
					inputs: this.files.map((f) => f.path),
					output: { kind: 'folder', key: folder.key },
					password
				},
				(message) => this.#progress(message as FlowProgress)
			);
		} catch (e) {
			this.error = errorText(e);
		} finally {
			this.busy = false;
			this.merging = false;
			this.files = [];
			this.password = '';
			this.confirm = '';
		}
	}

	#progress(event: FlowProgress): void {
		if (event.kind === 'fileStarted') {
			const row = this.rows[event.index];
			if (row) row.state = 'running';
		} else if (event.kind === 'merging') {
			this.merging = true;
		} else if (event.index < this.rows.length) {
			this.rows[event.index] = { ...this.rows[event.index], state: 'done', result: event.result };
		}
	}

	/** The run ends after the file in hand; its reply says it was stopped. */
	stop(): void {
		if (!this.busy || this.stopping) return;
		this.stopping = true;
		this.#frame.backend.call('cancel_flow_cmd', {}).catch((e) => console.debug('cancel_flow_cmd failed:', e));
	}

	/** "Open": the finished PDF in a tab of its own. */
	async openOutput(result: FlowFileResult): Promise<void> {
		const path = this.#frame.backend.flowOutputToOpen(result);
		if (!path) return;
		this.close();
		try {
			await this.#frame.documents.openPath(path);
		} catch (e) {
			this.open = true;
			this.view = { kind: 'run' };
			this.error = errorText(e);
		}
	}

	/** Escape: from the list closes the panel, from the other views returns to it. */
	escape(): void {
		if (this.busy) return;
		if (this.view.kind === 'list') this.close();
		else this.back();
	}
}
