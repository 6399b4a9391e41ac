// The pure parts of the document-wide tools: sizes, labels, colours, password strength, the
// compression sentences, and the watermark preview's tiling.
import type { CompressResult, ImageSurvey, WatermarkLocation } from './types';

/** Below 1 KiB "{n} B"; below 1 MiB the rounded KiB and " KB"; else MiB with one decimal and " MB". */
export function formatByteSize(bytes: number): string {
	if (bytes < 1024) return `${bytes} B`;
	if (bytes < 1048576) return `${Math.round(bytes / 1024)} KB`;
	return `${(bytes / 1048576).toFixed(1)} MB`;
}

/** The label of the first numbered page: prefix, the start number padded with "0" to digits, suffix. */
export function pageLabel(prefix: string, startAt: number, digits: number, suffix: string): string {
	return prefix + String(Math.max(0, Math.trunc(startAt))).padStart(Math.max(0, Math.trunc(digits)), '0') + suffix;
}

/** "#rgb" or "#rrggbb" as three fractions of 1; anything else is black. */
export function hexToRgb(text: string): [number, number, number] {
	const m = /^#?([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(text.trim());
	if (!m) return [0, 0, 0];
	const hex = m[1].length === 3 ? [...m[1]].map((c) => c + c).join('') : m[1];
	return [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255) as [number, number, number];
}

export type PasswordStrength = 'Short — easy to guess' | 'Reasonable' | 'Strong';

/** Under 8 characters short; at least 12 with three of the four classes (a–z, A–Z, 0–9, other) strong. */
export function passwordStrength(password: string): PasswordStrength {
	const length = [...password].length;
	if (length < 8) return 'Short — easy to guess';
	const classes = [/[a-z]/, /[A-Z]/, /[0-9]/, /[^a-zA-Z0-9]/].filter((re) => re.test(password)).length;
	return length >= 12 && classes >= 3 ? 'Strong' : 'Reasonable';
}

/** The line under the compression dialog's title for a survey. */
export function surveyLine(survey: ImageSurvey, t: (text: string, values?: Record<string, string | number>) => string): string {
	if (survey.images === 0) return t('No images in this document. Lossless removes edit history and unused data.');
	if (survey.adjustable === 0)
		return t('{count} image(s), none in a format that can be reduced. Lossless is all that helps here.', { count: survey.images });
	return t('{count} image(s); the sharpest is stored at {dpi} dpi for the size it is shown.', {
		count: survey.images,
		dpi: survey.maxDpi ?? 0
	});
}

/** The toast after a compressed copy was saved. */
export function compressToast(result: CompressResult, t: (text: string, values?: Record<string, string | number>) => string): string {
	const sizes = { before: formatByteSize(result.beforeBytes), after: formatByteSize(result.afterBytes) };
	// A copy that is no smaller is not called a compression.
	let text =
		result.afterBytes < result.beforeBytes
			? t('Compressed copy saved: {before} → {after}', sizes)
			: t('Copy saved, but it is not smaller: {before} → {after}', sizes);
	const pct = result.beforeBytes === 0 ? 0 : Math.round((1 - result.afterBytes / result.beforeBytes) * 100);
	if (pct > 0) text += t(' ({pct}% smaller)', { pct });
	if (result.imagesReduced > 0 && result.reducedToDpi !== null) {
		text += '. ' + t('{count} image(s) reduced to {dpi} dpi.', { count: result.imagesReduced, dpi: result.reducedToDpi });
	} else if (result.imagesReencoded > 0) {
		text += '. ' + t('{count} image(s) re-encoded as JPEG at their existing resolution.', { count: result.imagesReencoded });
	} else if (result.preset !== 'lossless') {
		text += '. ' + t('No images needed reducing.');
	}
	return text;
}

/** The size a logo is sent at: scaled by min(1, 512 / its larger side), at least 1 × 1. */
export function logoSize(width: number, height: number): { width: number; height: number } {
	const scale = Math.min(1, 512 / Math.max(width, height));
	return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

export interface PreviewCell {
	cx: number;
	cy: number;
	width: number;
	height: number;
}

/**
 * The cells of the watermark preview on a canvas of width × height, the canvas's half width
 * standing for the page width, y measured down.
 */
export function previewCells(width: number, height: number, location: WatermarkLocation, density: number): PreviewCell[] {
	const cw = Math.max(40, Math.round(0.16 * (width / 2)));
	const ch = Math.max(24, Math.round(0.5 * cw));
	const d = Math.min(3, Math.max(0.15, density));
	const gapX = (0.5 * cw) / d;
	const gapY = (0.5 * ch) / d;
	const pitchX = cw + gapX;
	const pitchY = ch + gapY;
	const strip = location === 'top-bottom' ? Math.min(ch, Math.floor(height / 2)) : Math.min(ch, height);
	const bands: { x: number; y: number; w: number; h: number }[] =
		location === 'full'
			? [{ x: 0, y: 0, w: width, h: height }]
			: location === 'top'
				? [{ x: 0, y: 0, w: width, h: strip }]
				: location === 'bottom'
					? [{ x: 0, y: height - strip, w: width, h: strip }]
					: [
							{ x: 0, y: 0, w: width, h: strip },
							{ x: 0, y: height - strip, w: width, h: strip }
						];
	const cells: PreviewCell[] = [];
	for (const band of bands) {
		const columns = Math.max(1, Math.ceil(band.w / pitchX));
		const rows = Math.max(1, Math.ceil(band.h / pitchY));
		for (let r = 0; r < rows; r++)
			for (let c = 0; c < columns; c++)
				cells.push({
					cx: band.x + gapX / 2 + c * pitchX + cw / 2,
					cy: band.y + gapY / 2 + r * pitchY + ch / 2,
					width: cw,
					height: ch
				});
	}
	return cells;
}

/** The preview's text size for a cell: as the stamp sizes it, in canvas pixels. */
export function previewTextSize(cell: PreviewCell, characters: number, textScale: number, withLogo: boolean): number {
	const rest = withLogo ? cell.height * 0.4 : cell.height;
	return Math.max(10, Math.min(0.7 * rest, (cell.width / Math.max(1, characters)) * 1.7)) * textScale;
}
