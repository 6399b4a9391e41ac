// The arithmetic of the form tools, kept apart from the components so it can be checked without
// a browser: new field names and rectangles, moving and resizing, picking a field again after a
// change, the values fills send, and what the panel and the page inputs show.
import type { Colour, FormFieldInfo, Rect } from '$lib/backend/types';

/** A page's size in points, as it is shown. */
export interface ShownSize {
	width: number;
	height: number;
}

export type FieldKind = 'text' | 'checkbox';

/** A field the editor works on: one widget of the form-field list. */
export interface FieldRef {
	pageIndex: number;
	/** The field name, "#" and its position in the whole list. */
	key: string;
	name: string;
	kind: FieldKind;
	rect: Rect;
}

export const MIN_FIELD_SIDE = 8;

export function fieldKey(name: string, index: number): string {
	return `${name}#${index}`;
}

export function isEditable(kind: string): kind is FieldKind {
	return kind === 'text' || kind === 'checkbox';
}

/** "text_1", "checkbox_2", ...: the smallest number no field of the list uses with that kind. */
export function newFieldName(kind: FieldKind, fields: readonly { name: string }[]): string {
	const taken = new Set(fields.map((f) => f.name));
	for (let n = 1; ; n++) if (!taken.has(`${kind}_${n}`)) return `${kind}_${n}`;
}

function rectDistance(a: Rect, b: Rect): number {
	return Math.abs(a[0] - b[0]) + Math.abs(a[1] - b[1]) + Math.abs(a[2] - b[2]) + Math.abs(a[3] - b[3]);
}

/**
 * The widget to select again after a change: on the page, of that name, a text field or check
 * box, the one whose rect is nearest to `near` (the first without it); null when there is none.
 */
export function pickField(fields: readonly FormFieldInfo[], pageIndex: number, name: string, near?: Rect): FieldRef | null {
	let best: FieldRef | null = null;
	let bestDistance = Infinity;
	fields.forEach((f, i) => {
		if (f.pageIndex !== pageIndex || f.name !== name || !isEditable(f.kind)) return;
		const d = near ? rectDistance(f.rect, near) : 0;
		if (best === null || d < bestDistance) {
			best = { pageIndex, key: fieldKey(f.name, i), name: f.name, kind: f.kind as FieldKind, rect: f.rect };
			bestDistance = d;
		}
	});
	return best;
}

/** The rect moved by a drag of (dx, dy) CSS pixels, kept inside the page (all on the page as shown). */
export function movedRect(rect: Rect, dx: number, dy: number, pxPerPt: number, page: ShownSize): Rect {
	const w = rect[2] - rect[0];
	const h = rect[3] - rect[1];
	const x0 = Math.min(Math.max(rect[0] + dx / pxPerPt, 0), Math.max(page.width - w, 0));
	const y0 = Math.min(Math.max(rect[1] - dy / pxPerPt, 0), Math.max(page.height - h, 0));
	return [x0, y0, x0 + w, y0 + h];
}

/** The rect resized by dragging its bottom-right corner; the top-left corner stays. */
export function resizedRect(rect: Rect, dx: number, dy: number, pxPerPt: number, page: ShownSize, kind: FieldKind): Rect {
	const [x0, , , y1] = rect;
	let w = Math.max(MIN_FIELD_SIDE, Math.min(rect[2] - rect[0] + dx / pxPerPt, page.width - x0));
	let h = Math.max(MIN_FIELD_SIDE, Math.min(rect[3] - rect[1] + dy / pxPerPt, y1));
	if (kind === 'checkbox') w = h = Math.max(w, h);
	return [x0, y1 - h, x0 + w, y1];
}

/** A drag counts once the pointer moved more than 2 CSS pixels. */
export function dragMoved(dx: number, dy: number): boolean {
	return Math.abs(dx) + Math.abs(dy) > 2;
}

/** An arrow key on the grip: 1 point (10 with Shift), up is up the page; not clamped. */
export function nudgedRect(rect: Rect, key: string, shift: boolean): Rect | null {
	const step = shift ? 10 : 1;
	const [dx, dy] =
		key === 'ArrowLeft'
			? [-step, 0]
			: key === 'ArrowRight'
				? [step, 0]
				: key === 'ArrowUp'
					? [0, step]
					: key === 'ArrowDown'
						? [0, -step]
						: [0, 0];
	if (dx === 0 && dy === 0) return null;
	return [rect[0] + dx, rect[1] + dy, rect[2] + dx, rect[3] + dy];
}

