import { describe, expect, it, vi } from 'vitest';
import { Rejection } from './fakes';
import { frameFixture, tick } from './frame-fixture';
import {
	boundingRect,
	draftFor,
	flattenToast,
	linkLabel,
	linkStep,
	noteDraft,
	NOTE_BOX,
	pdfDate,
	removeMarkupToast,
	topmostHit,
	toUserSpace,
	withQuads,
	type LocalTime
} from '$lib/annotate/logic';
import { NO_TEXT_MESSAGE } from '$lib/annotate/annotations.svelte';
import { entryAvailable } from '$lib/catalogue/availability';
import { ENTRIES } from '$lib/frame/entries';
import { gestureResult, type GestureEnd } from '$lib/view/gestures';
import type { AnnotationSummary, PageAnnotation, Rect } from '$lib/backend/types';

const f = frameFixture();
const YELLOW: [number, number, number] = [1, 0.92, 0.23];
const page = { width: 612, height: 792 };

function drag(tool: string, start: [number, number], end: [number, number]) {
	const g: GestureEnd = { tool, page, upScreen: { x: 0, y: 0 }, start: { x: start[0], y: start[1] }, end: { x: end[0], y: end[1] } };
	return draftFor(gestureResult(g), YELLOW);
}

describe('gestures to requests', () => {
	it.each([
		['highlight', 0.4, 'highlight'],
		['underline', 1, 'underline'],
		['strikeOut', 1, 'strikeOut']
	] as const)('a %s drag asks for its one quad at opacity %d', (tool, opacity, kind) => {
		expect(drag(tool, [300, 700], [72, 686])).toEqual({
			rect: [72, 686, 300, 700],
			color: YELLOW,
			opacity,
			annotation: { kind, quads: [[72, 686, 300, 700]] }
		});
	});

	it.each([
		['rectangle', 'square'],
		['ellipse', 'circle']
	] as const)('a %s drag asks for a %s of line width 2', (tool, kind) => {
		expect(drag(tool, [10, 10], [50, 30])).toEqual({
			rect: [10, 10, 50, 30],
			color: YELLOW,
			opacity: 1,
			annotation: { kind, lineWidth: 2 }
		});
	});

	it('drags too small add nothing', () => {
		expect(drag('underline', [10, 10], [13, 10])).toBeNull(); // exactly 3 points of diagonal
		expect(drag('underline', [10, 10], [13.1, 10])).not.toBeNull();
		expect(drag('highlight', [10, 10], [12, 60])).not.toBeNull(); // 2 by 50: moved
		expect(drag('rectangle', [10, 10], [12, 20])).toBeNull(); // 2 by 10: not big
	});

	it('one ink stroke, widened by 2 points; a single point adds nothing', () => {
		const stroke = (pts: [number, number][]) =>
			draftFor(gestureResult({ tool: 'ink', page, upScreen: { x: 0, y: 0 }, inkPoints: pts.map(([x, y]) => ({ x, y })) }), YELLOW);
		expect(
			stroke([
				[10, 10],
				[20, 25],
				[30, 12]
			])
		).toEqual({
			rect: [8, 8, 32, 27],
			color: YELLOW,
			opacity: 1,
			annotation: {
				kind: 'ink',
				strokes: [
					[
						[10, 10],
						[20, 25],
						[30, 12]
					]
				]
			}
		});
		expect(stroke([[10, 10]])).toBeNull();
	});

	it('a note takes the trimmed answer into a box right of and below the click', () => {
		expect(noteDraft(100, 30, '  Call back \n', YELLOW)).toEqual({
			rect: [100, -30, 320, 30],
			color: YELLOW,
			opacity: 1,
			annotation: { kind: 'freeText', text: 'Call back', fontSize: 12 }
		});
		expect(noteDraft(100, 30, '   ', YELLOW)).toBeNull();
		expect(noteDraft(100, 30, null, YELLOW)).toBeNull();
	});
});

