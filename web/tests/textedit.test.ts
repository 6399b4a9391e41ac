import { describe, expect, it } from 'vitest';
import { Rejection } from './fakes';
import { frameFixture, tick } from './frame-fixture';
import type { ParagraphInfo, TextRunInfo } from '$lib/backend/types';
import type { TextEditReason } from '$lib/backend/api.generated';
import {
	commitSendsNothing,
	constrainedEnd,
	cssFamily,
	dominantLook,
	dragLabel,
	editErrorMessage,
	fallbackNotice,
	findParagraph,
	hitRun,
	letterSpacingEm,
	lookOf,
	mostSeenColour,
	pastedText,
	paragraphTarget,
	controlsPlace,
	readDraft,
	runTarget
} from '$lib/textedit/logic';
import { NOT_EDITABLE, NO_TEXT_TO_MOVE, SHIFT_HINT } from '$lib/textedit/textedit.svelte';
import { inVisibleBox, turnTransform } from '$lib/textedit/logic';

function run(index: number, rect: [number, number, number, number], over: Partial<TextRunInfo> = {}): TextRunInfo {
	return {
		index,
		text: 'Hello',
		rect,
		fontSize: 10,
		isEditable: true,
		fontFamily: 'Helvetica',
		bold: false,
		italic: false,
		serif: false,
		monospace: false,
		color: null,
		baseline: rect[1],
		drawnSize: 10,
		...over
	};
}

function paragraph(index: number, runIndices: number[], rect: [number, number, number, number]): ParagraphInfo {
	return {
		index,
		text: 'Hello world',
		pieces: [{ text: 'Hello world', runIndex: runIndices[0] }],
		runIndices,
		rect,
		left: rect[0],
		firstLeft: rect[0],
		firstBaseline: rect[3] - 10,
		leading: 12,
		width: rect[2] - rect[0],
		lineCount: 2,
		fontSize: 10
	};
}

describe('what a click hits', () => {
	const runs = [run(0, [100, 700, 300, 710]), run(1, [150, 700, 180, 710]), run(2, [100, 688, 300, 698])];
	it.each([
		[{ x: 160, y: 705 }, 1], // the smallest of two
		[{ x: 99, y: 705 }, 0], // within 2 points
		[{ x: 97, y: 705 }, null],
		[{ x: 200, y: 699 }, 0], // in reach of two of one size: the first
		[{ x: 200, y: 696 }, 2],
		[{ x: 200, y: 712 }, 0]
	])('%j hits run %s', (p, want) => expect(hitRun(runs, p)?.index ?? null).toBe(want));

	const paragraphs = [paragraph(0, [5, 6], [100, 600, 300, 650]), paragraph(1, [0, 2], [100, 686, 300, 712])];
	it('finds the paragraph of the run, else the one whose rect holds the point', () => {
		expect(findParagraph(paragraphs, runs[2], { x: 0, y: 0 })?.index).toBe(1);
		expect(findParagraph(paragraphs, runs[1], { x: 0, y: 0 })).toBeNull();
		expect(findParagraph(paragraphs, null, { x: 200, y: 620 })?.index).toBe(0);
		expect(findParagraph(paragraphs, null, { x: 200, y: 599 })).toBeNull();
	});
});

