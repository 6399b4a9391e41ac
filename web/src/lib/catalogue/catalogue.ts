import {
	ACTIONS,
	GROUPS,
	TOOLS,
	RAIL_GROUPS,
	BANDS,
	type ActionEntry,
	type ModeId,
	type ToolEntry,
	type GroupId,
	type BandId
} from './tables';

export interface EntryState {
	selected?: boolean;
	disabled?: boolean;
	busy?: boolean;
	hidden?: boolean;
	hint?: string;
}

export type States = Record<string, EntryState>;

export type CatalogueEntry = ToolEntry | ActionEntry;

export interface CatalogueGroup {
	id: GroupId;
	label: string;
	entries: CatalogueEntry[];
}

/** Catalogue groups with the entries that match the query, empty groups dropped. */
export function catalogueGroups(
	query: string,
	options: {
		states?: States;
		unavailable: readonly string[];
		translate: (text: string) => string;
	}
): CatalogueGroup[] {
	const words = query
		.trim()
		.toLowerCase()
		.split(/\s+/)
		.filter((w) => w.length > 0);
	const unavailable = new Set(options.unavailable);
	const shown = (e: CatalogueEntry) => !unavailable.has(e.id) && !(e.kind !== 'tool' && options.states?.[e.id]?.hidden);
	const haystack = (e: CatalogueEntry) => {
		const parts = [options.translate(e.label), e.label, e.keywords ?? ''];
		if (e.kind !== 'tool' && e.ariaLabel) parts.push(options.translate(e.ariaLabel));
		return parts.join(' ').toLowerCase();
	};
	const matches = (e: CatalogueEntry) => {
		if (words.length === 0) return true;
		const text = haystack(e);
		return words.every((w) => text.includes(w));
	};
	const tools = [...TOOLS].sort((a, b) => RAIL_GROUPS.indexOf(a.railGroup as never) - RAIL_GROUPS.indexOf(b.railGroup as never));
	const all: CatalogueEntry[] = [...tools, ...ACTIONS];
	return GROUPS.map((g) => ({
		id: g.id,
		label: g.label,
		entries: all.filter((e) => e.group === g.id && shown(e) && matches(e))
	})).filter((g) => g.entries.length > 0);
}

/** Rail groups of a mode: the tools that list it and are offered, empty groups dropped. */
export function railGroups(mode: ModeId, unavailable: readonly string[]): { label: string; tools: ToolEntry[] }[] {
	const skip = new Set(unavailable);
	return RAIL_GROUPS.map((label) => ({
		label,
		tools: TOOLS.filter((t) => t.railGroup === label && t.modes.includes(mode) && !skip.has(t.id))
	})).filter((g) => g.tools.length > 0);
}

/** Tools-bar bands of a mode: entries that list it and are not hidden. */
// The tools bar's bands that give up their labels first when the window is too narrow for all
// of them on one row: the conversions, then saving and protecting, the panels (search, outline,
// pages: the most familiar icons), the markup, and the document-wide actions last (their icons
// say least without a label).
const ICONS_FIRST: readonly BandId[] = ['export', 'save', 'panels', 'markup', 'document'];

/** Fit levels that only tighten the spacing (after level 0, the bar as laid out). */
export const TIGHTER_LEVELS = 2;

/**
 * How many ways the tools bar has of fitting one row: as laid out, twice tighter, then band by
 * band with icons alone.
 */
export const FIT_LEVELS = 1 + TIGHTER_LEVELS + ICONS_FIRST.length;

/** The bands shown as icons alone at a fit level (up to TIGHTER_LEVELS every label shows). */
export function iconOnlyBands(level: number): ReadonlySet<BandId> {
	return new Set(ICONS_FIRST.slice(0, Math.max(0, level - TIGHTER_LEVELS)));
}

export function toolsBarBands(mode: ModeId, states: States): { id: BandId; label: string; entries: ActionEntry[] }[] {
	return BANDS.map((b) => ({
		id: b.id,
		label: b.label,
		entries: ACTIONS.filter((a) => a.band === b.id && a.modes.includes(mode) && !states[a.id]?.hidden)
	})).filter((b) => b.entries.length > 0);
}
