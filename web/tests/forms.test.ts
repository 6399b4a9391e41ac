import { describe, expect, it } from 'vitest';
import type { FormFieldInfo, Rect } from '$lib/backend/types';
import {
	PendingEdits,
	barPlacement,
	choiceShown,
	currentValue,
	dragMoved,
	inputFontPx,
	movedRect,
	newFieldName,
	nudgedRect,
	overlayItems,
	pageFill,
	paletteMatch,
	panelRows,
	pickField,
	resizedRect,
	sizeChoices,
	widgetAnnotation
} from '$lib/forms/logic';
import { gestureResult } from '$lib/view/gestures';
import { Rejection } from './fakes';
import { frameFixture, tick } from './frame-fixture';

function field(over: Partial<FormFieldInfo>): FormFieldInfo {
	return {
		pageIndex: 0,
		name: 'f',
		kind: 'text',
		rect: [0, 0, 10, 10],
		value: null,
		isChecked: null,
		isReadOnly: false,
		options: [],
		...over
	};
}

const PAGE = { width: 612, height: 792 };

describe('new field names', () => {
	it.each([
		['text', [], 'text_1'],
		['text', ['text_1', 'text_3'], 'text_2'],
		['text', ['text_1', 'text_2'], 'text_3'],
		['checkbox', ['text_1', 'checkbox_1'], 'checkbox_2'],
		['checkbox', ['text_1'], 'checkbox_1']
	] as const)('%s with %j is %s', (kind, names, want) => {
		expect(
			newFieldName(
				kind,
				names.map((name) => ({ name }))
			)
		).toBe(want);
	});
});

describe('clicks and drags of the field tools', () => {
	const at = (x: number, y: number) => ({ x, y });
	it.each([
		['addCheckbox', at(100, 700), at(100, 700), { kind: 'createField', rect: [100, 686, 114, 700], fieldKind: 'checkbox' }],
		['addTextField', at(100, 700), at(101, 701), { kind: 'createField', rect: [100, 678, 260, 700], fieldKind: 'text' }],
		['addTextField', at(100, 700), at(200, 650), { kind: 'createField', rect: [100, 650, 200, 700], fieldKind: 'text' }],
		['addCheckbox', at(100, 700), at(101.5, 650), { kind: 'none' }]
	] as const)('%s from %j to %j', (tool, start, end, want) => {
		expect(gestureResult({ tool, page: PAGE, upScreen: { x: 0, y: 0 }, start, end })).toEqual(want);
	});

	it('a click while a field is picked only lets go of it', () => {
		expect(
			gestureResult({ tool: 'addTextField', page: PAGE, upScreen: { x: 0, y: 0 }, start: at(5, 5), end: at(5, 5), fieldPicked: true })
		).toEqual({
			kind: 'unpickField'
		});
	});
});

describe('moving and resizing', () => {
	const rect: Rect = [100, 600, 200, 620];
	it.each([
		['right and down', 30, 15, 1, [130, 585, 230, 605]],
		['at 2 pixels a point', 30, -10, 2, [115, 605, 215, 625]],
		['kept inside the page', -500, -900, 1, [0, 772, 100, 792]],
		['kept inside the page at the bottom right', 900, 900, 1, [512, 0, 612, 20]]
	] as const)('a move %s', (_, dx, dy, px, want) => {
		expect(movedRect(rect, dx, dy, px, PAGE)).toEqual(want);
	});

	it.each([
		['wider and taller', 'text', [100, 600, 200, 620], 30, 5, [100, 595, 230, 620]],
		['a check box grows by the larger of the two', 'checkbox', [100, 600, 114, 614], 30, 5, [100, 570, 144, 614]],
		['never below 8 points', 'text', [100, 600, 200, 620], -500, -500, [100, 612, 108, 620]],
		['never past the page edge', 'text', [100, 600, 200, 620], 1000, 0, [100, 600, 612, 620]],
		['never past the page bottom', 'text', [100, 10, 200, 30], 0, 1000, [100, 0, 200, 30]]
	] as const)('a resize %s', (_, kind, from, dx, dy, want) => {
		expect(resizedRect(from as unknown as Rect, dx, dy, 1, PAGE, kind)).toEqual(want);
	});

	it.each([
		['ArrowLeft', false, [99, 600, 199, 620]],
		['ArrowRight', true, [110, 600, 210, 620]],
		['ArrowUp', false, [100, 601, 200, 621]],
		['ArrowDown', true, [100, 590, 200, 610]],
		['Enter', false, null]
	] as const)('%s (shift %s) nudges', (key, shift, want) => {
		expect(nudgedRect(rect, key, shift)).toEqual(want);
	});

	it('a drag counts beyond 2 pixels; the bar goes below near the top', () => {
		expect([dragMoved(1, 1), dragMoved(2, 1), dragMoved(-3, 0)]).toEqual([false, true, true]);
		expect([barPlacement(43), barPlacement(44)]).toEqual(['below', 'above']);
	});
});

