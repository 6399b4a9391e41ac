// The pure rules of text and image editing: what a click or drag hits, how a run looks in the
// inline editor, what the editor reads and shows, and the words of its messages.
import type { ImagePlacement, ParagraphInfo, Rect, TextRunInfo } from '$lib/backend/types';
import type { NewTextFonts } from '$lib/backend/api.generated';
import { errorText, textEditRefusal } from '$lib/backend/errors';
import { translate as t } from '$lib/i18n';

export interface Point {
	x: number;
	y: number;
}

/** How a run is drawn in the editor. */
export interface Look {
	family: string;
	weight: 400 | 700;
	italic: boolean;
	/** The size the text is drawn at, in points. */
	sizePt: number;
	color: string;
	/** The run's text and its width in points, when the text is not blank. */
	sample: { text: string; widthPt: number } | null;
}

export interface EditPiece {
	text: string;
	look: Look;
}

export interface EditTarget {
	pageIndex: number;
	kind: 'run' | 'paragraph';
	index: number;
	text: string;
	pieces: EditPiece[];
	look: Look;
	/** Where the lines after the first start. */
	left: number;
	/** Where the first line starts (indented, or hanging out to the left of the rest). */
	firstLeft: number;
	firstBaseline: number;
	lineHeight: number;
	/** The width of the lines from `left`; the first line ends at the same right edge. */
	width: number;
	mask: Rect;
	/** The rects of the page's other text, which the editor's buttons keep clear of. */
	others: Rect[];
	clickAt: Point;
}

const area = (r: Rect) => Math.max(0, r[2] - r[0]) * Math.max(0, r[3] - r[1]);

function containsWidened(r: Rect, p: Point, by: number): boolean {
	return p.x >= r[0] - by && p.x <= r[2] + by && p.y >= r[1] - by && p.y <= r[3] + by;
}

/** Of the items whose rect, widened by 2 points, holds the point, the smallest; the first on a tie. */
export function hitSmallest<T extends { rect: Rect }>(items: readonly T[], p: Point): T | null {
	let best: T | null = null;
	for (const item of items) {
		if (!containsWidened(item.rect, p, 2)) continue;
		if (!best || area(item.rect) < area(best.rect)) best = item;
	}
	return best;
}

export const hitRun = (runs: readonly TextRunInfo[], p: Point): TextRunInfo | null => hitSmallest(runs, p);
export const hitPlacement = (placements: readonly ImagePlacement[], p: Point): ImagePlacement | null => hitSmallest(placements, p);

/** The paragraph of the hit run; without a hit, the first whose rect holds the point exactly. */
export function findParagraph(paragraphs: readonly ParagraphInfo[], run: TextRunInfo | null, p: Point): ParagraphInfo | null {
	if (run) return paragraphs.find((para) => para.runIndices.includes(run.index)) ?? null;
	return paragraphs.find((para) => containsWidened(para.rect, p, 0)) ?? null;
}

const COURIER = ['"Courier New"', 'Courier', 'monospace'];
const TIMES = ['"Times New Roman"', 'Times', 'serif'];
const HELVETICA = ['Helvetica', 'Arial', 'sans-serif'];

/** The CSS font-family list for a run's font name and hints. */
export function cssFamily(fontFamily: string, monospace: boolean, serif: boolean): string {
	const lower = fontFamily.toLowerCase();
	if (monospace || lower.startsWith('courier')) return COURIER.join(', ');
	if (lower.startsWith('times')) return TIMES.join(', ');
	if (lower.startsWith('helvetica') || lower.startsWith('arial')) return HELVETICA.join(', ');
	const fallback = serif ? TIMES : HELVETICA;
	let name = fontFamily.split(/[-,]/)[0] ?? '';
	name = name.replace(/(PSMT|PS|MT)$/, '');
	name = name.replace(/([a-z])([A-Z])/g, '$1 $2').trim();
	if (name === '' || !/^[A-Za-z0-9 ]+$/.test(name)) return fallback.join(', ');
	const names = [`"${name}"`];
	if (name.includes(' ')) names.push(`"${name.replace(/ /g, '')}"`);
	return [...names, ...fallback].join(', ');
}