describe('the quads of a markup', () => {
	it('the rect spans every line', () => {
		const quads: Rect[] = [
			[72, 700, 300, 712],
			[60, 686, 180, 698]
		];
		expect(boundingRect(quads)).toEqual([60, 686, 300, 712]);
		const draft = drag('highlight', [50, 720], [310, 680])!;
		expect(withQuads(draft, quads)).toEqual({ ...draft, rect: [60, 686, 300, 712], annotation: { kind: 'highlight', quads } });
	});
});

const annot = (
	subtype: string,
	rect: Rect,
	pageIndex = 0,
	id: [number, number] = [1, 0],
	more: Partial<AnnotationSummary> = {}
): PageAnnotation => ({
	id,
	subtype,
	rect,
	contents: null,
	pageIndex,
	...more
});

describe('drafts on a turned page', () => {
	// A letter page shown a quarter turn clockwise: 792 wide and 612 high as shown.
	const turned = { rotation: 90, box: [0, 0, 612, 792] as Rect };
	it('go to user space: rect, quads and ink points', () => {
		const markup = drag('highlight', [100, 500], [300, 520])!;
		expect(toUserSpace(turned, markup)).toEqual({
			...markup,
			rect: [92, 100, 112, 300],
			annotation: { kind: 'highlight', quads: [[92, 100, 112, 300]] }
		});
		const ink = {
			rect: [8, 8, 32, 27] as Rect,
			color: YELLOW,
			opacity: 1,
			annotation: {
				kind: 'ink' as const,
				strokes: [
					[
						[10, 10],
						[30, 25]
					] as [number, number][]
				]
			}
		};
		expect(toUserSpace(turned, ink).annotation).toEqual({
			kind: 'ink',
			strokes: [
				[
					[602, 10],
					[587, 30]
				]
			]
		});
		expect(toUserSpace(turned, ink).rect).toEqual([585, 8, 604, 32]);
		const unturned = { rotation: 0, box: [0, 0, 612, 792] as Rect };
		expect(toUserSpace(unturned, markup)).toEqual(markup);
	});

	it.each([
		// [rotation, box, user point of the click at (100, 500) as shown]
		[0, [0, 0, 612, 792], [100, 500]],
		[0, [20, 30, 592, 762], [120, 530]],
		[90, [0, 0, 612, 792], [112, 100]],
		[180, [0, 0, 612, 792], [512, 292]],
		[270, [0, 0, 612, 792], [500, 692]]
	] as const)('a note on a page turned %d starts at the click', (rotation, box, [x, y]) => {
		const note = noteDraft(100, 500, 'Hello', YELLOW)!;
		expect(toUserSpace({ rotation, box: [...box] as Rect }, note).rect).toEqual([x, y - NOTE_BOX.height, x + NOTE_BOX.width, y]);
	});
});

describe('the annotation under a click', () => {
	const list = [
		annot('Square', [0, 0, 100, 100], 0, [1, 0]),
		annot('Highlight', [50, 50, 60, 60], 0, [2, 0]),
		annot('Ink', [0, 0, 100, 100], 1, [3, 0])
	];
	it.each([
		[0, 55, 55, 2],
		[0, 10, 10, 1],
		[0, 61.9, 55, 2], // within 2 points of its edge
		[0, 102, 50, 1],
		[0, 102.1, 50, null],
		[1, 10, 10, 3],
		[2, 10, 10, null]
	])('page %d at (%d, %d) hits %j', (p, x, y, want) => {
		expect(topmostHit(list, p, x, y)?.id[0] ?? null).toBe(want);
	});
});

describe('the modification date', () => {
	const at = (offsetMinutes: number): LocalTime => ({
		getFullYear: () => 2024,
		getMonth: () => 0,
		getDate: () => 2,
		getHours: () => 3,
		getMinutes: () => 4,
		getSeconds: () => 5,
		getTimezoneOffset: () => offsetMinutes
	});
	it.each([
		[330, "D:20240102030405-05'30'"],
		[0, "D:20240102030405+00'00'"],
		[-540, "D:20240102030405+09'00'"],
		[-345, "D:20240102030405+05'45'"]
	])('offset %d minutes west ends as %s', (offset, text) => expect(pdfDate(at(offset))).toBe(text));
});