describe('choosing a field again after a change', () => {
	const fields = [
		field({ name: 'a', rect: [0, 0, 10, 10] }),
		field({ name: 'b', kind: 'checkbox', rect: [0, 100, 10, 110] }),
		field({ name: 'b', kind: 'checkbox', rect: [0, 200, 10, 210] }),
		field({ name: 'b', kind: 'checkbox', pageIndex: 1, rect: [0, 300, 10, 310] }),
		field({ name: 'c', kind: 'comboBox' })
	];
	it.each([
		['the first without a rect', 0, 'b', undefined, 'b#1'],
		['the nearest', 0, 'b', [0, 190, 10, 200], 'b#2'],
		['on its own page', 1, 'b', [0, 100, 10, 110], 'b#3'],
		['nothing of another name', 0, 'z', undefined, null],
		['nothing that is not a text field or check box', 0, 'c', undefined, null]
	] as const)('%s', (_, page, name, near, key) => {
		expect(pickField(fields, page, name, near as Rect | undefined)?.key ?? null).toBe(key);
	});
});

describe('what fills send', () => {
	const list = [
		field({ name: 'name', value: 'Ada' }),
		field({ name: 'agree', kind: 'checkbox', isChecked: true }),
		field({ name: 'maybe', kind: 'checkbox', isChecked: null })
	];
	it.each([
		['a new text', 'name', 'Grace', 'Grace'],
		['the same text', 'name', 'Ada', null],
		['a check box turned off', 'agree', 'false', 'false'],
		['a check box left on', 'agree', 'true', null],
		['an unknown state counts as off', 'maybe', 'false', null],
		['an unknown field', 'nobody', 'x', 'x']
	] as const)('%s', (_, name, value, want) => {
		expect(pageFill(list, name, value)).toBe(want);
	});

	it('the current values and choices read as the panel shows them', () => {
		expect(currentValue(field({ kind: 'checkbox', isChecked: true }))).toBe('true');
		expect(currentValue(field({ value: null }))).toBe('');
		const combo = field({
			kind: 'comboBox',
			value: 'x',
			options: [
				{ label: 'One', isSelected: false },
				{ label: 'Two', isSelected: true }
			]
		});
		expect(choiceShown(combo)).toBe('Two');
		expect(choiceShown({ ...combo, options: [] })).toBe('x');
		expect(choiceShown({ ...combo, value: null, options: [] })).toBe('');
	});

	it('Enter sends the typed text once, and leaving the input afterwards sends nothing', () => {
		const pending = new PendingEdits();
		expect(pending.take('name')).toBeNull();
		pending.type('name', 'G');
		pending.type('name', 'Gr');
		expect(pending.shown('name')).toBe('Gr');
		expect(pending.take('name')).toBe('Gr'); // Enter
		expect(pending.take('name')).toBeNull(); // the blur that follows
		expect(pending.shown('name')).toBeUndefined();
	});
});

