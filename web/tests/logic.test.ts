import { describe, expect, it } from 'vitest';
import {
	errorKind,
	errorText,
	fileErrorText,
	isPasswordRequired,
	isWrongPassword,
	friendlyOpenError,
	textEditRefusal,
	fileName
} from '$lib/backend/errors';
import { clampZoom, fitWidthZoom, pageRoom, zoomIn, zoomOut, zoomCaption } from '$lib/frame/zoom';
import {
	firstBelow,
	displayedRect,
	displayedRectToBox,
	displayedSize,
	hitScrollTop,
	pinchScroll,
	rectToBox,
	requestedWidth,
	screenToDisplayed,
	toDisplayed,
	toUser,
	userRect,
	pxPerPt,
	type PageFrame
} from '$lib/view/geometry';
import { gestureResult, signatureBox } from '$lib/view/gestures';
import {
	clickRow,
	dragText,
	parseCropText,
	partPages,
	reorderAfterDrop,
	splitModeFrom,
	initialSplitKind,
	draggedPages,
	dropIndex
} from '$lib/pages/logic';
import { relativeTime } from '$lib/backend/recents';
import { bytesToBase64 } from '$lib/backend/base64';
import { tileBase, tileUrl } from '$lib/backend/tiles';

describe('errorText', () => {
	it.each([
		['a string is itself', 'plain text', 'plain text'],
		['an Error gives its message', new Error('boom'), 'boom'],
		['a CommandError Doc gives its text', { Doc: 'a document has to keep at least one page' }, 'a document has to keep at least one page'],
		['UnknownHandle shows its whole JSON', { UnknownHandle: 3 }, '{"UnknownHandle":3}'],
		['the bare PasswordRequired', 'PasswordRequired', 'PasswordRequired'],
		['a refused text edit gives its text', { TextEdit: { reason: 'lineTooLong', text: 'too long', characters: '' } }, 'too long'],
		['a number', 42, '42'],
		['null', null, 'null']
	])('%s', (_name, input, want) => {
		expect(errorText(input)).toBe(want);
	});
});