describe('links', () => {
	it('labels name the URI or the page', () => {
		expect(linkLabel({ kind: 'uri', uri: 'https://example.com/a' })).toBe('https://example.com/a');
		expect(linkLabel({ kind: 'page', pageIndex: 3 })).toBe('Go to page 4');
	});
	it.each([
		['https://example.com/a b', { kind: 'ask', url: 'https://example.com/a%20b' }],
		['http://example.com', { kind: 'ask', url: 'http://example.com/' }],
		['mailto:a@example.com', { kind: 'ask', url: 'mailto:a@example.com' }],
		['javascript:alert(1)', { kind: 'refuse', url: 'javascript:alert(1)' }],
		['file:///etc/passwd', { kind: 'refuse', url: 'file:///etc/passwd' }],
		['not a url', { kind: 'refuse', url: 'not a url' }]
	])('%s: %j', (uri, step) => expect(linkStep({ kind: 'uri', uri }, 3)).toEqual(step));
	it('a page link goes only to a page the document has', () => {
		expect(linkStep({ kind: 'page', pageIndex: 2 }, 3)).toEqual({ kind: 'goTo', page: 2 });
		expect(linkStep({ kind: 'page', pageIndex: 3 }, 3)).toEqual({ kind: 'none' });
	});
});

describe('the two toasts', () => {
	it.each([
		[0, 0, 'Nothing to flatten — this document has no markup with a visible appearance.'],
		[1, 0, 'Flattened 1 item. ⌘Z undoes it.'],
		[3, 2, 'Flattened 3 items, left 2 interactive (links and hidden markup). ⌘Z undoes it.']
	])('flatten %d skipped %d', (n, skipped, text) => expect(flattenToast(n, skipped)).toBe(text));
	it.each([
		[0, 0, 'Nothing to remove — no annotations, and no flattened pen layer this can identify.'],
		[1, 0, 'Removed 1 annotation. ⌘Z undoes it.'],
		[0, 2, 'Removed 2 flattened layers. ⌘Z undoes it.'],
		[3, 1, 'Removed 3 annotations and 1 flattened layer. ⌘Z undoes it.']
	])('remove markup %d and %d', (a, l, text) => expect(removeMarkupToast(a, l)).toBe(text));
});

