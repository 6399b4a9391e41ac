// Form fields: filling from the panel and the page, "Fill & sign", and in the Edit mode making
// text fields and check boxes and changing them with the field editor.
import type { DocInfo, FieldStyleDto, FormFieldInfo, Rect } from '$lib/backend/types';
import type { FrameState } from '$lib/frame/frame.svelte';
import { userRect } from '$lib/view/geometry';
import { newFieldName, pageFill, pickField, widgetAnnotation, type FieldKind, type FieldRef, type OverlayItem } from './logic';

export const FIELD_TOOLS: ReadonlySet<string> = new Set(['addTextField', 'addCheckbox']);

/** One change the field editor makes. */
export type FieldChange =
	| { font: FieldStyleDto['font'] }
	| { fontSize: number }
	| { color: [number, number, number] }
	| { checkStyle: FieldStyleDto['checkStyle'] }
	| { newRect: Rect };

/** What the page needs to show the field editor. */
export interface FieldEditorInput {
	field: FieldRef;
	style: FieldStyleDto | null;
	busy: boolean;
	canDelete: boolean;
	onChange: (change: FieldChange) => void;
	onDelete: () => void;
}

export class FormsState {
	/** A fill or a field change is running. */
	busy = $state(false);
	/** The field the editor shows, while a field tool is active. */
	selected = $state.raw<FieldRef | null>(null);
	/** The selected field's style, once read. */
	style = $state.raw<FieldStyleDto | null>(null);
	/** Asks the view to focus a new text field's input; the nonce repeats a request. */
	focusRequest = $state<{ name: string; nonce: number } | null>(null);

	readonly #frame: FrameState;
	#focusNonce = 0;
	// Counts the selections, so a style read for an earlier one is dropped.
	#selections = 0;

	constructor(frame: FrameState) {
		this.#frame = frame;
	}

	get fields(): FormFieldInfo[] {
		return this.#frame.content.formFields.items;
	}

	get fieldToolActive(): boolean {
		return FIELD_TOOLS.has(this.#frame.tools.activeTool);
	}

	/** The key of the field the view shows as picked: the selected one, while a field tool is active. */
	get pickedKey(): string | null {
		return this.fieldToolActive ? (this.selected?.key ?? null) : null;
	}

	/** The editor can delete a field only when this build lists and deletes annotations. */
	get canDelete(): boolean {
		const backend = this.#frame.backend;
		return backend.has('list_annotations_cmd') && backend.has('delete_annotation_cmd');
	}

	/** Runs one form command on the shown document under the busy flags. */
	#edit(run: (info: DocInfo) => Promise<DocInfo>): Promise<boolean> {
		return this.#frame.edit(run, this);
	}

	// Filling.

	async fill(values: Record<string, string>): Promise<void> {
		const frame = this.#frame;
		const done = await this.#edit((info) => frame.backend.call('fill_form_fields_cmd', { request: { handle: info.handle, values } }));
		const info = frame.documents.doc;
		if (done && info) await frame.content.signatures.reload(info);
	}

	/** A field input on the page changed; the fill goes out only when the value is new. */
	fillFromPage(name: string, value: string): void {
		const next = pageFill(this.fields, name, value);
		if (next !== null) void this.fill({ [name]: next });
	}

	/** "Fill & sign": the Annotate mode, then the form fields panel, or the signature tool without fields. */
	fillSign(): void {
		const tools = this.#frame.tools;
		tools.setMode('annotate');
		if (this.fields.length > 0) tools.openPanels.forms = true;
		else tools.selectTool('signature');
	}

	// Making fields.

	/** A field tool's click or drag made `shown` on the page as shown. */
	async place(pageIndex: number, shown: Rect, kind: FieldKind): Promise<void> {
		const frame = this.#frame;
		const page = frame.documents.doc?.page_sizes[pageIndex];
		if (!page || frame.busy) return;
		const rect = userRect(page, shown);
		const name = newFieldName(kind, this.fields);
		const made = await this.#edit((info) =>
			frame.backend.call('create_form_field_cmd', { request: { handle: info.handle, pageIndex, rect, kind, name } })
		);
		if (!made) return;
		this.reselect(pageIndex, name);
		if (kind === 'text') this.focusRequest = { name, nonce: ++this.#focusNonce };
	}

	// Selecting and changing.

	/** The view picked a field (or, with null, let go of the one picked). */
	select(field: FieldRef | null): void {
		if (field?.key === this.selected?.key && field !== null) return;
		this.selected = field;
		this.style = null;
		const selection = ++this.#selections;
		if (field) void this.#loadStyle(field, selection);
	}

	async #loadStyle(field: FieldRef, selection: number): Promise<void> {
		const frame = this.#frame;
		const info = frame.documents.doc;
		if (!info) return;
		try {
			const style = await frame.backend.call('form_field_style_cmd', {
				request: { handle: info.handle, pageIndex: field.pageIndex, name: field.name, rect: field.rect }
			});
			if (selection === this.#selections) this.style = style;
		} catch (e) {
			console.error("failed to read the field's style", e);
		}
	}

	/** After a change: the field of that name on the page nearest to `near`, or no selection. */
	reselect(pageIndex: number, name: string, near?: Rect): void {
		const found = pickField(this.fields, pageIndex, name, near);
		this.selected = null;
		this.select(found);
	}

	/** The field editor, while a field is picked under a field tool. */
	get editor(): FieldEditorInput | null {
		const field = this.selected;
		if (!field || !this.fieldToolActive) return null;
		return {
			field,
			style: this.style,
			busy: this.busy,
			canDelete: this.canDelete,
			onChange: (change) => void this.change(change),
			onDelete: () => void this.deleteSelected()
		};
	}

	/** The view picked a field input (or let go, with null). */
	pick(pageIndex: number, item: OverlayItem | null): void {
		this.select(item ? { pageIndex, key: item.key, name: item.name, kind: item.kind, rect: item.rect } : null);
	}

	clearSelection(): void {
		++this.#selections;
		this.selected = null;
		this.style = null;
	}

	async change(change: FieldChange): Promise<void> {
		const field = this.selected;
		const frame = this.#frame;
		if (!field || frame.busy) return;
		const done = await this.#edit((info) =>
			frame.backend.call('update_form_field_cmd', {
				request: { handle: info.handle, pageIndex: field.pageIndex, name: field.name, rect: field.rect, ...change }
			})
		);
		if (done) this.reselect(field.pageIndex, field.name, 'newRect' in change ? change.newRect : field.rect);
	}

	async deleteSelected(): Promise<void> {
		const field = this.selected;
		const frame = this.#frame;
		if (!field || frame.busy) return;
		const widget = widgetAnnotation(frame.content.annotations.items, field);
		if (!widget) return;
		const done = await this.#edit((info) =>
			frame.backend.call('delete_annotation_cmd', { request: { handle: info.handle, pageIndex: field.pageIndex, annotationId: widget.id } })
		);
		if (done) this.clearSelection();
	}
}
