// The pure side of the annotation tools: what a finished gesture asks the back end for, the
// text boxes of a markup drag, the annotation under a click, the modification date, links and
// the texts the tools show. Everything here can be checked without a browser.
import type { AnnotationInput, Colour, LinkTarget, PageAnnotation, Rect } from '$lib/backend/types';
import type { GestureResult } from '$lib/view/gestures';
import { toUser, userRect, type PageFrame } from '$lib/view/geometry';
import { translate as t } from '$lib/i18n';

/**
 * An annotation about to be added, before the document and the date are filled in. The view
 * makes drafts on the page as shown; toUserSpace turns one into the page's user space, where
 * the back end places annotations.
 */
export interface AnnotationDraft {
	rect: Rect;
	color: Colour;
	opacity: number;
	annotation: AnnotationInput;
}

export const HIGHLIGHT_OPACITY = 0.4;
export const SHAPE_LINE_WIDTH = 2;
export const NOTE_FONT_SIZE = 12;
/** The box a note is asked for below and right of the click; the back end fits it to the text. */
export const NOTE_BOX = { width: 220, height: 60 };
/** A click selects an annotation whose rect, grown by this much on every side, holds the point. */
export const HIT_SLOP_PT = 2;

/** The draft a drag or a stroke asks for; null for gestures that add nothing. */
export function draftFor(result: GestureResult, color: Colour): AnnotationDraft | null {
	switch (result.kind) {
		case 'ink':
			return { rect: result.rect, color, opacity: 1, annotation: { kind: 'ink', strokes: [result.points] } };
		case 'shape':
			return { rect: result.rect, color, opacity: 1, annotation: { kind: result.shape, lineWidth: SHAPE_LINE_WIDTH } };
		case 'markup':
			return {
				rect: result.rect,
				color,
				opacity: result.markup === 'highlight' ? HIGHLIGHT_OPACITY : 1,
				annotation: { kind: result.markup, quads: [result.rect] }
			};
		default:
			return null;
	}
}

/** A note at a click: the trimmed text, null for a blank answer. */
export function noteDraft(x: number, y: number, text: string | null, color: Colour): AnnotationDraft | null {
	const trimmed = text?.trim() ?? '';
	if (trimmed === '') return null;
	return {
		rect: [x, y - NOTE_BOX.height, x + NOTE_BOX.width, y],
		color,
		opacity: 1,
		annotation: { kind: 'freeText', text: trimmed, fontSize: NOTE_FONT_SIZE }
	};
}

/** A draft made on the page as shown, in the page's user space. */
export function toUserSpace(frame: PageFrame, draft: AnnotationDraft): AnnotationDraft {
	const a = draft.annotation;
	const rect = userRect(frame, draft.rect);
	switch (a.kind) {
		case 'highlight':
		case 'underline':
		case 'strikeOut':
			return { ...draft, rect, annotation: { kind: a.kind, quads: a.quads.map((q) => userRect(frame, q)) } };
		case 'ink':
			return {
				...draft,
				rect,
				annotation: {
					kind: 'ink',
					strokes: a.strokes.map((stroke) =>
						stroke.map(([x, y]) => {
							const p = toUser(frame, { x, y });
							return [p.x, p.y] as [number, number];
						})
					)
				}
			};
		case 'freeText': {
			// The back end fits a note to its text from the rect's upper left corner in user
			// space, where its text runs: that corner goes where the user clicked (the draft's
			// upper left as shown), or on a turned page the note would shrink towards a far corner.
			const at = toUser(frame, { x: draft.rect[0], y: draft.rect[3] });
			const w = draft.rect[2] - draft.rect[0];
			const h = draft.rect[3] - draft.rect[1];
			return { ...draft, rect: [at.x, at.y - h, at.x + w, at.y] };
		}
		default:
			return { ...draft, rect };
	}
}

export function isTextMarkup(draft: AnnotationDraft): boolean {
	const kind = draft.annotation.kind;
	return kind === 'highlight' || kind === 'underline' || kind === 'strikeOut';
}