/** The editor's bar sits 28 px above the frame, or 10 px below it near the page's top. */
export function barPlacement(frameTopPx: number): 'above' | 'below' {
	return frameTopPx < 44 ? 'below' : 'above';
}

export const SIZE_CHOICES: readonly number[] = [0, 8, 9, 10, 11, 12, 14, 16, 18, 20, 24];

/** The size menu: Auto and the usual sizes, with the field's own size when it is another. */
export function sizeChoices(current: number | null): number[] {
	if (current === null || !(current > 0) || SIZE_CHOICES.includes(current)) return [...SIZE_CHOICES];
	return [...SIZE_CHOICES, current].sort((a, b) => a - b);
}

/** The palette entry a colour shows as: within 0.01 in every component. */
export function paletteMatch(colour: Colour, palette: readonly Colour[]): Colour | null {
	return palette.find((p) => p.every((v, i) => Math.abs(v - colour[i]) <= 0.01)) ?? null;
}

// Filling.

/** What a field holds now, in the terms a fill sends. */
export function currentValue(field: FormFieldInfo): string {
	if (field.kind === 'checkbox') return field.isChecked ? 'true' : 'false';
	return field.value ?? '';
}

/** A fill from the page: the value, or null when the field already holds it. */
export function pageFill(fields: readonly FormFieldInfo[], name: string, value: string): string | null {
	const field = fields.find((f) => f.name === name);
	if (field && currentValue(field) === value) return null;
	return value;
}

/** A choice field's shown value: the first selected option's label, else the field value. */
export function choiceShown(field: FormFieldInfo): string {
	const selected = field.options.find((o) => o.isSelected && o.label !== null);
	return selected?.label ?? field.value ?? '';
}

/**
 * The panel's typed text not sent yet, by field name: typing keeps it, leaving the input or
 * pressing Enter takes it (once) for a fill.
 */
export class PendingEdits {
	#edits = new Map<string, string>();

	type(name: string, value: string): void {
		this.#edits.set(name, value);
	}

	shown(name: string): string | undefined {
		return this.#edits.get(name);
	}

	/** The text to send for the field, or null when nothing was typed since the last send. */
	take(name: string): string | null {
		const value = this.#edits.get(name);
		if (value === undefined) return null;
		this.#edits.delete(name);
		return value;
	}
}

/** One row of the panel: the widgets of one name, in the order they first appear. */
export interface PanelRow {
	name: string;
	entries: FormFieldInfo[];
}

export function panelRows(fields: readonly FormFieldInfo[]): PanelRow[] {
	const rows = new Map<string, PanelRow>();
	for (const f of fields) {
		let row = rows.get(f.name);
		if (!row) rows.set(f.name, (row = { name: f.name, entries: [] }));
		row.entries.push(f);
	}
	return [...rows.values()];
}

/** One input over a field on the page: text fields and check boxes only. */
export interface OverlayItem {
	key: string;
	name: string;
	kind: FieldKind;
	value: string;
	checked: boolean;
	rect: Rect;
	readOnly: boolean;
}

export function overlayItems(fields: readonly FormFieldInfo[], pageIndex: number): OverlayItem[] {
	const items: OverlayItem[] = [];
	fields.forEach((f, i) => {
		if (f.pageIndex !== pageIndex || !isEditable(f.kind)) return;
		items.push({
			key: fieldKey(f.name, i),
			name: f.name,
			kind: f.kind as FieldKind,
			value: f.value ?? '',
			checked: f.isChecked ?? false,
			rect: f.rect,
			readOnly: f.isReadOnly
		});
	});
	return items;
}

/** The font size of a text input over a field this many CSS pixels high. */
export function inputFontPx(heightPx: number): number {
	return Math.max(9, Math.min(18, heightPx * 0.62));
}

/** The annotation of a field's widget: on its page, a Widget within 1 point in every coordinate. */
export function widgetAnnotation<A extends { pageIndex: number; subtype: string; rect: Rect }>(
	annotations: readonly A[],
	field: { pageIndex: number; rect: Rect }
): A | null {
	return (
		annotations.find(
			(a) => a.pageIndex === field.pageIndex && a.subtype === 'Widget' && a.rect.every((v, i) => Math.abs(v - field.rect[i]) < 1)
		) ?? null
	);
}
