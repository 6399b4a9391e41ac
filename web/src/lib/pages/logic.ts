// Selection, drag-reorder and input parsing of the pages panel and the split dialog.
import type { Rect, SplitMode } from '$lib/backend/types';

export interface Selection {
	selected: number[];
	anchor: number | null;
}

// A row of the pages panel: a thumbnail 64 px wide beside the caption and two rows of buttons
// (18 px + 4 px + 2 × 26 px + 2 px), inside 8 px of padding and a 1 px border above and below.
const THUMB_WIDTH_PX = 64;
const ROW_SIDE_PX = 76;
const ROW_FRAME_PX = 18;

/** The height of a row in CSS pixels, the same whether its content is mounted or not. */
export function rowHeight(size: { width: number; height: number }): number {
	const thumb = (THUMB_WIDTH_PX * Math.max(size.height, 1)) / Math.max(size.width, 1);
	return Math.ceil(Math.max(thumb, ROW_SIDE_PX)) + ROW_FRAME_PX;
}

/** A click on a row's thumbnail. */
export function clickRow(sel: Selection, row: number, mods: { shift: boolean; toggle: boolean }): Selection {
	if (mods.shift && sel.anchor !== null) {
		const lo = Math.min(sel.anchor, row);
		const hi = Math.max(sel.anchor, row);
		const range = Array.from({ length: hi - lo + 1 }, (_, i) => lo + i);
		const set = new Set(mods.toggle ? [...sel.selected, ...range] : range);
		return { selected: [...set].sort((a, b) => a - b), anchor: sel.anchor };
	}
	if (mods.toggle) return toggleRow(sel, row);
	return { selected: [row], anchor: row };
}

export function toggleRow(sel: Selection, row: number): Selection {
	const set = new Set(sel.selected);
	if (set.has(row)) set.delete(row);
	else set.add(row);
	return { selected: [...set].sort((a, b) => a - b), anchor: row };
}

/** The pages a drag that starts on `row` carries. */
export function draggedPages(selected: readonly number[], row: number): number[] {
	return selected.includes(row) ? [...selected].sort((a, b) => a - b) : [row];
}

export function dragText(pages: readonly number[]): string {
	return pages.map((p) => p + 1).join(',');
}

/** Drop index over a row: above it in the upper half, below it otherwise. */
export function dropIndex(row: number, offsetY: number, rowHeight: number): number {
	return offsetY < rowHeight / 2 ? row : row + 1;
}

/**
 * The new order after dropping `dragged` at insertion position `drop` (0..count), and the
 * indices the moved pages end up at. Null when nothing would change.
 */
export function reorderAfterDrop(
	pageCount: number,
	dragged: readonly number[],
	drop: number
): { newOrder: number[]; moved: number[] } | null {
	const draggedSet = new Set(dragged);
	const rest: number[] = [];
	for (let i = 0; i < pageCount; i++) if (!draggedSet.has(i)) rest.push(i);
	const k = rest.filter((p) => p < drop).length;
	const newOrder = [...rest.slice(0, k), ...dragged, ...rest.slice(k)];
	if (newOrder.every((p, i) => p === i)) return null;
	return { newOrder, moved: dragged.map((_, i) => k + i) };
}

/** Crop text "left,bottom,right,top": four numbers (an empty part reads as 0), or null. */
export function parseCropText(text: string): Rect | null {
	const parts = text.split(',').map((p) => p.trim());
	if (parts.length !== 4) return null;
	const nums = parts.map((p) => (p === '' ? 0 : Number(p)));
	if (nums.some((n) => !Number.isFinite(n))) return null;
	return nums as Rect;
}

/** `perFile` is what the number field holds: bound to it, that is a number, or null when empty. */
export function splitModeFrom(
	kind: SplitMode['kind'],
	perFile: string | number | null,
	ranges: string,
	selected: readonly number[]
): SplitMode {
	if (kind === 'everyN') {
		const text = perFile === null ? '' : String(perFile);
		const n = Number(text);
		return { kind: 'everyN', n: Number.isNaN(n) || text.trim() === '' ? 0 : Math.max(0, Math.floor(n)) };
	}
	if (kind === 'ranges') return { kind: 'ranges', spec: ranges };
	return { kind: 'atPages', starts: [...selected] };
}

export function initialSplitKind(selected: readonly number[]): SplitMode['kind'] {
	return selected.some((p) => p > 0) ? 'atPages' : 'everyN';
}

/** "2–4" for a consecutive run, else the pages joined by ", " (1-based). */
export function partPages(part: readonly number[]): string {
	if (part.length > 1 && part.every((p, i) => i === 0 || p === part[i - 1] + 1)) {
		return `${part[0] + 1}–${part[part.length - 1] + 1}`;
	}
	return part.map((p) => p + 1).join(', ');
}
