// What a finished pointer gesture on a page asks for, given the tool's row (its gesture kind,
// ../catalogue/tables.ts). Pure, so the thresholds can be checked without a browser. Points and rectangles are on the page as shown (see
// geometry.ts); the code that sends one to the back end or compares it with user-space boxes
// converts it there.
import type { Rect } from '$lib/backend/types';
import { pageTool, type BoxMake } from '$lib/catalogue/tables';
import { normaliseRect, type Point } from './geometry';

export const TAP_SLOP_PX = 10;

export type GestureResult =
	| { kind: 'none' }
	| { kind: 'tap'; point: Point }
	| { kind: 'selectText'; rect: Rect }
	| { kind: 'ink'; rect: Rect; points: [number, number][] }
	| { kind: 'move'; x: number; y: number; dx: number; dy: number }
	| { kind: 'redact'; rect: Rect }
	| { kind: 'createField'; rect: Rect; fieldKind: 'text' | 'checkbox' }
	| { kind: 'unpickField' }
	| { kind: 'placeSignature'; rect: Rect }
	| { kind: 'crop'; rect: Rect }
	| { kind: 'shape'; rect: Rect; shape: 'square' | 'circle' }
	| { kind: 'markup'; rect: Rect; markup: 'highlight' | 'underline' | 'strikeOut' };

/** The page as shown: its displayed size in points. */
export interface DisplayedPage {
	width: number;
	height: number;
}

export interface GestureEnd {
	tool: string;
	page: DisplayedPage;
	/** Pointer-down point for tap tools, when one was remembered. */
	down?: { page: Point; screen: { x: number; y: number }; touch: boolean };
	upScreen: { x: number; y: number };
	start?: Point;
	end?: Point;
	inkPoints?: Point[];
	fieldPicked?: boolean;
}

export function gestureResult(g: GestureEnd): GestureResult {
	const gesture = pageTool(g.tool)?.gesture;
	if (g.down) {
		const moved = Math.hypot(g.upScreen.x - g.down.screen.x, g.upScreen.y - g.down.screen.y);
		if (moved <= TAP_SLOP_PX) return { kind: 'tap', point: g.down.page };
		if (gesture?.kind === 'select' && g.start && g.end) return { kind: 'selectText', rect: normaliseRect(g.start, g.end) };
		return { kind: 'none' };
	}
	if (gesture?.kind === 'ink') {
		const pts = g.inkPoints ?? [];
		if (pts.length <= 1) return { kind: 'none' };
		const xs = pts.map((p) => p.x);
		const ys = pts.map((p) => p.y);
		return {
			kind: 'ink',
			rect: [Math.min(...xs) - 2, Math.min(...ys) - 2, Math.max(...xs) + 2, Math.max(...ys) + 2],
			points: pts.map((p) => [p.x, p.y])
		};
	}
	if (!gesture || !g.start || !g.end) return { kind: 'none' };
	if (gesture.kind === 'move') {
		const dx = g.end.x - g.start.x;
		const dy = g.end.y - g.start.y;
		return Math.hypot(dx, dy) > 1 ? { kind: 'move', x: g.start.x, y: g.start.y, dx, dy } : { kind: 'none' };
	}
	const r = normaliseRect(g.start, g.end);
	const w = r[2] - r[0];
	const h = r[3] - r[1];
	const moved = Math.hypot(w, h) > 3;
	const big = w > 2 && h > 2;
	switch (gesture.kind) {
		case 'box':
			if (!big && !moved) return clickResult(gesture.makes, g.start, g);
			return big ? boxResult(gesture.makes, r) : { kind: 'none' };
		case 'markup':
			return moved ? { kind: 'markup', rect: r, markup: gesture.markup } : { kind: 'none' };
		default:
			return { kind: 'none' };
	}
}

function boxResult(make: BoxMake, rect: Rect): GestureResult {
	switch (make.kind) {
		case 'createField':
			return { kind: 'createField', rect, fieldKind: make.fieldKind };
		case 'shape':
			return { kind: 'shape', rect, shape: make.shape };
		default:
			return { kind: make.kind, rect };
	}
}

// A click where the tool makes a box: a signature or a field of the usual size, else nothing.
function clickResult(make: BoxMake, at: Point, g: GestureEnd): GestureResult {
	switch (make.kind) {
		case 'placeSignature':
			return { kind: 'placeSignature', rect: signatureBox(at, g.page) };
		case 'createField': {
			if (g.fieldPicked) return { kind: 'unpickField' };
			const [fw, fh] = make.clickSize;
			return { kind: 'createField', rect: [at.x, at.y - fh, at.x + fw, at.y], fieldKind: make.fieldKind };
		}
		default:
			return { kind: 'none' };
	}
}

/** A 180 by 60 point box (at most the page) centred on the point and kept inside the page. */
export function signatureBox(at: Point, page: DisplayedPage): Rect {
	const w = Math.min(180, page.width);
	const h = Math.min(60, page.height);
	const x0 = Math.min(Math.max(at.x - w / 2, 0), page.width - w);
	const y0 = Math.min(Math.max(at.y - h / 2, 0), page.height - h);
	return [x0, y0, x0 + w, y0 + h];
}