describe('the look of a run', () => {
	it.each([
		['CourierNewPSMT', false, false, '"Courier New", Courier, monospace'],
		['Anything', true, false, '"Courier New", Courier, monospace'],
		['Times-Roman', false, true, '"Times New Roman", Times, serif'],
		['Helvetica-Bold', false, false, 'Helvetica, Arial, sans-serif'],
		['ArialMT', false, false, 'Helvetica, Arial, sans-serif'],
		['DejaVuSerif-Bold', false, true, '"Deja Vu Serif", "DejaVuSerif", "Times New Roman", Times, serif'],
		['GaramondPS', false, true, '"Garamond", "Times New Roman", Times, serif'],
		['MinionPro,Italic', false, true, '"Minion Pro", "MinionPro", "Times New Roman", Times, serif'],
		['', false, false, 'Helvetica, Arial, sans-serif'],
		['Font+Name', false, true, '"Times New Roman", Times, serif']
	])('%s (mono %s, serif %s)', (family, mono, serif, want) => expect(cssFamily(family, mono, serif)).toBe(want));

	it('colour, weight and sample', () => {
		const look = lookOf(run(0, [0, 0, 40, 10], { bold: true, color: [1, 0.5, 2], text: ' ' }));
		expect(look.color).toBe('rgb(255, 128, 255)');
		expect(look.weight).toBe(700);
		expect(look.sample).toBeNull();
		expect(lookOf(run(0, [0, 0, 40, 10])).color).toBe('rgb(0, 0, 0)');
	});

	it.each([
		[30, 28, 0.04], // (30 - 28) / 5 chars / 10
		[30, 10, 0.08], // held at the limit
		[10, 30, -0.08],
		[30, 30, 0]
	])('sample %s pt, measured %s: %s em', (sample, measured, want) => {
		const look = lookOf(run(0, [0, 0, sample, 10]));
		expect(letterSpacingEm(look, measured)).toBe(want);
	});

	it('the dominant look covers the most characters, the first on a tie', () => {
		const a = lookOf(run(0, [0, 0, 10, 10]));
		const b = lookOf(run(1, [0, 0, 10, 10], { bold: true }));
		expect(
			dominantLook([
				{ text: 'ab', look: a },
				{ text: 'cde', look: b },
				{ text: 'f', look: a }
			])
		).toBe(a);
		expect(
			dominantLook([
				{ text: 'ab', look: a },
				{ text: 'cd', look: b }
			])
		).toBe(a);
		expect(
			dominantLook([
				{ text: 'a', look: a },
				{ text: 'cd', look: b }
			])
		).toBe(b);
	});

	it('the page colour seen most often, the first seen on a tie, white without any', () => {
		const red: [number, number, number, number] = [255, 0, 0, 255];
		const grey: [number, number, number, number] = [9, 9, 9, 255];
		expect(mostSeenColour([red, grey, grey, red])).toBe('rgb(255, 0, 0)');
		expect(mostSeenColour([red, grey, grey, null])).toBe('rgb(9, 9, 9)');
		expect(mostSeenColour([null, [1, 2, 3, 0]])).toBe('rgb(255, 255, 255)');
	});
});

describe('what the editor reads and sends', () => {
	it.each([
		['a\r\nb\rc\n\n', 'paragraph', 'a\nb\nc'],
		['a\u00a0b', 'paragraph', 'a b'],
		['one\ntwo', 'run', 'one two']
	] as const)('%j in a %s reads %j', (raw, kind, want) => expect(readDraft(raw, kind)).toBe(want));

	it('a paste in a run is one line', () => {
		expect(pastedText('first  \r\n  second\nthird', 'run')).toBe('first second third');
		expect(pastedText('first\r\nsecond', 'paragraph')).toBe('first\nsecond');
	});

	it('names the characters and the font another font will show them in, and says nothing without them', () => {
		expect(fallbackNotice({ fallbackFonts: ['Helvetica'], fallbackCharacters: '\u20ac\u2026' })).toBe(
			"These characters aren't in this text's font: \u20ac \u2026. They will be shown in Helvetica. Save again to keep them, or change the wording."
		);
		expect(fallbackNotice({ fallbackFonts: [], fallbackCharacters: '' })).toBeNull();
		expect(fallbackNotice({ fallbackFonts: ['Helvetica'], fallbackCharacters: '' })).toBeNull();
	});

	it('unchanged or blank text sends nothing', () => {
		const target = runTarget(0, run(0, [0, 0, 10, 10]), { x: 0, y: 0 });
		expect(commitSendsNothing(target, 'Hello')).toBe(true);
		expect(commitSendsNothing(target, '  ')).toBe(true);
		expect(commitSendsNothing(target, 'Hallo')).toBe(false);
	});

	const refused = (reason: TextEditReason, text: string, characters = '') => ({ TextEdit: { reason, text, characters } });
	it.each([
		[
			'missing characters name them',
			refused('missingCharacters', 'the standard PDF fonts have no character for: \u20ac (…)', '\u20ac'),
			"Can't use these characters: \u20ac. This text is in a standard PDF font, which only covers Western European letters — try different wording."
		],
		[
			'a line too long',
			refused('lineTooLong', 'the new text is too long for its line'),
			'Too long for this line: it would run past the edge of the page. Shorten it.'
		],
		[
			'no room below',
			refused('noRoomBelow', 'the paragraph would grow into the text or drawing below it'),
			"The paragraph would grow into what's below it, and there's no room on this page to move that down. Shorten it."
		],
		[
			"another refusal keeps the back end's text",
			refused('runMoved', 'this text is no longer where it was on the page — re-open the document and try again'),
			'this text is no longer where it was on the page — re-open the document and try again'
		],
		// The kind decides, never the words.
		[
			'a Doc error that reads like a refusal',
			{ Doc: 'the new text is too long for its line; no character for: x' },
			'the new text is too long for its line; no character for: x'
		],
		['a page failure', new Error('no room on this page'), 'no room on this page']
	])('%s', (_what, error, want) => expect(editErrorMessage(error)).toBe(want));
});

