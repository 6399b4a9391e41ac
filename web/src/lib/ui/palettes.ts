import type { Colour } from '$lib/backend/types';
import { pageTool } from '$lib/catalogue/tables';

export interface Swatch {
	label: string;
	value: Colour;
}

export const MARKUP_PALETTE: readonly Swatch[] = [
	{ label: 'Yellow', value: [1, 0.92, 0.23] },
	{ label: 'Green', value: [0.4, 0.84, 0.45] },
	{ label: 'Blue', value: [0.36, 0.66, 1] },
	{ label: 'Pink', value: [1, 0.5, 0.65] },
	{ label: 'Orange', value: [1, 0.65, 0.2] },
	{ label: 'Red', value: [0.96, 0.26, 0.21] },
	{ label: 'Black', value: [0, 0, 0] }
];

export const INK_PALETTE: readonly Swatch[] = [
	{ label: 'Black', value: [0, 0, 0] },
	{ label: 'Blue', value: [0.08, 0.3, 0.8] },
	{ label: 'Navy', value: [0.05, 0.14, 0.42] },
	{ label: 'Red', value: [0.78, 0.1, 0.12] },
	{ label: 'Green', value: [0.05, 0.48, 0.24] }
];

export const PALETTES: Readonly<Record<'markup' | 'ink', readonly Swatch[]>> = { markup: MARKUP_PALETTE, ink: INK_PALETTE };

/** The colours of a tool: its row's palette, the markup colours for a tool without one. */
export function paletteFor(toolId: string): readonly Swatch[] {
	return PALETTES[pageTool(toolId)?.palette ?? 'markup'];
}

export function colourHex(c: Colour): string {
	return (
		'#' +
		c
			.map((v) =>
				Math.round(Math.min(1, Math.max(0, v)) * 255)
					.toString(16)
					.padStart(2, '0')
			)
			.join('')
	);
}

export function hexColour(hex: string): Colour {
	const m = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(hex);
	if (!m) return [0, 0, 0];
	return [parseInt(m[1], 16) / 255, parseInt(m[2], 16) / 255, parseInt(m[3], 16) / 255];
}

export function sameColour(a: Colour, b: Colour): boolean {
	return a.length === b.length && a.every((v, i) => v === b[i]);
}