describe('error kinds', () => {
	it.each([
		['PasswordRequired', 'PasswordRequired'],
		[{ WrongPassword: "that password didn't open the document" }, 'WrongPassword'],
		[{ Doc: "that password didn't open the document" }, 'Doc'],
		[{ UnknownHandle: 2 }, 'UnknownHandle'],
		[{ TextEdit: { reason: 'noRoomBelow', text: 't', characters: '' } }, 'TextEdit'],
		// The page's own failures and texts that merely read like a kind have none.
		[new Error('PasswordRequired'), null],
		['password required', null],
		[{ Doc: 'x', Io: 'y' }, null],
		[undefined, null]
	])('%j → %s', (input, want) => {
		expect(errorKind(input)).toBe(want);
	});

	it('tells the password answers apart by kind alone', () => {
		expect(isPasswordRequired('PasswordRequired')).toBe(true);
		expect(isPasswordRequired({ Engine: 'Password required by the file' })).toBe(false);
		expect(isWrongPassword({ WrongPassword: 'nope' })).toBe(true);
		expect(isWrongPassword({ Doc: "that password didn't open the document" })).toBe(false);
	});

	it('reads a refused text edit', () => {
		expect(textEditRefusal({ TextEdit: { reason: 'missingCharacters', text: 'no character for: ł', characters: 'ł' } })).toEqual({
			reason: 'missingCharacters',
			characters: 'ł'
		});
		expect(textEditRefusal({ Doc: 'the standard PDF fonts have no character for: ł' })).toBeNull();
	});

	it('rewrites texts of a crashed reader of the page and keeps the rest', () => {
		const tr = (k: string, p?: Record<string, unknown>) => k.replace('{name}', String(p?.name));
		expect(friendlyOpenError(new Error('RuntimeError: unreachable'), '/x/a.pdf', tr)).toContain('“a.pdf”: the PDF engine stopped');
		expect(friendlyOpenError('Cannot read properties of undefined', 'C:\\d\\b.pdf', tr)).toContain('“b.pdf”');
		expect(friendlyOpenError('runtimeerror in lower case', '/a.pdf', tr)).toBe('runtimeerror in lower case');
		expect(friendlyOpenError('no such file', '/a.pdf', tr)).toBe('no such file');
	});

	it('says which file could not be opened and why, for the refusals of the system and the engine', () => {
		const words = (k: string, p?: Record<string, unknown>) => k.replace(/\{(\w+)\}/g, (_, n) => String(p?.[n]));
		expect(friendlyOpenError({ Io: 'No such file or directory (os error 2)' }, '/d/gone.pdf', words)).toBe(
			"Couldn't open “gone.pdf”: there is no such file or folder."
		);
		expect(friendlyOpenError({ Io: 'Permission denied (os error 13)' }, '/d/locked.pdf', words)).toBe(
			"Couldn't open “locked.pdf”: permission to it was denied."
		);
		expect(friendlyOpenError({ Io: 'Is a directory (os error 21)' }, '/d', words)).toBe("Couldn't open “d”: it is a folder, not a file.");
		expect(friendlyOpenError({ Io: 'Some new refusal (os error 99)' }, '/d/a.pdf', words)).toBe("Couldn't open “a.pdf”: Some new refusal.");
		expect(
			friendlyOpenError({ Engine: 'failed to open document: format error (not a PDF file, or it is corrupted)' }, '/d/notes.txt', words)
		).toBe("Couldn't open “notes.txt”: it is not a PDF file, or it is damaged.");
		expect(friendlyOpenError({ Engine: 'failed to open document: unknown error' }, '/d/a.pdf', words)).toBe(
			"Couldn't open “a.pdf”: unknown error."
		);
		// In the interface's language: the sentence and the reason are both looked up.
		const de: Record<string, string> = {
			"Couldn't open “{name}”: {reason}.": '„{name}“ konnte nicht geöffnet werden: {reason}.',
			'there is no such file or folder': 'diese Datei oder dieser Ordner existiert nicht'
		};
		const german = (k: string, p?: Record<string, unknown>) => words(de[k] ?? k, p);
		expect(friendlyOpenError({ Io: 'No such file or directory (os error 2)' }, '/d/gone.pdf', german)).toBe(
			'„gone.pdf“ konnte nicht geöffnet werden: diese Datei oder dieser Ordner existiert nicht.'
		);
		// By kind: the same texts without the back end's kind, or of another kind, are not reworded.
		expect(friendlyOpenError('No such file or directory (os error 2)', '/d/gone.pdf', words)).toBe(
			'No such file or directory (os error 2)'
		);
		expect(friendlyOpenError({ Doc: 'failed to open document: format error' }, '/d/a.pdf', words)).toBe(
			'failed to open document: format error'
		);
		expect(friendlyOpenError({ Io: 'RuntimeError: unreachable' }, '/d/a.pdf', words)).toBe('RuntimeError: unreachable');
	});
	it('writes the other file failures as sentences naming the file, and keeps what the back end already said', () => {
		const words = (k: string, p?: Record<string, unknown>) => k.replace(/\{(\w+)\}/g, (_, n) => String(p?.[n]));
		expect(fileErrorText({ Io: 'No space left on device (os error 28)' }, 'save', '/d/a.pdf', words)).toBe(
			"Couldn't save “a.pdf”: the disk is full."
		);
		expect(fileErrorText({ Io: 'Read-only file system (os error 30)' }, 'write', '/m/out.docx', words)).toBe(
			"Couldn't write “out.docx”: the disk is read-only."
		);
		expect(fileErrorText({ Io: 'Couldn\'t save — "a.pdf" was changed by another program' }, 'save', '/d/a.pdf', words)).toBe(
			'Couldn\'t save — "a.pdf" was changed by another program'
		);
	});
	it('names the file from either separator', () => {
		expect(fileName('/home/u/x.pdf')).toBe('x.pdf');
		expect(fileName('C:\\Users\\u\\y.pdf')).toBe('y.pdf');
	});
});