describe('a paragraph whose first line starts elsewhere', () => {
	it('keeps both left edges, and the other text to keep the buttons off', () => {
		const para = { ...paragraph(0, [0, 1], [72, 676, 300, 710]), left: 90, firstLeft: 72, width: 210 };
		const runs = [run(0, [72, 700, 300, 710]), run(1, [90, 688, 300, 698]), run(2, [72, 660, 300, 670])];
		const target = paragraphTarget(0, para, runs, { x: 100, y: 705 });
		expect(target).toMatchObject({ left: 90, firstLeft: 72, width: 210, others: [[72, 660, 300, 670]] });
		expect(target.mask).toEqual([71, 676, 301, 711]);
		const local = inVisibleBox(target, [10, 20, 600, 800]);
		expect(local).toMatchObject({ left: 80, firstLeft: 62, others: [[62, 640, 290, 650]] });
	});
});

describe("the editor's buttons", () => {
	type R = [number, number, number, number];
	const mask: R = [72, 600, 400, 660];
	const above: R = [0, 662, 450, 792];
	const under: R = [0, 500, 450, 598];
	const row = { w: 100, h: 20 };
	const stacked = { w: 44, h: 44 };
	it.each([
		['right of the text when the page has room there', mask, 612, [], { x: 406, y: 640, layout: 0 }],
		['below it when the right is too narrow', mask, 450, [], { x: 72, y: 574, layout: 0 }],
		['flush right below it when a word sits below the left', mask, 450, [[72, 570, 120, 590]], { x: 300, y: 574, layout: 0 }],
		['above it when the text goes on below', mask, 450, [under], { x: 72, y: 666, layout: 0 }],
		['left of it when above and below are taken', [180, 600, 400, 660], 450, [under, above], { x: 74, y: 640, layout: 0 }],
		['stacked in the margin when a row fits nowhere', mask, 450, [under, above], { x: 406, y: 616, layout: 1 }],
		[
			'where they cover the least when nothing is clear',
			mask,
			420,
			[under, [0, 600, 70, 660], [0, 662, 420, 670]],
			{ x: 72, y: 666, layout: 1 }
		]
	] as [string, R, number, R[], { x: number; y: number; layout: number }][])('go %s', (_, box, page, others, want) => {
		expect(controlsPlace(box, [row, stacked], 6, page, 792, others)).toEqual(want);
	});
	it('go below the text when they fit nowhere on the page', () => {
		expect(controlsPlace(mask, [row], 6, 80, 792, [])).toEqual({ x: 0, y: 574, layout: 0 });
	});
});

describe('the editor on turned and cropped pages', () => {
	it('lays out in the visible box and turns with the page', () => {
		const target = runTarget(0, run(0, [110, 220, 150, 230]), { x: 120, y: 225 });
		const local = inVisibleBox(target, [10, 20, 600, 800]);
		expect(local.left).toBe(100);
		expect(local.firstBaseline).toBe(200);
		expect(local.mask).toEqual([99, 197.5, 141, 211]);
		expect(local.clickAt).toEqual({ x: 110, y: 205 });
		expect(turnTransform(0, 100, 200)).toBe('none');
		expect(turnTransform(90, 100, 200)).toBe('translate(200px, 0px) rotate(90deg)');
		expect(turnTransform(180, 100, 200)).toBe('translate(100px, 200px) rotate(180deg)');
		expect(turnTransform(270, 100, 200)).toBe('translate(0px, 100px) rotate(270deg)');
	});
});

describe('moving', () => {
	it.each([
		[{ x: 30, y: 8 }, true, { x: 30, y: 0 }],
		[{ x: 3, y: -8 }, true, { x: 0, y: -8 }],
		[{ x: 5, y: 5 }, true, { x: 5, y: 0 }],
		[{ x: 3, y: -8 }, false, { x: 3, y: -8 }]
	])('a drag to %j with Shift %s ends at %j', (end, shift, want) => expect(constrainedEnd({ x: 0, y: 0 }, end, shift)).toEqual(want));

	it.each([
		[12.4, 3.6, '→12  ↑4 pt'],
		[-0.4, -7.5, '←0  ↓8 pt'],
		[0, 0, '→0  ↑0 pt']
	])('the label of (%s, %s) is %s', (dx, dy, want) => expect(dragLabel(dx, dy)).toBe(want));
});