/** The smallest rect holding every quad. */
export function boundingRect(quads: readonly Rect[]): Rect {
	return [
		Math.min(...quads.map((q) => q[0])),
		Math.min(...quads.map((q) => q[1])),
		Math.max(...quads.map((q) => q[2])),
		Math.max(...quads.map((q) => q[3]))
	];
}

/** A markup draft narrowed to the lines of text under it. */
export function withQuads(draft: AnnotationDraft, quads: Rect[]): AnnotationDraft {
	const kind = draft.annotation.kind as 'highlight' | 'underline' | 'strikeOut';
	return { ...draft, rect: boundingRect(quads), annotation: { kind, quads } };
}

/** The topmost annotation of the page under the point: the last of the list, as drawn last. */
export function topmostHit(list: readonly PageAnnotation[], pageIndex: number, x: number, y: number): PageAnnotation | null {
	for (let i = list.length - 1; i >= 0; i--) {
		const a = list[i];
		const [x0, y0, x1, y1] = a.rect;
		if (a.pageIndex === pageIndex && x >= x0 - HIT_SLOP_PT && x <= x1 + HIT_SLOP_PT && y >= y0 - HIT_SLOP_PT && y <= y1 + HIT_SLOP_PT) {
			return a;
		}
	}
	return null;
}

const pad = (n: number) => String(Math.trunc(n)).padStart(2, '0');

/** The parts of a date pdfDate reads: its local time and the local offset. */
export type LocalTime = Pick<Date, 'getFullYear' | 'getMonth' | 'getDate' | 'getHours' | 'getMinutes' | 'getSeconds' | 'getTimezoneOffset'>;

/** The local time as a PDF date: D:YYYYMMDDHHmmSS+HH'mm' ("+" at UTC and east of it). */
export function pdfDate(d: LocalTime): string {
	// getTimezoneOffset is minutes west of UTC.
	const east = -d.getTimezoneOffset();
	const sign = east >= 0 ? '+' : '-';
	const off = Math.abs(east);
	return (
		`D:${String(d.getFullYear()).padStart(4, '0')}${pad(d.getMonth() + 1)}${pad(d.getDate())}` +
		`${pad(d.getHours())}${pad(d.getMinutes())}${pad(d.getSeconds())}${sign}${pad(off / 60)}'${pad(off % 60)}'`
	);
}

/**
 * The moment a PDF date names ("D:YYYYMMDDHHmmSS+HH'mm'", every part after the year optional, "Z"
 * for UTC); a date without its offset is read as local time. Null for a text that is no such date
 * or names no real day.
 */
export function readPdfDate(text: string): Date | null {
	const m = /^(?:D:)?(\d{4})(\d{2})?(\d{2})?(\d{2})?(\d{2})?(\d{2})?(?:(Z)|([+-])(\d{2})'?(?:(\d{2})'?)?)?\s*$/.exec(text.trim());
	if (!m) return null;
	const [year, month = 1, day = 1, hour = 0, minute = 0, second = 0] = m.slice(1, 7).map((v) => (v === undefined ? undefined : Number(v)));
	if (month! < 1 || month! > 12 || hour! > 23 || minute! > 59 || second! > 59) return null;
	// A day the month does not have (the 31st of April) is no date.
	if (day! < 1 || new Date(Date.UTC(year!, month! - 1, day)).getUTCDate() !== day) return null;
	let date: Date;
	if (m[7] || m[8]) {
		const offset = m[8] ? (m[8] === '-' ? -1 : 1) * (Number(m[9]) * 60 + Number(m[10] ?? 0)) : 0;
		date = new Date(Date.UTC(year!, month! - 1, day, hour, minute, second) - offset * 60_000);
	} else {
		date = new Date(year!, month! - 1, day, hour, minute, second);
	}
	return Number.isNaN(date.getTime()) ? null : date;
}

/** What select does with the annotation it hits. */
export type SelectAction = 'follow' | 'forms' | 'nothing' | 'confirmDelete' | 'showText';