describe('panel rows and page inputs', () => {
	it('groups by name in order of first appearance and puts inputs over text fields and check boxes only', () => {
		const list = [
			field({ name: 'r', kind: 'radioButton', value: 'A' }),
			field({ name: 't', value: 'x', rect: [1, 2, 3, 4] }),
			field({ name: 'r', kind: 'radioButton', value: 'B' }),
			field({ name: 'c', kind: 'checkbox', isChecked: true, isReadOnly: true, pageIndex: 1 })
		];
		expect(panelRows(list).map((r) => [r.name, r.entries.length])).toEqual([
			['r', 2],
			['t', 1],
			['c', 1]
		]);
		expect(overlayItems(list, 0)).toEqual([
			{ key: 't#1', name: 't', kind: 'text', value: 'x', checked: false, rect: [1, 2, 3, 4], readOnly: false }
		]);
		expect(overlayItems(list, 1)[0]).toMatchObject({ key: 'c#3', kind: 'checkbox', checked: true, readOnly: true });
		expect([inputFontPx(10), inputFontPx(20), inputFontPx(40)]).toEqual([9, 12.4, 18]);
	});

	it('sizes, colours and the widget of a field', () => {
		expect(sizeChoices(null)).toEqual([0, 8, 9, 10, 11, 12, 14, 16, 18, 20, 24]);
		expect(sizeChoices(13)).toEqual([0, 8, 9, 10, 11, 12, 13, 14, 16, 18, 20, 24]);
		expect(sizeChoices(12)).toHaveLength(11);
		expect(
			paletteMatch(
				[0.085, 0.3, 0.795],
				[
					[0, 0, 0],
					[0.08, 0.3, 0.8]
				]
			)
		).toEqual([0.08, 0.3, 0.8]);
		expect(paletteMatch([0.5, 0.5, 0.5], [[0, 0, 0]])).toBeNull();
		const annots = [
			{ pageIndex: 0, subtype: 'Link', rect: [0, 0, 10, 10] as Rect },
			{ pageIndex: 0, subtype: 'Widget', rect: [0.5, 0.5, 10.5, 9.5] as Rect }
		];
		expect(widgetAnnotation(annots, { pageIndex: 0, rect: [0, 0, 10, 10] })).toBe(annots[1]);
		expect(widgetAnnotation(annots, { pageIndex: 0, rect: [0, 0, 12, 10] })).toBeNull();
	});
});

const f = frameFixture();