/** "rgb(r, g, b)" of components 0..1, black without a colour. */
export function cssColour(color: [number, number, number] | null | undefined): string {
	if (!color) return 'rgb(0, 0, 0)';
	const c = color.map((v) => Math.round(Math.min(1, Math.max(0, v)) * 255));
	return `rgb(${c[0]}, ${c[1]}, ${c[2]})`;
}

export function lookOf(run: TextRunInfo): Look {
	const blank = run.text.trim() === '';
	return {
		family: cssFamily(run.fontFamily, run.monospace, run.serif),
		weight: run.bold ? 700 : 400,
		italic: run.italic,
		sizePt: run.drawnSize,
		color: cssColour(run.color),
		sample: blank ? null : { text: run.text, widthPt: run.rect[2] - run.rect[0] }
	};
}

export function sameLook(a: Look, b: Look): boolean {
	return a.family === b.family && a.weight === b.weight && a.italic === b.italic && a.sizePt === b.sizePt && a.color === b.color;
}

/**
 * Letter spacing in em that makes the sample as wide in the editor's font as on the page:
 * (sample width − measured width) per character per drawn size, held within ±0.08, four decimals.
 */
export function letterSpacingEm(look: Look, measuredWidthAtSizePx: number): number {
	if (!look.sample || look.sizePt <= 0) return 0;
	const chars = [...look.sample.text].length;
	if (chars === 0) return 0;
	const spacing = (look.sample.widthPt - measuredWidthAtSizePx) / chars / look.sizePt;
	return Math.round(Math.min(0.08, Math.max(-0.08, spacing)) * 10000) / 10000;
}

/** The look covering the most characters; the first such on a tie. */
export function dominantLook(pieces: readonly EditPiece[]): Look | null {
	const counts: { look: Look; chars: number }[] = [];
	for (const piece of pieces) {
		const n = [...piece.text].length;
		const known = counts.find((c) => sameLook(c.look, piece.look));
		if (known) known.chars += n;
		else counts.push({ look: piece.look, chars: n });
	}
	let best: { look: Look; chars: number } | null = null;
	for (const c of counts) if (!best || c.chars > best.chars) best = c;
	return best?.look ?? null;
}

export function paragraphTarget(pageIndex: number, para: ParagraphInfo, runs: readonly TextRunInfo[], clickAt: Point): EditTarget {
	const looks = new Map<number, Look>();
	for (const i of para.runIndices) {
		const run = runs.find((r) => r.index === i);
		if (run) looks.set(i, lookOf(run));
	}
	const fallback = runs.length > 0 ? lookOf(runs[0]) : lookOf(emptyRun());
	const pieces = para.pieces.map((p) => ({ text: p.text, look: looks.get(p.runIndex) ?? fallback }));
	const [x0, y0, x1, y1] = para.rect;
	return {
		pageIndex,
		kind: 'paragraph',
		index: para.index,
		text: para.text,
		pieces,
		look: dominantLook(pieces) ?? fallback,
		left: para.left,
		firstLeft: para.firstLeft,
		firstBaseline: para.firstBaseline,
		lineHeight: para.leading,
		width: para.width,
		mask: [x0 - 1, y0, Math.max(x1, para.left + para.width) + 1, y1 + 1],
		others: runs.filter((r) => !para.runIndices.includes(r.index)).map((r) => r.rect),
		clickAt
	};
}

export function runTarget(pageIndex: number, run: TextRunInfo, clickAt: Point, runs: readonly TextRunInfo[] = []): EditTarget {
	const look = lookOf(run);
	const [x0, , x1, y1] = run.rect;
	return {
		pageIndex,
		kind: 'run',
		index: run.index,
		text: run.text,
		pieces: [{ text: run.text, look }],
		look,
		left: x0,
		firstLeft: x0,
		firstBaseline: run.baseline,
		lineHeight: run.drawnSize * 1.25,
		width: x1 - x0,
		mask: [x0 - 1, run.baseline - 0.25 * run.drawnSize, x1 + 1, y1 + 1],
		others: runs.filter((r) => r.index !== run.index).map((r) => r.rect),
		clickAt
	};
}

