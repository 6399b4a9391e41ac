// The pure side of signatures: drawings normalised and fitted, pictures turned into ink on a clear
// background, the panel's previews, the store's records and the texts of the badge and its alert.
import type { Rect, SignatureInfo } from '$lib/backend/types';
import { readPdfDate } from '$lib/annotate/logic';

export type StrokePoint = [number, number];

interface SavedBase {
	id: string;
	name: string;
	createdAt: string;
	aspect: number;
}
export interface DrawnSignature extends SavedBase {
	kind: 'drawn';
	/** Points from 0 to 1, y growing downwards. */
	strokes: StrokePoint[][];
}
export interface TypedSignature extends SavedBase {
	kind: 'typed';
	/** The outline in unit height, as outline_typed_signature_cmd answers it. */
	path: string;
	text: string;
	font: string;
}
export interface ImageSignature extends SavedBase {
	kind: 'image';
	dataUrl: string;
	width: number;
	height: number;
}
export type SavedSignature = DrawnSignature | TypedSignature | ImageSignature;
/** A signature as the dialog makes it, before the store names and dates it. */
export type NewSignature =
	Omit<DrawnSignature, 'id' | 'createdAt'> | Omit<TypedSignature, 'id' | 'createdAt'> | Omit<ImageSignature, 'id' | 'createdAt'>;

export interface HandwritingFont {
	id: string;
	label: string;
	file: string;
}
export const HANDWRITING_FONTS: readonly HandwritingFont[] = [
	{ id: 'dancing-script', label: 'Dancing Script', file: 'DancingScript-Regular.ttf' },
	{ id: 'great-vibes', label: 'Great Vibes', file: 'GreatVibes-Regular.ttf' },
	{ id: 'caveat', label: 'Caveat', file: 'Caveat-Regular.ttf' }
];
export const fontUrl = (font: HandwritingFont) => `/fonts/signature/${font.file}`;
export const fontFamily = (font: HandwritingFont) => `VellumCraft Signature ${font.id}`;

/** The pad's positions (CSS pixels from its top left) in the unit box of their own extent. */
export function normaliseDrawing(strokes: readonly (readonly StrokePoint[])[]): { strokes: StrokePoint[][]; aspect: number } {
	const all = strokes.flat();
	const minX = Math.min(...all.map((p) => p[0]));
	const maxX = Math.max(...all.map((p) => p[0]));
	const minY = Math.min(...all.map((p) => p[1]));
	const maxY = Math.max(...all.map((p) => p[1]));
	const w = Math.max(maxX - minX, 1);
	const h = Math.max(maxY - minY, 1);
	return { strokes: strokes.map((s) => s.map(([x, y]) => [(x - minX) / w, (y - minY) / h] as StrokePoint)), aspect: w / h };
}

/** The box of the given aspect inside a rect [x0, y0, x1, y1], centred. */
export function fitBox(rect: Rect, aspect: number): { x: number; y: number; width: number; height: number } {
	const W = rect[2] - rect[0];
	const H = rect[3] - rect[1];
	const width = aspect > W / H ? W : H * aspect;
	const height = aspect > W / H ? W / aspect : H;
	return { x: rect[0] + (W - width) / 2, y: rect[1] + (H - height) / 2, width, height };
}

/**
 * A drawing placed in a page box (points, y up): its strokes, and their box widened by 2 points.
 * The drawing is fitted as the page is shown; `toPage` takes each point on to where it is stored.
 */
export function drawnInk(
	sig: Pick<DrawnSignature, 'strokes' | 'aspect'>,
	rect: Rect,
	toPage: (p: { x: number; y: number }) => { x: number; y: number } = (p) => p
): { strokes: StrokePoint[][]; rect: Rect } {
	const box = fitBox(rect, sig.aspect);
	const strokes = sig.strokes.map((s) =>
		s.map(([u, v]) => {
			const p = toPage({ x: box.x + u * box.width, y: box.y + (1 - v) * box.height });
			return [p.x, p.y] as StrokePoint;
		})
	);
	const all = strokes.flat();
	const xs = all.map((p) => p[0]);
	const ys = all.map((p) => p[1]);
	return { strokes, rect: [Math.min(...xs) - 2, Math.min(...ys) - 2, Math.max(...xs) + 2, Math.max(...ys) + 2] };
}

// Pictures.

export const MAX_PICTURE_SIDE = 1200;

export function pictureScale(width: number, height: number): { width: number; height: number } {
	const s = Math.min(1, MAX_PICTURE_SIDE / Math.max(width, height));
	return { width: Math.max(1, Math.round(width * s)), height: Math.max(1, Math.round(height * s)) };
}

export const luma = (r: number, g: number, b: number) => 0.299 * r + 0.587 * g + 0.114 * b;

/** A pixel is ink when it is seen (alpha above 16) and darker than the threshold. */
export const isInk = (r: number, g: number, b: number, a: number, threshold: number) => a > 16 && luma(r, g, b) < threshold;

/** The alpha a pixel keeps once the white background is removed. */
export function keptAlpha(r: number, g: number, b: number, a: number, threshold: number): number {
	const l = luma(r, g, b);
	if (l >= threshold) return 0;
	if (l > threshold - 40) return Math.round((a * (threshold - l)) / 40);
	return a;
}