describe('the tools in the frame', () => {
	async function opened(list: PageAnnotation[] = []) {
		const byPage = (p: number) => list.filter((a) => a.pageIndex === p).map(({ pageIndex: _p, ...rest }) => rest);
		f.bridge.reply('list_annotations_cmd', (a) =>
			Array.from({ length: a.pageCount as number }, (_, i) => byPage((a.firstPage as number) + i))
		);
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		app.tools.setMode('annotate');
		return app;
	}
	const edited = () => (args: Record<string, unknown>) =>
		f.doc('/d/a.pdf', { can_undo: true, is_dirty: true, handle: 100 + (args.request as { handle: number }).handle });

	it('a highlight is narrowed to the lines of text, dated, and the lists reload', async () => {
		const app = await opened();
		expect(f.sent('list_annotations_cmd').map((c) => c.args)).toEqual([{ handle: 1, firstPage: 0, pageCount: 3 }]);
		f.bridge.reply('text_selection_quads_cmd', () => [
			[72, 700, 300, 712],
			[72, 686, 180, 698]
		]);
		f.bridge.reply('add_annotation_cmd', edited());
		await app.annotations.create(0, drag('highlight', [70, 715], [305, 684])!);
		expect(f.sent('text_selection_quads_cmd')[0].args.request).toEqual({ handle: 1, pageIndex: 0, x0: 70, y0: 684, x1: 305, y1: 715 });
		const request = f.sent('add_annotation_cmd')[0].args.request as Record<string, unknown>;
		expect(request).toMatchObject({
			handle: 1,
			pageIndex: 0,
			rect: [72, 686, 300, 712],
			color: YELLOW,
			opacity: 0.4,
			contents: null,
			annotation: {
				kind: 'highlight',
				quads: [
					[72, 700, 300, 712],
					[72, 686, 180, 698]
				]
			}
		});
		expect(request.modified).toMatch(/^D:\d{14}[+-]\d\d'\d\d'$/);
		expect(app.documents.doc?.handle).toBe(101);
		expect(f.sent('list_annotations_cmd')).toHaveLength(2);
		expect(f.sent('list_form_fields_cmd')).toHaveLength(2);
		expect(app.busy).toBe(false);
	});

	it('a markup drag over no text alerts and adds nothing; a failed lookup goes to the banner', async () => {
		const app = await opened();
		f.bridge.reply('text_selection_quads_cmd', () => []);
		const done = app.annotations.create(0, drag('underline', [0, 0], [50, 50])!);
		expect(await f.dialog(app)).toMatchObject({ kind: 'alert', message: NO_TEXT_MESSAGE });
		app.dialogs.close('');
		await done;
		f.bridge.reply('text_selection_quads_cmd', () => new Rejection({ Engine: 'page index 7 out of range (document has 3 pages)' }));
		await app.annotations.create(0, drag('underline', [0, 0], [50, 50])!);
		expect(app.banner).toBe('page index 7 out of range (document has 3 pages)');
		expect(f.sent('add_annotation_cmd')).toHaveLength(0);
	});

	it('a note asks for its text; a blank answer adds nothing', async () => {
		const app = await opened();
		app.tools.selectTool('note');
		f.bridge.reply('add_annotation_cmd', edited());
		let click = app.annotations.toolClick(1, 100, 300);
		expect(await f.dialog(app)).toMatchObject({ kind: 'prompt', message: 'Note text:', title: 'Add note', confirmLabel: 'Add' });
		app.dialogs.close('  ');
		await click;
		expect(f.sent('add_annotation_cmd')).toHaveLength(0);
		click = app.annotations.toolClick(1, 100, 300);
		await f.dialog(app);
		app.dialogs.close(' Call back ');
		await click;
		expect(f.sent('add_annotation_cmd')[0].args.request).toMatchObject({
			pageIndex: 1,
			rect: [100, 240, 320, 300],
			opacity: 1,
			annotation: { kind: 'freeText', text: 'Call back', fontSize: 12 }
		});
	});

	it('select asks before deleting, erase does not; links, widgets and popups are not deleted by select', async () => {
		const app = await opened([
			annot('Widget', [0, 0, 50, 50], 0, [5, 0]),
			annot('Highlight', [100, 100, 200, 120], 0, [6, 0]),
			annot('Popup', [300, 300, 350, 350], 0, [7, 0]),
			annot('Link', [400, 400, 450, 410], 0, [8, 0], { link: { kind: 'page', pageIndex: 2 } })
		]);
		f.bridge.reply('delete_annotation_cmd', edited());
		app.tools.selectTool('select');
		let click = app.annotations.toolClick(0, 150, 110);
		expect(await f.dialog(app)).toMatchObject({
			kind: 'confirm',
			message: 'Delete this highlight annotation? You can undo this with ⌘Z.',
			title: 'Delete annotation?',
			confirmLabel: 'Delete',
			destructive: true
		});
		app.dialogs.close(null);
		await click;
		expect(f.sent('delete_annotation_cmd')).toHaveLength(0);
		click = app.annotations.toolClick(0, 150, 110);
		await f.dialog(app);
		app.dialogs.close('');
		await click;
		expect(f.sent('delete_annotation_cmd')[0].args.request).toEqual({ handle: 1, pageIndex: 0, annotationId: [6, 0] });

		await app.annotations.toolClick(0, 425, 405);
		expect(app.documents.goTo?.page).toBe(2);
		await app.annotations.toolClick(0, 325, 325);
		expect(app.dialogs.request).toBeNull();

		app.tools.selectTool('erase');
		await app.annotations.toolClick(0, 10, 10);
		expect(f.sent('delete_annotation_cmd')[1].args.request).toMatchObject({ annotationId: [5, 0] });
		await app.annotations.toolClick(0, 900, 900);
		expect(f.sent('delete_annotation_cmd')).toHaveLength(2);
	});

	it('in Read mode a click on a mark shows its text in the comments panel and never deletes', async () => {
		const app = await opened([
			annot('Text', [100, 100, 120, 120], 0, [6, 0], { contents: 'Call back' }),
			annot('Highlight', [100, 100, 200, 120], 1, [9, 0]),
			annot('Link', [400, 400, 450, 410], 0, [8, 0], { link: { kind: 'page', pageIndex: 2 } })
		]);
		f.bridge.reply('delete_annotation_cmd', edited());
		app.tools.setMode('read');
		expect(app.tools.activeTool).toBe('select');
		await app.annotations.toolClick(0, 110, 110);
		expect(app.dialogs.request).toBeNull();
		expect(app.tools.openPanels.comments).toBe(true);
		expect(app.annotations.shown).toMatchObject({ pageIndex: 0, id: [6, 0] });
		const first = app.annotations.shown!.nonce;
		await app.annotations.toolClick(1, 150, 110);
		expect(app.annotations.shown).toMatchObject({ pageIndex: 1, id: [9, 0] });
		expect(app.annotations.shown!.nonce).toBeGreaterThan(first);
		// Links are still followed.
		await app.annotations.toolClick(0, 425, 405);
		expect(app.documents.goTo?.page).toBe(2);
		expect(f.sent('delete_annotation_cmd')).toHaveLength(0);
		expect(app.tools.mode).toBe('read');
	});

	it('a web link asks before the browser opens it; a script link is refused with an alert', async () => {
		const app = await opened([
			annot('Link', [0, 0, 50, 50], 0, [1, 0], { link: { kind: 'uri', uri: 'https://example.com/' } }),
			annot('Link', [100, 0, 150, 50], 0, [2, 0], { link: { kind: 'uri', uri: 'javascript:alert(1)' } })
		]);
		f.bridge.reply('plugin:opener|open_url', () => null);
		expect(app.annotations.links.map((l) => l.label)).toEqual(['https://example.com/', 'javascript:alert(1)']);
		let click = app.annotations.toolClick(0, 10, 10);
		expect(await f.dialog(app)).toMatchObject({
			kind: 'confirm',
			message: 'https://example.com/',
			title: 'Open this link?',
			confirmLabel: 'Open link'
		});
		app.dialogs.close('');
		await click;
		expect(f.sent('plugin:opener|open_url')[0].args).toEqual({ url: 'https://example.com/' });
		click = app.annotations.toolClick(0, 110, 10);
		expect(await f.dialog(app)).toMatchObject({
			kind: 'alert',
			title: 'Link not opened',
			message: 'This link points to javascript:alert(1), which is not a web or email address, so it is not opened.'
		});
		app.dialogs.close('');
		await click;
		expect(f.sent('plugin:opener|open_url')).toHaveLength(1);
	});

	it('flatten and remove markup confirm, send and toast', async () => {
		const app = await opened([annot('Ink', [0, 0, 10, 10])]);
		f.bridge.reply('flatten_document_cmd', (a) => ({ document: edited()(a), flattened: 2, skipped: 1, popupsRemoved: 0 }));
		f.bridge.reply('remove_markup_cmd', (a) => ({ document: edited()(a), annotations: 1, layers: 0 }));
		f.bridge.reply('list_signatures_cmd', () => []);
		const removing = app.annotations.removeMarkup();
		expect(await f.dialog(app)).toMatchObject({ kind: 'confirm', title: 'Remove markup', confirmLabel: 'Remove markup' });
		app.dialogs.close('');
		await removing;
		expect(f.sent('remove_markup_cmd')[0].args).toEqual({ request: { handle: 1 } });
		expect(app.dialogs.toast).toMatchObject({ title: 'Remove markup', message: 'Removed 1 annotation. ⌘Z undoes it.' });
		expect(app.documents.doc?.handle).toBe(101);
		expect(entryAvailable('removeMarkup')).toBe(true);
		expect(ENTRIES.removeMarkup.state?.(app)).toEqual({ disabled: false });

		// Without form fields: markup only, and formFields false.
		const flattening = app.annotations.flatten();
		expect(await f.dialog(app)).toMatchObject({
			kind: 'confirm',
			title: 'Flatten',
			confirmLabel: 'Flatten markup',
			message:
				"Markup becomes part of the page. Afterwards it can't be edited, moved or removed.\nThis is what you want before sending a marked-up document to someone else."
		});
		expect(ENTRIES.flatten.state?.(app)).toEqual({ busy: false, disabled: false });
		app.dialogs.close('');
		await flattening;
		expect(f.sent('flatten_document_cmd')[0].args).toEqual({ request: { handle: 101, annotations: true, formFields: false } });
		expect(app.dialogs.toast).toMatchObject({
			title: 'Flatten',
			message: 'Flattened 2 items, left 1 interactive (links and hidden markup). ⌘Z undoes it.'
		});
		expect(app.documents.doc?.handle).toBe(201);
	});

	it('flattening a document with form fields asks to flatten them too', async () => {
		f.bridge.reply('list_form_fields_cmd', () => [
			{ pageIndex: 0, name: 'name', kind: 'text', rect: [0, 0, 1, 1], value: 'x', isChecked: null, isReadOnly: false, options: [] }
		]);
		const app = await opened();
		f.bridge.reply('flatten_document_cmd', (a) => ({ document: edited()(a), flattened: 0, skipped: 0, popupsRemoved: 0 }));
		const flattening = app.annotations.flatten();
		expect(await f.dialog(app)).toMatchObject({ confirmLabel: 'Flatten markup and fields' });
		app.dialogs.close('');
		await flattening;
		expect(f.sent('flatten_document_cmd')[0].args).toEqual({ request: { handle: 1, annotations: true, formFields: true } });
		expect(app.dialogs.toast?.message).toBe('Nothing to flatten — this document has no markup with a visible appearance.');
		const declined = app.annotations.flatten();
		await f.dialog(app);
		app.dialogs.close(null);
		await declined;
		expect(f.sent('flatten_document_cmd')).toHaveLength(1);
	});

	it('a failed add shows its error and keeps the document and the list', async () => {
		const app = await opened([annot('Ink', [0, 0, 10, 10])]);
		f.bridge.reply('add_annotation_cmd', () => new Rejection({ Annot: 'annotation has no geometry (empty quad/stroke list)' }));
		await app.annotations.create(0, drag('rectangle', [10, 10], [50, 50])!);
		expect(app.banner).toBe('annotation has no geometry (empty quad/stroke list)');
		expect(app.documents.doc?.handle).toBe(1);
		expect(app.content.annotations.items).toHaveLength(1);
		expect(app.busy).toBe(false);
	});

	it('gestures while busy are dropped', async () => {
		const app = await opened();
		app.busy = true;
		await app.annotations.create(0, drag('rectangle', [10, 10], [50, 50])!);
		await tick();
		expect(f.sent('add_annotation_cmd')).toHaveLength(0);
	});

	it('picking a colour for one tool leaves the others', async () => {
		const app = await opened();
		app.tools.selectTool('highlight');
		app.tools.setColour('highlight', [0.5, 0.5, 0.5]);
		expect(app.annotations.colour).toEqual([0.5, 0.5, 0.5]);
		app.tools.selectTool('underline');
		expect(app.annotations.colour).toEqual(YELLOW);
		app.tools.selectTool('signature');
		expect(app.annotations.colour).toEqual([0, 0, 0]);
	});
});

vi.restoreAllMocks();