describe('zoom', () => {
	it.each([
		[zoomIn(3.5), 4],
		[zoomIn(4), 4],
		[zoomOut(0.3), 0.25],
		[zoomIn(1), 1.25],
		[zoomOut(1), 0.8],
		[clampZoom(9), 4],
		[clampZoom(0.01), 0.25],
		[clampZoom(NaN), 1]
	])('%d → %d', (got, want) => expect(got).toBeCloseTo(want));
	it('fits a narrow window to the first page width', () => {
		// 612 pt = 816 CSS px at zoom 1; (400 - 16) / 816.
		expect(fitWidthZoom(384, 612)).toBeCloseTo(384 / 816);
		// In a window 420 px wide, the view's margins and a scroll bar leave 371 px.
		expect(pageRoom(null, 420)).toBe(371);
		expect(pageRoom(404, 420)).toBe(371);
		expect(pageRoom(420, 420)).toBe(387);
		expect(fitWidthZoom(100, 5000)).toBe(0.25);
		expect(fitWidthZoom(700, 10)).toBe(4);
	});
	it('shows a rounded percentage', () => {
		expect(zoomCaption(1.25 * 1.25)).toBe('156%');
	});
});

describe('page geometry', () => {
	const scale = pxPerPt(1.5); // 2 CSS px per point
	const upright: PageFrame = { rotation: 0, box: [0, 0, 612, 792] };
	it('flips y between screen and page', () => {
		expect(scale).toBe(2);
		expect(screenToDisplayed(110, 220, 10, 20, 792, scale)).toEqual({ x: 50, y: 692 });
		expect(screenToDisplayed(10, 20, 10, 20, 792, scale)).toEqual({ x: 0, y: 792 });
	});
	it('places a page rectangle from the top', () => {
		expect(displayedRectToBox([10, 700, 110, 750], 792, scale)).toEqual({ left: 20, top: 84, width: 200, height: 100 });
		expect(rectToBox([10, 700, 110, 750], upright, scale)).toEqual({ left: 20, top: 84, width: 200, height: 100 });
	});
	it('round-trips a corner', () => {
		const frame: PageFrame = { rotation: 0, box: [0, 0, 300, 500] };
		const box = rectToBox([30, 40, 60, 90], frame, scale);
		expect(toUser(frame, screenToDisplayed(box.left, box.top, 0, 0, 500, scale))).toEqual({ x: 30, y: 90 });
	});

	// The same cases as the back end's PageFrame test: a visible box away from the origin, 100
	// wide and 200 high, turned every way.
	const box: [number, number, number, number] = [10, 20, 110, 220];
	it.each([
		[0, { x: 10, y: 20 }, { x: 0, y: 0 }],
		[0, { x: 110, y: 220 }, { x: 100, y: 200 }],
		[0, { x: 30, y: 50 }, { x: 20, y: 30 }],
		[90, { x: 10, y: 20 }, { x: 0, y: 100 }],
		[90, { x: 10, y: 220 }, { x: 200, y: 100 }],
		[90, { x: 30, y: 50 }, { x: 30, y: 80 }],
		[180, { x: 10, y: 20 }, { x: 100, y: 200 }],
		[180, { x: 30, y: 50 }, { x: 80, y: 170 }],
		[270, { x: 10, y: 20 }, { x: 200, y: 0 }],
		[270, { x: 110, y: 220 }, { x: 0, y: 100 }],
		[270, { x: 30, y: 50 }, { x: 170, y: 20 }]
	])('turned %d: user %o shows at %o', (rotation, user, shown) => {
		const frame: PageFrame = { rotation, box };
		expect(toDisplayed(frame, user)).toEqual(shown);
		expect(toUser(frame, shown)).toEqual(user);
	});
	it.each([0, 90, 180, 270])('turned %d: sizes, rectangles and CSS boxes follow the turn', (rotation) => {
		const frame: PageFrame = { rotation, box };
		const size = displayedSize(frame);
		expect(size).toEqual(rotation % 180 === 0 ? { width: 100, height: 200 } : { width: 200, height: 100 });
		expect(displayedRect(frame, box)).toEqual([0, 0, size.width, size.height]);
		expect(rectToBox(box, frame, scale)).toEqual({ left: 0, top: 0, width: size.width * scale, height: size.height * scale });
		const inner: [number, number, number, number] = [30, 50, 40, 90];
		const shown = displayedRect(frame, inner);
		expect(userRect(frame, shown)).toEqual(inner);
		const css = rectToBox(inner, frame, scale);
		expect(css.width * css.height).toBe(400 * scale * scale);
		// The CSS box's top left corner is the rectangle's top left as shown.
		expect(toUser(frame, screenToDisplayed(css.left, css.top, 0, 0, size.height, scale))).toEqual(
			toUser(frame, { x: shown[0], y: shown[3] })
		);
	});
	it('a quarter turn puts the lower left of user space at the top left of the page', () => {
		const frame: PageFrame = { rotation: 90, box: [0, 0, 612, 792] };
		expect(rectToBox([0, 0, 10, 20], frame, 1)).toEqual({ left: 0, top: 0, width: 20, height: 10 });
	});
	it('requests widths at the device pixel ratio', () => {
		expect(requestedWidth(816, 2)).toBe(1632);
		expect(requestedWidth(816.4, undefined)).toBe(816);
		expect(requestedWidth(100.5, 1.5)).toBe(151);
	});
	it('finds the current page and scroll targets', () => {
		const current = (bottoms: readonly number[], top: number) => firstBelow(bottoms.length, (i) => bottoms[i], top);
		expect(current([500, 1000, 1500], 0)).toBe(0);
		expect(current([500, 1000, 1500], 499)).toBe(1);
		expect(current([500, 1000, 1500], 498.5)).toBe(0);
		expect(current([500, 1000, 1500], 2000)).toBe(2);
		expect(current([], 0)).toBe(0);
		// A thousand pages: the same answer as a walk from the top, from a handful of boxes.
		const bottoms = Array.from({ length: 1000 }, (_, i) => 16 + (i + 1) * 1072);
		let measured = 0;
		for (const top of [0, 1087, 1088, 1089, 500_000, 1_072_015]) {
			const walked =
				Math.max(
					0,
					bottoms.findIndex((b) => b > top + 1)
				) || (bottoms.every((b) => b <= top + 1) ? 999 : 0);
			expect(firstBelow(1000, (i) => (measured++, bottoms[i]), top)).toBe(walked);
		}
		expect(measured).toBeLessThanOrEqual(6 * 10);
		expect(hitScrollTop(100, 50, 600)).toBe(0);
		expect(hitScrollTop(1000, 300, 600)).toBe(1100);
		expect(pinchScroll(100, 200, 1, 2)).toBe(400);
		expect(pinchScroll(0, 10, 2, 1)).toBe(0);
	});
});

