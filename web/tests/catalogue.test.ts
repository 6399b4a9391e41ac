import { describe, expect, it } from 'vitest';
import { catalogueGroups, FIT_LEVELS, iconOnlyBands, railGroups, toolsBarBands } from '$lib/catalogue/catalogue';
import { unavailableIds, entryAvailable } from '$lib/catalogue/availability';
import { AVAILABLE_COMMANDS } from '$lib/backend/commands';
import { ACTIONS, TOOLS } from '$lib/catalogue/tables';

const id = (s: string) => s;
const everything = () => true;

describe('catalogue search', () => {
	it('finds entries through keywords and labels, any case', () => {
		const ids = (q: string) => catalogueGroups(q, { unavailable: [], translate: id }).flatMap((g) => g.entries.map((e) => e.id));
		expect(ids('black out')).toEqual(['redact']);
		expect(ids('BATES')).toEqual(['numbering']);
		expect(ids('  ')).toHaveLength(TOOLS.length + ACTIONS.length);
		expect(ids('nothing like this')).toEqual([]);
	});
	it('leaves out unavailable and hidden entries and empty groups', () => {
		const groups = catalogueGroups('', { unavailable: ['select'], states: { pages: { hidden: true } }, translate: id });
		const ids = groups.flatMap((g) => g.entries.map((e) => e.id));
		expect(ids).not.toContain('select');
		expect(ids).not.toContain('pages');
		expect(groups.every((g) => g.entries.length > 0)).toBe(true);
	});
});

describe('rail and tools bar', () => {
	it('with every command, annotate and edit show the rail groups of their tools', () => {
		expect(railGroups('annotate', []).map((g) => g.label)).toEqual(['Select', 'Mark up', 'Draw', 'Fill & sign']);
		expect(railGroups('edit', []).map((g) => g.label)).toEqual(['Select', 'Edit content', 'Form fields']);
		expect(railGroups('read', [])).toEqual([]);
	});
	it('read shows its bands in order', () => {
		const bands = toolsBarBands('read', {});
		expect(bands.map((b) => [b.id, b.entries.map((e) => e.id)])).toEqual([
			['panels', ['find', 'outline', 'pages']],
			['document', ['compare', 'properties']],
			['export', ['markdown', 'text', 'word', 'excel', 'pageImages', 'flows']],
			['save', ['saveAs', 'print']]
		]);
	});
	it('fits one row by tightening first, then giving up the labels of the least-used bands first', () => {
		const at = (level: number) => [...iconOnlyBands(level)];
		expect([at(0), at(1), at(2)]).toEqual([[], [], []]);
		expect(at(3)).toEqual(['export']);
		expect(at(4)).toEqual(['export', 'save']);
		expect(at(FIT_LEVELS - 1)).toEqual(['export', 'save', 'panels', 'markup', 'document']);
	});
});

describe('what this build offers', () => {
	it('offers only entries whose commands exist', () => {
		const missing = unavailableIds();
		expect(missing).toContain('print');
		for (const offered of ['select', 'pages', 'saveAs', 'merge', 'highlight', 'comments', 'signature', 'signatures', 'find', 'outline'])
			expect(entryAvailable(offered)).toBe(true);
		expect(AVAILABLE_COMMANDS.has('list_page_annotations')).toBe(true);
		expect(AVAILABLE_COMMANDS.has('add_vector_signature_cmd')).toBe(true);
	});
	it('never offers print, even with every command', () => {
		expect(entryAvailable('print', everything)).toBe(false);
	});
	it('the annotate rail of this build holds select, erase, the seven markup tools and the signature', () => {
		const missing = unavailableIds();
		expect(railGroups('annotate', missing).flatMap((g) => g.tools.map((t) => t.id))).toEqual([
			'select',
			'erase',
			'highlight',
			'underline',
			'strikeOut',
			'note',
			'ink',
			'rectangle',
			'ellipse',
			'signature'
		]);
	});
});