function emptyRun(): TextRunInfo {
	return {
		index: 0,
		text: '',
		rect: [0, 0, 0, 0],
		fontSize: 12,
		isEditable: true,
		fontFamily: '',
		bold: false,
		italic: false,
		serif: false,
		monospace: false,
		color: null,
		baseline: 0,
		drawnSize: 12
	};
}

/**
 * The target in the coordinates of the page's visible box (its lower left corner the origin):
 * the editor is laid out there, unrotated, and turned with the page as a whole.
 */
export function inVisibleBox(target: EditTarget, box: Rect): EditTarget {
	const [x0, y0] = box;
	const [m0, m1, m2, m3] = target.mask;
	return {
		...target,
		left: target.left - x0,
		firstLeft: target.firstLeft - x0,
		firstBaseline: target.firstBaseline - y0,
		mask: [m0 - x0, m1 - y0, m2 - x0, m3 - y0],
		others: target.others.map(([a, b, c, d]) => [a - x0, b - y0, c - x0, d - y0] as Rect),
		clickAt: { x: target.clickAt.x - x0, y: target.clickAt.y - y0 }
	};
}

/**
 * The CSS transform (origin at the top left) that turns a layer of the visible box's unrotated
 * size, w by h CSS pixels, onto the page as shown: clockwise by the page's rotation.
 */
export function turnTransform(rotation: number, w: number, h: number): string {
	switch (rotation) {
		case 90:
			return `translate(${h}px, 0px) rotate(90deg)`;
		case 180:
			return `translate(${w}px, ${h}px) rotate(180deg)`;
		case 270:
			return `translate(0px, ${w}px) rotate(270deg)`;
		default:
			return 'none';
	}
}

const overlaps = (a: Rect, b: Rect) => a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
const overlap = (a: Rect, b: Rect) =>
	Math.max(0, Math.min(a[2], b[2]) - Math.max(a[0], b[0])) * Math.max(0, Math.min(a[3], b[3]) - Math.max(a[1], b[1]));

/** Where the editor's buttons go: the lower left corner, and which of the layouts offered. */
export interface ControlsPlace extends Point {
	layout: number;
}

/**
 * Where the editor's buttons go, so that they cover neither the text being edited nor the
 * page's other text. Each layout (a box `w` by `h` points, in the order of preference) is tried
 * right of the mask, below it, above it and left of it (each also flush with the mask's other
 * side); the first that lies on the page (`page` wide and `pageHeight` high) clear of `others`
 * wins. When none is clear, the place on the page covering the least of the other text; below
 * the mask when nothing fits on the page at all.
 */
export function controlsPlace(
	mask: Rect,
	layouts: readonly { w: number; h: number }[],
	gap: number,
	page: number,
	pageHeight: number,
	others: readonly Rect[]
): ControlsPlace {
	const [x0, y0, x1, y1] = mask;
	let least: { at: ControlsPlace; covered: number } | null = null;
	for (const [layout, { w, h }] of layouts.entries()) {
		const below = y0 - gap - h;
		const candidates: Point[] = [
			{ x: x1 + gap, y: y1 - h },
			{ x: x1 + gap, y: y0 },
			{ x: x0, y: below },
			{ x: x1 - w, y: below },
			{ x: x0, y: y1 + gap },
			{ x: x1 - w, y: y1 + gap },
			{ x: x0 - gap - w, y: y1 - h },
			{ x: x0 - gap - w, y: y0 }
		];
		for (const c of candidates) {
			const box: Rect = [c.x, c.y, c.x + w, c.y + h];
			if (box[0] < 0 || box[1] < 0 || box[2] > page || box[3] > pageHeight || overlaps(box, mask)) continue;
			const covered = others.reduce((sum, r) => sum + overlap(box, r), 0);
			if (covered === 0) return { ...c, layout };
			if (!least || covered < least.covered) least = { at: { ...c, layout }, covered };
		}
	}
	if (least) return least.at;
	const w = layouts[0]?.w ?? 0;
	const h = layouts[0]?.h ?? 0;
	return { x: Math.max(0, Math.min(x0, page - w)), y: y0 - gap - h, layout: 0 };
}

