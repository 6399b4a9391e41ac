// The languages the web view's OCR offers, the remembered choice, and the width pages are
// rendered at for recognition. Plain values: the engine itself is in ./recognise.ts, loaded
// on first use.

/** A Tesseract language string: codes joined with "+". */
export interface OcrLanguage {
	value: string;
	label: string;
}

export const DEFAULT_OCR_LANG = 'eng';
export const OCR_LANG_KEY = 'vellumcraft.ocr.lang';

// Shown as written (no translation): each language names itself.
export const OCR_LANGUAGES: readonly OcrLanguage[] = [
	{ value: 'eng', label: 'English' },
	{ value: 'chi_sim+eng', label: '中文 (简体) — Chinese, Simplified' },
	{ value: 'chi_tra+eng', label: '中文 (繁體) — Chinese, Traditional' },
	{ value: 'jpn+eng', label: '日本語 — Japanese' },
	{ value: 'kor+eng', label: '한국어 — Korean' },
	{ value: 'fra', label: 'Français — French' },
	{ value: 'deu', label: 'Deutsch — German' },
	{ value: 'spa', label: 'Español — Spanish' },
	{ value: 'por', label: 'Português — Portuguese' },
	{ value: 'ita', label: 'Italiano — Italian' },
	{ value: 'rus', label: 'Русский — Russian' },
	{ value: 'ara', label: 'العربية — Arabic' }
];

/** The stored choice when it is one of the offered languages, else English. */
export function storedOcrLanguage(storage: Pick<Storage, 'getItem'> | undefined): string {
	try {
		const value = storage?.getItem(OCR_LANG_KEY);
		return OCR_LANGUAGES.some((l) => l.value === value) ? (value as string) : DEFAULT_OCR_LANG;
	} catch {
		return DEFAULT_OCR_LANG;
	}
}

/** Dots per inch a page is recognised at: what the back end's Tesseract gets, and enough for it. */
export const OCR_DPI = 200;

/**
 * The pixel width a page is recognised at: 200 dots per inch, at least 1 and at most 4000. More
 * pixels than that only cost time: Tesseract reads body text at 200 dpi as well as at 300.
 */
export function ocrRenderWidth(widthPt: number): number {
	const width = Math.round((widthPt / 72) * OCR_DPI);
	return Math.min(4000, Math.max(1, Number.isFinite(width) ? width : 1700));
}