describe('the form tools over the back end', () => {
	const fields: FormFieldInfo[] = [
		field({ name: 'text_1', rect: [10, 10, 170, 32] }),
		field({ name: 'agree', kind: 'checkbox', rect: [10, 50, 24, 64], isChecked: false })
	];

	async function opened() {
		let listed = fields;
		f.bridge.reply('list_form_fields_cmd', () => listed);
		const app = f.makeApp();
		await app.documents.openPath('/d/form.pdf');
		return { app, setFields: (next: FormFieldInfo[]) => (listed = next) };
	}

	it('fills from the page only when the value changed, and reloads the fields', async () => {
		const { app } = await opened();
		f.bridge.reply('fill_form_fields_cmd', () => f.doc('/d/form.pdf', { is_dirty: true }));
		app.forms.fillFromPage('agree', 'false');
		app.forms.fillFromPage('agree', 'true');
		await tick();
		await tick();
		expect(f.sent('fill_form_fields_cmd').map((c) => c.args)).toEqual([{ request: { handle: 1, values: { agree: 'true' } } }]);
		expect(f.sent('list_form_fields_cmd').length).toBeGreaterThanOrEqual(2);
		expect(app.documents.doc?.handle).toBe(2);
		expect(app.busy).toBe(false);
	});

	it('shows a refused fill in the banner and keeps the document', async () => {
		const { app } = await opened();
		f.bridge.reply('fill_form_fields_cmd', () => new Rejection({ Doc: '"nine" is not one of the options of "list1"' }));
		await app.forms.fill({ list1: 'nine' });
		expect(app.banner).toBe('"nine" is not one of the options of "list1"');
		expect(app.documents.doc?.handle).toBe(1);
		expect(app.forms.busy).toBe(false);
	});

	it('a click makes text_2, selects it, reads its style and asks for its input to be focused', async () => {
		const { app, setFields } = await opened();
		app.tools.selectTool('addTextField');
		f.bridge.reply('create_form_field_cmd', () => {
			setFields([...fields, field({ name: 'text_2', rect: [100, 678, 260, 700] })]);
			return f.doc('/d/form.pdf', { is_dirty: true });
		});
		f.bridge.reply('form_field_style_cmd', () => ({ font: 'helvetica', fontSize: 0, color: [0, 0, 0], checkStyle: 'check' }));
		const rect: Rect = [100, 678, 260, 700];
		await app.forms.place(0, rect, 'text');
		await tick();
		expect(f.sent('create_form_field_cmd')[0].args).toEqual({ request: { handle: 1, pageIndex: 0, rect, kind: 'text', name: 'text_2' } });
		expect(app.forms.selected).toMatchObject({ name: 'text_2', key: 'text_2#2', rect });
		expect(app.forms.focusRequest).toEqual({ name: 'text_2', nonce: 1 });
		expect(f.sent('form_field_style_cmd')[0].args).toEqual({ request: { handle: 2, pageIndex: 0, name: 'text_2', rect } });
		expect(app.forms.style?.font).toBe('helvetica');
		expect(app.forms.editor?.field.name).toBe('text_2');
	});

	it('a field placed on a turned page is sent in user space', async () => {
		f.bridge.reply('open_document', (a) =>
			f.doc(a.path as string, { page_count: 1, page_sizes: [{ width: 792, height: 612, rotation: 90, box: [0, 0, 612, 792] }] })
		);
		const { app } = await opened();
		f.bridge.reply('create_form_field_cmd', () => f.doc('/d/form.pdf', { is_dirty: true }));
		await app.forms.place(0, [100, 486, 114, 500], 'checkbox');
		expect(f.sent('create_form_field_cmd')[0].args).toMatchObject({
			request: { rect: [112, 100, 126, 114], kind: 'checkbox', name: 'checkbox_1' }
		});
	});

	it('a change goes out with the field it changes and picks the field again where it went', async () => {
		const { app, setFields } = await opened();
		app.tools.selectTool('addCheckbox');
		f.bridge.reply('form_field_style_cmd', () => ({ font: 'helvetica', fontSize: 0, color: [0, 0, 0], checkStyle: 'check' }));
		app.forms.pick(0, {
			key: 'agree#1',
			name: 'agree',
			kind: 'checkbox',
			value: '',
			checked: false,
			rect: [10, 50, 24, 64],
			readOnly: false
		});
		const moved: Rect = [20, 50, 34, 64];
		f.bridge.reply('update_form_field_cmd', () => {
			setFields([fields[0], { ...fields[1], rect: moved }]);
			return f.doc('/d/form.pdf', { is_dirty: true });
		});
		await app.forms.change({ newRect: moved });
		expect(f.sent('update_form_field_cmd')[0].args).toEqual({
			request: { handle: 1, pageIndex: 0, name: 'agree', rect: [10, 50, 24, 64], newRect: moved }
		});
		expect(app.forms.selected?.rect).toEqual(moved);
		await app.forms.change({ checkStyle: 'cross' });
		expect(f.sent('update_form_field_cmd')[1].args).toMatchObject({ request: { rect: moved, checkStyle: 'cross' } });
		// Changing the tool lets go of the field.
		app.tools.selectTool('select');
		expect(app.forms.selected).toBeNull();
		expect(app.forms.editor).toBeNull();
	});

	it('a style that comes after the selection changed is dropped', async () => {
		const { app } = await opened();
		app.tools.selectTool('addTextField');
		let answer: (v: unknown) => void = () => {};
		f.bridge.reply('form_field_style_cmd', () => new Promise((resolve) => (answer = resolve)));
		app.forms.pick(0, {
			key: 'text_1#0',
			name: 'text_1',
			kind: 'text',
			value: '',
			checked: false,
			rect: [10, 10, 170, 32],
			readOnly: false
		});
		app.forms.pick(0, null);
		answer({ font: 'times', fontSize: 12, color: [0, 0, 0], checkStyle: 'check' });
		await tick();
		expect(app.forms.style).toBeNull();
	});

	it('Fill & sign opens the panel when there are fields, else picks the signature tool', async () => {
		const { app } = await opened();
		app.forms.fillSign();
		expect(app.tools.mode).toBe('annotate');
		expect(app.tools.openPanels.forms).toBe(true);
		f.bridge.reply('list_form_fields_cmd', () => []);
		const empty = f.makeApp();
		await empty.documents.openPath('/d/plain.pdf');
		empty.forms.fillSign();
		expect(empty.tools.mode).toBe('annotate');
		expect(empty.tools.activeTool).toBe('signature');
	});
});