describe('gesture thresholds', () => {
	const page = { width: 600, height: 800 };
	const down = (x: number, y: number) => ({ page: { x: 100, y: 100 }, screen: { x, y }, touch: false });
	it('a select click of 10 px is a tap, 11 px selects text', () => {
		expect(
			gestureResult({ tool: 'select', page, down: down(0, 0), upScreen: { x: 6, y: 8 }, start: { x: 100, y: 100 }, end: { x: 105, y: 96 } })
				.kind
		).toBe('tap');
		const drag = gestureResult({
			tool: 'select',
			page,
			down: down(0, 0),
			upScreen: { x: 11, y: 0 },
			start: { x: 100, y: 100 },
			end: { x: 110, y: 90 }
		});
		expect(drag).toEqual({ kind: 'selectText', rect: [100, 90, 110, 100] });
	});
	it('box tools need both sides over 2 points; other drags a diagonal over 3', () => {
		const thin = { page, upScreen: { x: 0, y: 0 }, start: { x: 10, y: 10 }, end: { x: 12, y: 60 } };
		expect(gestureResult({ ...thin, tool: 'redact' }).kind).toBe('none');
		expect(gestureResult({ ...thin, tool: 'highlight' }).kind).toBe('markup');
		const small = { page, upScreen: { x: 0, y: 0 }, start: { x: 10, y: 10 }, end: { x: 12, y: 12 } };
		expect(gestureResult({ ...small, tool: 'underline' }).kind).toBe('none');
		expect(gestureResult({ ...small, tool: 'crop' }).kind).toBe('none');
		expect(gestureResult({ tool: 'crop', page, upScreen: { x: 0, y: 0 }, start: { x: 10, y: 40 }, end: { x: 50, y: 10 } })).toEqual({
			kind: 'crop',
			rect: [10, 10, 50, 40]
		});
	});
	it('a signature tap is a 180 by 60 box kept inside the page', () => {
		expect(signatureBox({ x: 595, y: 400 }, page)).toEqual([420, 370, 600, 430]);
		expect(signatureBox({ x: 50, y: 20 }, { width: 100, height: 40 })).toEqual([0, 0, 100, 40]);
	});
	it('a field tap unpicks a picked field, else creates one at the point', () => {
		const tap = { tool: 'addTextField', page, upScreen: { x: 0, y: 0 }, start: { x: 50, y: 500 }, end: { x: 50, y: 500 } };
		expect(gestureResult({ ...tap, fieldPicked: true }).kind).toBe('unpickField');
		expect(gestureResult(tap)).toEqual({ kind: 'createField', rect: [50, 478, 210, 500], fieldKind: 'text' });
	});
	it('an ink stroke needs two points', () => {
		expect(gestureResult({ tool: 'ink', page, upScreen: { x: 0, y: 0 }, inkPoints: [{ x: 1, y: 1 }] }).kind).toBe('none');
		expect(
			gestureResult({
				tool: 'ink',
				page,
				upScreen: { x: 0, y: 0 },
				inkPoints: [
					{ x: 10, y: 10 },
					{ x: 20, y: 5 }
				]
			})
		).toMatchObject({ kind: 'ink', rect: [8, 3, 22, 12] });
	});
});