/** Reading never deletes: there a mark's click shows its text; deleting is Annotate's. */
export function selectAction(subtype: string, reading = false): SelectAction {
	if (subtype === 'Link') return 'follow';
	if (subtype === 'Widget') return 'forms';
	if (subtype === 'Popup') return 'nothing';
	return reading ? 'showText' : 'confirmDelete';
}

export function deleteQuestion(subtype: string): string {
	return t('Delete this {subtype} annotation? You can undo this with ⌘Z.', { subtype: subtype.toLowerCase() });
}

// Links.

export interface PageLink {
	pageIndex: number;
	rect: Rect;
	label: string;
	link: LinkTarget;
}

export function linkLabel(link: LinkTarget): string {
	return link.kind === 'uri' ? link.uri : t('Go to page {page}', { page: link.pageIndex + 1 });
}

/** The page's links, from the annotation list. */
export function linksOf(list: readonly PageAnnotation[]): PageLink[] {
	const out: PageLink[] = [];
	for (const a of list) {
		if (a.link) out.push({ pageIndex: a.pageIndex, rect: a.rect, label: linkLabel(a.link), link: a.link });
	}
	return out;
}

/** The first link of the page whose rect (edges included) holds the point. */
export function linkAt(links: readonly PageLink[], pageIndex: number, x: number, y: number): PageLink | null {
	return links.find((l) => l.pageIndex === pageIndex && x >= l.rect[0] && x <= l.rect[2] && y >= l.rect[1] && y <= l.rect[3]) ?? null;
}

const OPENABLE_SCHEMES = new Set(['http:', 'https:', 'mailto:']);

export type LinkStep = { kind: 'goTo'; page: number } | { kind: 'ask'; url: string } | { kind: 'refuse'; url: string } | { kind: 'none' };

/** What following a link does: go to its page, ask to open a web or mail address, or refuse. */
export function linkStep(link: LinkTarget, pageCount: number): LinkStep {
	if (link.kind === 'page') return link.pageIndex < pageCount ? { kind: 'goTo', page: link.pageIndex } : { kind: 'none' };
	let url: URL;
	try {
		url = new URL(link.uri);
	} catch {
		return { kind: 'refuse', url: link.uri };
	}
	return OPENABLE_SCHEMES.has(url.protocol) ? { kind: 'ask', url: url.href } : { kind: 'refuse', url: link.uri };
}

// Document-wide markup: the texts are shown as written.

export function flattenQuestion(withFields: boolean): { message: string; confirmLabel: string } {
	return withFields
		? {
				confirmLabel: 'Flatten markup and fields',
				message:
					"Markup and filled-in form values become part of the page. Afterwards they can't be edited, moved or removed, and the form can't be filled in again.\n" +
					'This is what you want before sending a signed or marked-up document to someone else.'
			}
		: {
				confirmLabel: 'Flatten markup',
				message:
					"Markup becomes part of the page. Afterwards it can't be edited, moved or removed.\n" +
					'This is what you want before sending a marked-up document to someone else.'
			};
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export function flattenToast(flattened: number, skipped: number): string {
	if (flattened === 0) return 'Nothing to flatten — this document has no markup with a visible appearance.';
	const left = skipped > 0 ? `, left ${skipped} interactive (links and hidden markup)` : '';
	return `Flattened ${plural(flattened, 'item')}${left}. ⌘Z undoes it.`;
}

export const REMOVE_MARKUP_QUESTION =
	'Highlights, notes, ink and stamps are deleted from every page — including pen and highlighter that was already flattened into the page by whatever app exported it, which nothing else here can reach.\n' +
	'The document underneath is left alone, and ⌘Z undoes it. This tidies a document rather than sanitising it: use Redact if the markup itself must not be recoverable.';

export function removeMarkupToast(annotations: number, layers: number): string {
	const parts: string[] = [];
	if (annotations > 0) parts.push(plural(annotations, 'annotation'));
	if (layers > 0) parts.push(plural(layers, 'flattened layer'));
	if (parts.length === 0) return 'Nothing to remove — no annotations, and no flattened pen layer this can identify.';
	return `Removed ${parts.join(' and ')}. ⌘Z undoes it.`;
}