describe('the editing state', () => {
	const f = frameFixture();
	const runs = [run(0, [100, 700, 200, 710]), run(1, [100, 600, 200, 610], { isEditable: false })];

	async function openEditing() {
		f.bridge.reply('list_text_runs_cmd', () => runs);
		f.bridge.reply('list_paragraphs_cmd', () => []);
		f.bridge.reply('list_annotations_cmd', (a) => Array.from({ length: a.pageCount as number }, () => []));
		const app = f.makeApp();
		await app.documents.openPath('/d/a.pdf');
		app.tools.selectTool('editText');
		return app;
	}

	it('opens a run editor, commits once, and takes the new handle', async () => {
		const app = await openEditing();
		let release: (v: unknown) => void = () => {};
		f.bridge.reply('edit_text_run_cmd', () => new Promise((r) => (release = r)));
		await app.textedit.toolClick(0, 150, 705);
		expect(app.textedit.editor?.target).toMatchObject({ kind: 'run', index: 0, text: 'Hello' });
		const first = app.textedit.commit('Howdy');
		const second = app.textedit.commit('Other');
		await tick();
		expect(app.busy).toBe(true);
		release(f.doc('/d/a.pdf'));
		await Promise.all([first, second]);
		const sent = f.sent('edit_text_run_cmd');
		expect(sent).toHaveLength(1);
		expect(sent[0].args).toEqual({ request: { handle: 1, pageIndex: 0, runIndex: 0, newText: 'Howdy' } });
		expect(app.textedit.editor).toBeNull();
		expect(app.documents.doc?.handle).toBe(2);
		expect(app.busy).toBe(false);
	});

	it('keeps the editor open with the mapped message while the tool is still Edit text', async () => {
		const app = await openEditing();
		f.bridge.reply(
			'edit_text_run_cmd',
			() =>
				new Rejection({
					TextEdit: { reason: 'missingCharacters', text: 'the standard PDF fonts have no character for: \u0142 (…)', characters: '\u0142' }
				})
		);
		await app.textedit.toolClick(0, 150, 705);
		await app.textedit.commit('\u0142');
		expect(app.textedit.editor?.error).toBe(
			"Can't use these characters: \u0142. This text is in a standard PDF font, which only covers Western European letters — try different wording."
		);
		expect(app.banner).toBeNull();
		// A tool change closes it without saving.
		app.tools.selectTool('select');
		expect(app.textedit.editor).toBeNull();
		expect(f.sent('edit_text_run_cmd')).toHaveLength(1);
	});

	it('says before saving which characters another font will show, and saves that text when Save is pressed again', async () => {
		const app = await openEditing();
		const fonts = { fallbackFonts: ['Helvetica'], fallbackCharacters: '\u20ac\u2026' };
		f.bridge.reply('check_text_run_edit_cmd', () => fonts);
		f.bridge.reply('edit_text_run_cmd', () => f.doc('/d/a.pdf'));
		await app.textedit.toolClick(0, 150, 705);
		await app.textedit.commit('5 \u20ac\u2026');
		expect(app.textedit.editor?.notice).toBe(fallbackNotice(fonts));
		expect(app.textedit.input?.notice).toBe(fallbackNotice(fonts));
		expect(f.sent('edit_text_run_cmd')).toHaveLength(0);
		// Other text is checked again.
		await app.textedit.commit('6 \u20ac\u2026');
		expect(f.sent('check_text_run_edit_cmd')).toHaveLength(2);
		expect(f.sent('edit_text_run_cmd')).toHaveLength(0);
		await app.textedit.commit('6 \u20ac\u2026');
		expect(f.sent('check_text_run_edit_cmd')).toHaveLength(2);
		expect(f.sent('edit_text_run_cmd')).toHaveLength(1);
		expect(f.sent('edit_text_run_cmd')[0].args).toEqual({ request: { handle: 1, pageIndex: 0, runIndex: 0, newText: '6 \u20ac\u2026' } });
		expect(app.textedit.editor).toBeNull();
	});

	it("saves at once when the text's own font has every character", async () => {
		const app = await openEditing();
		f.bridge.reply('check_text_run_edit_cmd', () => ({ fallbackFonts: [], fallbackCharacters: '' }));
		f.bridge.reply('edit_text_run_cmd', () => f.doc('/d/a.pdf'));
		await app.textedit.toolClick(0, 150, 705);
		await app.textedit.commit('Howdy');
		expect(f.sent('check_text_run_edit_cmd')[0].args).toEqual({ request: { handle: 1, pageIndex: 0, runIndex: 0, newText: 'Howdy' } });
		expect(f.sent('edit_text_run_cmd')).toHaveLength(1);
		expect(app.textedit.editor).toBeNull();
	});

	it('sends nothing for unchanged or empty text, and warns about runs it cannot edit', async () => {
		const app = await openEditing();
		await app.textedit.toolClick(0, 150, 705);
		await app.textedit.commit('');
		expect(app.textedit.editor).toBeNull();
		await app.textedit.toolClick(0, 150, 605);
		expect(app.textedit.editor).toBeNull();
		expect(app.dialogs.toast?.message).toBe(NOT_EDITABLE);
		expect(f.sent('edit_text_run_cmd')).toHaveLength(0);
	});

	it('a click elsewhere commits the open editor first', async () => {
		const app = await openEditing();
		f.bridge.reply('edit_text_run_cmd', () => f.doc('/d/a.pdf'));
		await app.textedit.toolClick(0, 150, 705);
		app.textedit.setDraft('Howdy');
		await app.textedit.toolClick(0, 150, 705);
		expect(f.sent('edit_text_run_cmd')).toHaveLength(1);
		expect(app.textedit.editor?.target.index).toBe(0);
	});

	it('on a page turned by 90 degrees a drag to the right moves the content down its own y axis', async () => {
		f.bridge.reply('open_document', (a) =>
			f.doc(a.path as string, { page_sizes: [{ width: 792, height: 612, rotation: 90, box: [0, 0, 612, 792] }] })
		);
		const app = await openEditing();
		f.bridge.reply('move_image_cmd', () => f.doc('/d/a.pdf'));
		f.bridge.reply('list_image_placements_cmd', () => [{ index: 0, rect: [100, 300, 200, 400] }]);
		app.tools.selectTool('moveImage');
		// The image centre (150, 350) shows at (350, 612 - 150) on the turned page.
		await app.textedit.move(0, 350, 462, 30, 0);
		expect(f.sent('move_image_cmd')[0].args).toEqual({ request: { handle: 1, pageIndex: 0, placementIndex: 0, dx: 0, dy: 30 } });
	});

	it('on a page turned by 270 degrees a click where a run shows opens that run, on its own baseline', async () => {
		f.bridge.reply('open_document', (a) =>
			f.doc(a.path as string, { page_sizes: [{ width: 792, height: 612, rotation: 270, box: [0, 0, 612, 792] }] })
		);
		const app = await openEditing();
		// Turned counter-clockwise, user (150, 705) shows at (792 - 705, 150); where the run sits
		// unturned hits nothing.
		await app.textedit.toolClick(0, 150, 705);
		expect(app.textedit.editor).toBeNull();
		await app.textedit.toolClick(0, 87, 150);
		expect(app.textedit.editor?.target).toMatchObject({ kind: 'run', index: 0, text: 'Hello', firstBaseline: 700 });
		expect(app.textedit.editor?.target.clickAt).toEqual({ x: 150, y: 705 });
	});

	it('Move tools: a toast on choosing one, runs moved by their index, an alert where nothing is', async () => {
		const app = await openEditing();
		f.bridge.reply('move_text_run_cmd', () => f.doc('/d/a.pdf'));
		app.tools.selectTool('moveText');
		expect(app.dialogs.toast).toMatchObject({ message: SHIFT_HINT, title: 'Move text' });
		await app.textedit.move(0, 150, 705, 30, 0);
		expect(f.sent('move_text_run_cmd')[0].args).toEqual({ request: { handle: 1, pageIndex: 0, runIndex: 0, dx: 30, dy: 0 } });
		expect(app.documents.doc?.handle).toBe(2);
		const moving = app.textedit.move(0, 10, 10, 5, 5);
		const alert = await f.dialog(app);
		expect(alert.message).toBe(NO_TEXT_TO_MOVE);
		app.dialogs.close('');
		await moving;
		expect(f.sent('move_text_run_cmd')).toHaveLength(1);
		expect(app.busy).toBe(false);
	});
});