export interface Crop {
	x: number;
	y: number;
	width: number;
	height: number;
}

/**
 * The signature in RGBA pixels: the box of its ink widened by a margin (at least 2 pixels, 2 % of
 * its longer side), with the background made clear when asked; null without any ink.
 */
export function processPicture(
	rgba: Uint8ClampedArray,
	width: number,
	height: number,
	threshold: number,
	removeBackground: boolean
): { crop: Crop; pixels: Uint8ClampedArray } | null {
	let minX = Infinity,
		minY = Infinity,
		maxX = -Infinity,
		maxY = -Infinity;
	for (let y = 0; y < height; y++) {
		for (let x = 0; x < width; x++) {
			const i = 4 * (y * width + x);
			if (!isInk(rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3], threshold)) continue;
			minX = Math.min(minX, x);
			maxX = Math.max(maxX, x);
			minY = Math.min(minY, y);
			maxY = Math.max(maxY, y);
		}
	}
	if (minX === Infinity) return null;
	const m = Math.max(2, Math.round(Math.max(maxX - minX, maxY - minY) * 0.02));
	const x0 = Math.max(0, minX - m),
		y0 = Math.max(0, minY - m);
	const x1 = Math.min(width - 1, maxX + m),
		y1 = Math.min(height - 1, maxY + m);
	const crop = { x: x0, y: y0, width: x1 - x0 + 1, height: y1 - y0 + 1 };
	const pixels = new Uint8ClampedArray(crop.width * crop.height * 4);
	for (let y = 0; y < crop.height; y++) {
		for (let x = 0; x < crop.width; x++) {
			const from = 4 * ((y + y0) * width + x + x0);
			const to = 4 * (y * crop.width + x);
			const [r, g, b, a] = [rgba[from], rgba[from + 1], rgba[from + 2], rgba[from + 3]];
			pixels.set([r, g, b, removeBackground ? keptAlpha(r, g, b, a, threshold) : a], to);
		}
	}
	return { crop, pixels };
}

// Previews.

/** A drawn signature's strokes as path data in a 100 wide view box. */
export function drawnPreview(strokes: readonly StrokePoint[][], aspect: number): { d: string; viewBox: string } {
	const d = strokes
		.map((s) => s.map(([u, v], i) => `${i === 0 ? 'M' : 'L'}${(u * 100).toFixed(1)},${((v * 100) / aspect).toFixed(1)}`).join(' '))
		.join(' ');
	return { d, viewBox: `0 0 100 ${(100 / aspect).toFixed(1)}` };
}

export const typedViewBox = (aspect: number) => `0 0 ${aspect.toFixed(4)} 1`;

// The store's records.

export function newSignatureId(now: number, random: () => number = Math.random): string {
	let suffix = '';
	for (let i = 0; i < 6; i++) suffix += Math.floor(random() * 36).toString(36);
	return `${now}-${suffix}`;
}

/** The trimmed name, or "Signature {n}" for an empty one (n: the count saved so far + 1). */
export const signatureName = (name: string, saved: number) => name.trim() || `Signature ${saved + 1}`;

// The document's own signature dictionaries.

export function badgeText(count: number): string {
	return `${count} ${count === 1 ? 'signature' : 'signatures'}`;
}

export const BADGE_TOOLTIP = 'Signature info is structural only — not cryptographically verified';

/** A signing time as a date of the interface's language; a text that is no date as it stands. */
export function signingTimeText(text: string, language: string): string {
	const date = readPdfDate(text) ?? (/^\d{4}-\d{2}-\d{2}T/.test(text) ? new Date(text) : null);
	if (!date || Number.isNaN(date.getTime())) return text;
	try {
		return new Intl.DateTimeFormat(language, { dateStyle: 'long', timeStyle: 'short' }).format(date);
	} catch {
		return date.toLocaleString();
	}
}

export function signaturesAlert(list: readonly SignatureInfo[], dateText: (text: string) => string = (text) => text): string {
	const stated = (v: string | null) => v ?? '(not stated)';
	const lines = [
		'NOT CRYPTOGRAPHICALLY VERIFIED — this only shows what the document itself claims.',
		'VellumCraft does not yet check the signature is genuine, untampered, or trusted.'
	];
	list.forEach((s, i) => {
		lines.push(
			`Signature ${i + 1}`,
			`  Signer: ${stated(s.name)}`,
			`  Reason: ${stated(s.reason)}`,
			`  Signed: ${s.signingTime === null ? stated(null) : dateText(s.signingTime)}`,
			`  Format: ${s.subFilter ?? '(unknown)'}`,
			`  Byte range looks structurally sound: ${s.byteRangeIsStructurallySound ? 'yes' : 'no'}`
		);
	});
	return lines.join('\n');
}

/** A file name without its last extension ("scan.v2.png" → "scan.v2"). */
export function withoutExtension(fileName: string): string {
	const dot = fileName.lastIndexOf('.');
	return dot > 0 ? fileName.slice(0, dot) : fileName;
}
