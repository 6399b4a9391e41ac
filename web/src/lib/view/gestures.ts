// What a finished pointer gesture on a page asks for, given the tool. Pure, so the thresholds
// can be checked without a browser. Points and rectangles are on the page as shown (see
// geometry.ts); the code that sends one to the back end or compares it with user-space boxes
// converts it there.
import type { Rect } from '$lib/backend/types';
import { normaliseRect, type Point } from './geometry';

export const TAP_SLOP_PX = 10;
export const TAP_TOOLS = new Set(['select', 'erase', 'note', 'editText']);
export const BOX_TOOLS = new Set(['redact', 'addTextField', 'addCheckbox', 'signature', 'crop', 'rectangle', 'ellipse']);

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
	if (g.down) {
		const moved = Math.hypot(g.upScreen.x - g.down.screen.x, g.upScreen.y - g.down.screen.y);
		if (moved <= TAP_SLOP_PX) return { kind: 'tap', point: g.down.page };
		if (g.tool === 'select' && g.start && g.end) return { kind: 'selectText', rect: normaliseRect(g.start, g.end) };
		return { kind: 'none' };
	}
	if (g.tool === 'ink') {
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
	if (!g.start || !g.end) return { kind: 'none' };
	if (g.tool === 'moveText' || g.tool === 'moveImage') {
		const dx = g.end.x - g.start.x;
		const dy = g.end.y - g.start.y;
		return Math.hypot(dx, dy) > 1 ? { kind: 'move', x: g.start.x, y: g.start.y, dx, dy } : { kind: 'none' };
	}
	const r = normaliseRect(g.start, g.end);
	const w = r[2] - r[0];
	const h = r[3] - r[1];
	const moved = Math.hypot(w, h) > 3;
	const big = w > 2 && h > 2;
	if (g.tool === 'signature' && !big && !moved) return { kind: 'placeSignature', rect: signatureBox(g.start, g.page) };
	if ((g.tool === 'addTextField' || g.tool === 'addCheckbox') && !big && !moved) {
		if (g.fieldPicked) return { kind: 'unpickField' };
		const [fw, fh] = g.tool === 'addTextField' ? [160, 22] : [14, 14];
		return {
			kind: 'createField',
			rect: [g.start.x, g.start.y - fh, g.start.x + fw, g.start.y],
			fieldKind: g.tool === 'addTextField' ? 'text' : 'checkbox'
		};
	}
	const qualifies = BOX_TOOLS.has(g.tool) ? big : moved;
	if (!qualifies) return { kind: 'none' };
	switch (g.tool) {
		case 'redact':
			return { kind: 'redact', rect: r };
		case 'addTextField':
			return { kind: 'createField', rect: r, fieldKind: 'text' };
		case 'addCheckbox':
			return { kind: 'createField', rect: r, fieldKind: 'checkbox' };
		case 'signature':
			return { kind: 'placeSignature', rect: r };
		case 'crop':
			return { kind: 'crop', rect: r };
		case 'rectangle':
			return { kind: 'shape', rect: r, shape: 'square' };
		case 'ellipse':
			return { kind: 'shape', rect: r, shape: 'circle' };
		case 'highlight':
		case 'underline':
		case 'strikeOut':
			return { kind: 'markup', rect: r, markup: g.tool };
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
