// Modes and tools: the mode (kept across starts), the active tool, its colour and where its
// gestures on the page go, the open panels, and the tools bar's and the catalogue's entries.
import type { Colour } from '$lib/backend/types';
import type { FrameState } from '$lib/frame/frame.svelte';
import { ENTRIES } from '$lib/frame/entries';
import { PAGE_TOOLS } from '$lib/frame/page-tools';
import type { GestureResult } from '$lib/view/gestures';
import type { States } from './catalogue';
import { ACTIONS, MODE_IDS, actionById, toolById, type EntryId, type ModeId, type PageToolId } from './tables';

export const MODE_KEY = 'vellumcraft.mode';

function readStoredMode(storage: Storage | undefined): ModeId {
	try {
		const v = storage?.getItem(MODE_KEY);
		return MODE_IDS.includes(v as ModeId) ? (v as ModeId) : 'read';
	} catch {
		return 'read';
	}
}

export class ToolsState {
	mode = $state<ModeId>('read');
	activeTool = $state<PageToolId>('select');
	colours = $state<Record<string, Colour>>({});
	/** Open panels by id (an action's id is never set). */
	openPanels = $state<Partial<Record<EntryId, boolean>>>({});
	catalogueOpen = $state(false);
	toolsSheetOpen = $state(false);

	readonly #frame: FrameState;

	constructor(frame: FrameState) {
		this.#frame = frame;
		this.mode = readStoredMode(frame.env.storage());
		frame.documents.join(this);
	}

	/** A document come to the front starts with the select tool. */
	documentToFront(): void {
		this.resetTool();
	}

	documentsAllClosed(): void {
		this.openPanels = {};
	}

	setMode(m: ModeId, store = true): void {
		if (store) {
			try {
				this.#frame.env.storage()?.setItem(MODE_KEY, m);
			} catch {
				// The mode then lasts only for this page load.
			}
		}
		if (m === this.mode) return;
		this.mode = m;
		if (!toolById(this.activeTool)?.modes.includes(m) && this.activeTool !== 'select') this.setTool('select');
		for (const a of ACTIONS) {
			if (a.kind === 'panel' && this.openPanels[a.id] && !a.modes.includes(m)) this.runEntry(a.id);
		}
	}

	selectTool(id: PageToolId): void {
		const wasActive = this.activeTool === id;
		const entry = toolById(id);
		if (!entry?.modes.includes(this.mode)) this.setMode(entry?.modes[0] ?? 'annotate');
		this.setTool(id);
		if (id === 'signature') this.#frame.signatures.toolPicked(wasActive);
	}

	setTool(id: PageToolId): void {
		if (this.activeTool === id) return;
		this.activeTool = id;
		this.#frame.selection.clear();
		this.#frame.textedit.toolChanged(id);
		this.#frame.forms.clearSelection();
	}

	/** A document comes to the front: its text selection, inline editor and tool start afresh. */
	resetTool(): void {
		this.activeTool = 'select';
		this.#frame.selection.clear();
		this.#frame.textedit.close();
		this.#frame.forms.clearSelection();
	}

	/** A finished gesture of the active tool on a page of the shown document. */
	gesture(pageIndex: number, result: GestureResult): void {
		PAGE_TOOLS[this.activeTool]?.(this.#frame, pageIndex, result);
	}

	colourOf(toolId: string, palette: readonly Colour[]): Colour {
		return this.colours[toolId] ?? palette[0];
	}

	setColour(toolId: string, colour: Colour): void {
		this.colours[toolId] = colour;
	}

	// Entries of the tools bar and the catalogue.

	get entryStates(): States {
		const frame = this.#frame;
		const states: States = {};
		for (const a of ACTIONS) {
			states[a.id] = { hidden: frame.unavailable.includes(a.id) };
			if (a.kind === 'panel') states[a.id].selected = !!this.openPanels[a.id];
			const more = ENTRIES[a.id]?.state?.(frame);
			if (more) states[a.id] = { ...states[a.id], ...more };
		}
		return states;
	}

	runEntry(id: EntryId): void {
		if (this.#frame.unavailable.includes(id)) return;
		// A panel whose entry has its own run (the find bar) opens and closes through it.
		const run = ENTRIES[id]?.run;
		if (run) run(this.#frame);
		else {
			const entry = actionById(id);
			if (entry?.kind === 'panel') this.openPanels[entry.id] = !this.openPanels[entry.id];
		}
	}

	/** A pick in the catalogue dialog. */
	pickFromCatalogue(id: EntryId): void {
		this.catalogueOpen = false;
		this.toolsSheetOpen = false;
		const tool = toolById(id);
		if (tool) {
			this.selectTool(tool.id);
			return;
		}
		const entry = actionById(id);
		if (!entry) return;
		if (entry.kind === 'panel') {
			if (!entry.modes.includes(this.mode) && entry.modes.length > 0) this.setMode(entry.modes[0]);
			if (this.openPanels[entry.id]) return;
		}
		this.runEntry(id);
	}
}