describe('pages panel arithmetic', () => {
	it.each([
		['pages 2 and 4 of five onto the top of row 1', 5, [1, 3], 0, [1, 3, 0, 2, 4], [0, 1]],
		['page 1 to the end', 4, [0], 4, [1, 2, 3, 0], [3]],
		['pages 1 and 2 below page 3', 4, [0, 1], 3, [2, 0, 1, 3], [1, 2]]
	])('%s', (_n, count, dragged, drop, order, moved) => {
		expect(reorderAfterDrop(count, dragged, drop)).toEqual({ newOrder: order, moved });
	});
	it('a drop back in place sends nothing', () => {
		expect(reorderAfterDrop(5, [1, 2], 1)).toBeNull();
		expect(reorderAfterDrop(5, [1, 2], 3)).toBeNull();
		expect(reorderAfterDrop(3, [2], 3)).toBeNull();
	});
	it('the drag carries 1-based pages and picks the drop side by half', () => {
		expect(dragText([0, 1, 2])).toBe('1,2,3');
		expect(draggedPages([3, 1], 1)).toEqual([1, 3]);
		expect(draggedPages([3, 1], 2)).toEqual([2]);
		expect(dropIndex(2, 10, 40)).toBe(2);
		expect(dropIndex(2, 25, 40)).toBe(3);
	});
	it('selects by click, toggle and shift range', () => {
		let s = clickRow({ selected: [], anchor: null }, 3, { shift: true, toggle: false });
		expect(s).toEqual({ selected: [3], anchor: 3 });
		s = clickRow(s, 1, { shift: true, toggle: false });
		expect(s).toEqual({ selected: [1, 2, 3], anchor: 3 });
		s = clickRow({ selected: [0], anchor: 5 }, 6, { shift: true, toggle: true });
		expect(s.selected).toEqual([0, 5, 6]);
		s = clickRow(s, 5, { shift: false, toggle: true });
		expect(s).toEqual({ selected: [0, 6], anchor: 5 });
	});
	it.each([
		['10,10,400,500', [10, 10, 400, 500]],
		['10,,400,500', [10, 0, 400, 500]],
		[' 1.5 , -2 ,3,4 ', [1.5, -2, 3, 4]],
		['10,10,400', null],
		['a,b,c,d', null],
		['1,2,3,4,5', null]
	])('crop text %j', (text, want) => expect(parseCropText(text)).toEqual(want));
	it('builds split modes and part captions', () => {
		expect(splitModeFrom('everyN', '', '', [])).toEqual({ kind: 'everyN', n: 0 });
		expect(splitModeFrom('everyN', '2.7', '', [])).toEqual({ kind: 'everyN', n: 2 });
		expect(splitModeFrom('everyN', 'x', '', [])).toEqual({ kind: 'everyN', n: 0 });
		// What the number field binds: a number, or null once emptied.
		expect(splitModeFrom('everyN', 3, '', [])).toEqual({ kind: 'everyN', n: 3 });
		expect(splitModeFrom('everyN', null, '', [])).toEqual({ kind: 'everyN', n: 0 });
		expect(splitModeFrom('ranges', '1', '1-3, 4', [])).toEqual({ kind: 'ranges', spec: '1-3, 4' });
		expect(splitModeFrom('atPages', '1', '', [2, 4])).toEqual({ kind: 'atPages', starts: [2, 4] });
		expect(initialSplitKind([0])).toBe('everyN');
		expect(initialSplitKind([0, 2])).toBe('atPages');
		expect(partPages([1, 2, 3])).toBe('2–4');
		expect(partPages([0, 2])).toBe('1, 3');
		expect(partPages([4])).toBe('5');
	});
});