/** What the editor's text reads as: line feeds, plain spaces, no trailing line feeds; one line for a run. */
export function readDraft(raw: string, kind: 'run' | 'paragraph'): string {
	let text = raw
		.replace(/\r\n?/g, '\n')
		.replace(/\u00a0/g, ' ')
		.replace(/\n+$/, '');
	if (kind === 'run') text = text.replace(/\n/g, ' ');
	return text;
}

/** Pasted text as the editor takes it: in a run, each line break with the white space around it is one space. */
export function pastedText(raw: string, kind: 'run' | 'paragraph'): string {
	const text = raw.replace(/\r\n?/g, '\n');
	return kind === 'run' ? text.replace(/[ \t]*\n\s*/g, ' ') : text;
}

/** A commit that sends nothing: the text as it was, or blank. */
export function commitSendsNothing(target: EditTarget, text: string): boolean {
	return text === target.text || text.trim() === '';
}

/** The message a failed text edit shows: the page's own words for the refusals it knows by kind, else the back end's text. */
export function editErrorMessage(error: unknown): string {
	const refused = textEditRefusal(error);
	switch (refused?.reason) {
		case 'missingCharacters':
			return t(
				"Can't use these characters: {chars}. This text is in a standard PDF font, which only covers Western European letters — try different wording.",
				{
					chars: refused.characters
				}
			);
		case 'lineTooLong':
			return t('Too long for this line: it would run past the edge of the page. Shorten it.');
		case 'noRoomBelow':
			return t("The paragraph would grow into what's below it, and there's no room on this page to move that down. Shorten it.");
		default:
			return errorText(error);
	}
}

/** What the editor says before saving text some of whose characters the text's own font lacks; null when it has every one that shows. */
export function fallbackNotice(fonts: NewTextFonts): string | null {
	if (fonts.fallbackFonts.length === 0 || !fonts.fallbackCharacters) return null;
	return t(
		"These characters aren't in this text's font: {chars}. They will be shown in {fonts}. Save again to keep them, or change the wording.",
		{
			chars: [...fonts.fallbackCharacters].join(' '),
			fonts: fonts.fallbackFonts.join(', ')
		}
	);
}

/** The end of a drag while Shift is held: kept on the dominant axis. */
export function constrainedEnd(start: Point, end: Point, shift: boolean): Point {
	if (!shift) return end;
	return Math.abs(end.x - start.x) >= Math.abs(end.y - start.y) ? { x: end.x, y: start.y } : { x: start.x, y: end.y };
}

/** The label beside a move drag: "→12  ↑3 pt" (up is positive y). */
export function dragLabel(dx: number, dy: number): string {
	const h = `${dx >= 0 ? '→' : '←'}${Math.round(Math.abs(dx))}`;
	const v = `${dy >= 0 ? '↑' : '↓'}${Math.round(Math.abs(dy))}`;
	return `${h}  ${v} pt`;
}

/** The seven points around the mask where the page's colour is sampled, in the mask's coordinates. */
export function backgroundSamplePoints(mask: Rect): Point[] {
	const [x0, y0, x1, y1] = mask;
	const mx = (x0 + x1) / 2;
	const my = (y0 + y1) / 2;
	return [
		{ x: x0 - 3, y: my },
		{ x: x1 + 3, y: my },
		{ x: mx, y: y1 + 2 },
		{ x: mx, y: y0 - 2 },
		{ x: x0 - 3, y: y1 + 2 },
		{ x: x1 + 3, y: y0 - 2 },
		{ x: x0 + 2, y: y1 + 2 }
	];
}

/** The colour seen most often (the first seen on a tie), white with none. Fully transparent samples do not count. */
export function mostSeenColour(samples: readonly ([number, number, number, number] | null)[]): string {
	const counts = new Map<string, number>();
	for (const s of samples) {
		if (!s || s[3] === 0) continue;
		const key = `rgb(${s[0]}, ${s[1]}, ${s[2]})`;
		counts.set(key, (counts.get(key) ?? 0) + 1);
	}
	let best: string | null = null;
	for (const [key, n] of counts) if (best === null || n > (counts.get(best) ?? 0)) best = key;
	return best ?? 'rgb(255, 255, 255)';
}