describe('relativeTime', () => {
	const now = 1_000_000_000;
	it.each([
		[89_000, 'just now'],
		[89_499, 'just now'],
		[90_000, '2 minutes ago'],
		[59 * 60_000, '59 minutes ago'],
		[60 * 60_000, 'an hour ago'],
		[36 * 3_600_000, '2 days ago'],
		[24 * 3_600_000, 'yesterday'],
		[10 * 86_400_000, 'last week'],
		[21 * 86_400_000, '3 weeks ago'],
		[35 * 86_400_000, 'a while ago'],
		[-5000, 'just now']
	])('%d ms ago', (age, want) => expect(relativeTime(now - age, now)).toBe(want));
});

describe('small encoders', () => {
	it('base64 matches the standard form across slices', () => {
		const bytes = Uint8Array.from({ length: 70000 }, (_, i) => (i * 7) & 255);
		let text = '';
		for (const b of bytes) text += String.fromCharCode(b);
		expect(bytesToBase64(bytes)).toBe(btoa(text));
		expect(bytesToBase64(new Uint8Array([1, 2]))).toBe('AQI=');
	});
	it('tile URLs follow the platform', () => {
		expect(tileBase('Mozilla/5.0 (Windows NT 10.0)')).toBe('http://tile.localhost');
		expect(tileBase('Mozilla/5.0 (X11; Linux x86_64)')).toBe('tile://localhost');
		expect(tileUrl('tile://localhost', 7, 2, 1632)).toBe('tile://localhost/7/2/1632');
	});
});
