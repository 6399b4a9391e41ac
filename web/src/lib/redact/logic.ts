// The redaction side's texts and rules, free of state: the stored box fill, the categories,
// the page lists and the sentences the panel and its dialogs show.
import type { Colour, Rect } from '$lib/backend/types';
import { t } from '$lib/i18n';
import type {
	RedactArea,
	RedactionCandidate,
	RedactionCategory,
	RedactionScanResult,
	RemovedWhole,
	WholeRemoval
} from '$lib/backend/api.generated';

export type BoxFill = 'white' | 'black';

export const FILL_KEY = 'vellumcraft.redactFill';

/** The stored fill; anything but "black" (missing, unreadable, another value) reads as white. */
export function readFill(storage: Pick<Storage, 'getItem'> | undefined): BoxFill {
	try {
		return storage?.getItem(FILL_KEY) === 'black' ? 'black' : 'white';
	} catch {
		return 'white';
	}
}

export function fillColour(fill: BoxFill): Colour {
	return fill === 'black' ? [0, 0, 0] : [1, 1, 1];
}

export interface CategoryRow {
	id: RedactionCategory;
	label: string;
	tag: string;
}

export const CATEGORIES: readonly CategoryRow[] = [
	{ id: 'email', label: 'Email addresses', tag: 'Email' },
	{ id: 'phone', label: 'Phone numbers', tag: 'Phone' },
	{ id: 'ssn', label: 'US Social Security numbers', tag: 'SSN' },
	{ id: 'card', label: 'Payment card numbers', tag: 'Card' },
	{ id: 'iban', label: 'IBANs', tag: 'IBAN' },
	{ id: 'term', label: '', tag: 'Word' }
];

/** The categories offered as check boxes: every one but the user's words. */
export const CHECKABLE: readonly CategoryRow[] = CATEGORIES.filter((c) => c.id !== 'term');

export function tagOf(category: RedactionCategory): string {
	return CATEGORIES.find((c) => c.id === category)?.tag ?? category;
}

/** The lines of the words box, each trimmed, the empty ones dropped. */
export function termsOf(text: string): string[] {
	return text
		.split(/\r?\n/)
		.map((line) => line.trim())
		.filter((line) => line.length > 0);
}

export function canFind(categories: readonly string[], terms: readonly string[], running: boolean): boolean {
	return !running && (categories.length > 0 || terms.length > 0);
}

/** Page indices as the texts show them: sorted, 1-based, runs of consecutive pages as first–last. */
export function pageList(indices: readonly number[]): string {
	const pages = [...new Set(indices)].sort((a, b) => a - b).map((i) => i + 1);
	const runs: string[] = [];
	for (let i = 0; i < pages.length;) {
		let j = i;
		while (j + 1 < pages.length && pages[j + 1] === pages[j] + 1) j++;
		runs.push(i === j ? `${pages[i]}` : `${pages[i]}–${pages[j]}`);
		i = j + 1;
	}
	return runs.join(', ');
}

export function summaryText(scan: RedactionScanResult): string {
	const n = scan.candidates.length;
	if (n === 0) return t('No matches.');
	const pages = new Set(scan.candidates.map((c) => c.pageIndex)).size;
	if (n === 1) return t('1 match on 1 page');
	return pages === 1 ? t('{n} matches on 1 page', { n }) : t('{n} matches on {pages} pages', { n, pages });
}

/** The warning about pages without text, or null when every page has some. */
export function noTextWarning(scan: RedactionScanResult): string | null {
	const without = scan.pagesWithoutText;
	if (without.length === 0) return null;
	if (without.length >= scan.pageCount)
		return t(
			'This document has no text layer — it is images of pages, so nothing in it can be found. Run OCR first, or draw boxes with the Redact tool.'
		);
	if (without.length === 1)
		return t(
			'Page {pages} has no text layer (a scanned image), so nothing on it can be found. Run OCR first, or draw boxes with the Redact tool.',
			{
				pages: pageList(without)
			}
		);
	return t(
		'Pages {pages} have no text layer (scanned images), so nothing on them can be found. Run OCR first, or draw boxes with the Redact tool.',
		{
			pages: pageList(without)
		}
	);
}

export function truncatedText(scan: RedactionScanResult): string | null {
	return scan.truncated
		? t('Showing the first {n} matches. Turn off a category or narrow a phrase to see the rest.', { n: scan.candidates.length })
		: null;
}

// Looked up with the count as a placeholder: a text with the number already in it has no entry.
export function applyLabel(n: number): string {
	return n === 1 ? t('Redact 1 item') : t('Redact {n} items', { n });
}

export function applyTitle(n: number): string {
	return n === 1 ? t('Redact 1 item?') : t('Redact {n} items?', { n });
}

export const APPLY_MESSAGE =
	"The text is removed from the document, not covered over, and can't be recovered from the saved file. Afterwards the saved file is read back to check that none of it can still be found.";

/** What the redaction took out whole beside its areas, in a few words, by kind. */
export const REMOVED_WHOLE_WORDS: Readonly<Record<WholeRemoval, string>> = {
	image: 'an image that cannot be redacted pixel by pixel',
	text: 'text in a font whose letter widths are unknown',
	form: 'a drawing nested too deep to cut',
	softMask: 'a transparency mask',
	imageSamples: 'whole pixels of a coarse image'
};

const REMOVED_WHOLE_ORDER: readonly WholeRemoval[] = ['image', 'text', 'form', 'softMask', 'imageSamples'];

/** The kinds, each once in the back end's order, in words. */
export function removedWholeText(kinds: readonly WholeRemoval[]): string {
	return REMOVED_WHOLE_ORDER.filter((k) => kinds.includes(k))
		.map((k) => t(REMOVED_WHOLE_WORDS[k]))
		.join(', ');
}

/**
 * The notice after a redaction. clean: nothing can be found under the areas; changedOutside:
 * the pages (zero-based) whose text or drawing outside the areas did not stay as it was;
 * removedWhole: what the redaction could not cut at the areas' edges and took out whole.
 */
export function redactedNotice(
	n: number,
	clean: boolean,
	changedOutside: readonly number[] = [],
	removedWhole: readonly RemovedWhole[] = []
): string {
	const done = n === 1 ? t('Redacted 1 item.') : t('Redacted {n} items.', { n });
	let notice = done;
	if (changedOutside.length > 0) {
		const pages = changedOutside.map((i) => i + 1).join(', ');
		notice = `${done} ${t('Checked the saved file: something outside the redacted areas changed too (page {pages}). ⌘Z undoes it.', { pages })}`;
	} else if (clean) {
		notice = `${done} ${t('Checked the saved file: none of it can be found. ⌘Z undoes it.')}`;
	}
	if (removedWhole.length === 0) return notice;
	const pages = [...new Set(removedWhole.map((r) => r.pageIndex + 1))].sort((a, b) => a - b).join(', ');
	const what = removedWholeText(removedWhole.map((r) => r.kind));
	return `${notice} ${t('Content beside the redacted areas that could not be cut at their edges went with them: {what} (page {pages}).', { what, pages })}`;
}

/** The alert's sentence when some areas can still be read: their pages, in their order. */
export function stillReadableMessage(areas: readonly RedactArea[]): string {
	const pages: number[] = [];
	for (const a of areas) if (!pages.includes(a.pageIndex + 1)) pages.push(a.pageIndex + 1);
	return t(
		'Some text can still be found where it was redacted (page {pages}). Draw a box over it with the Redact tool, or undo and try again.',
		{
			pages: pages.join(', ')
		}
	);
}

export const CHANGED_NOTICE = 'The document changed. Find again to see what is left.';

/** One area per quad of every checked hit, in hit order, each with its hit's page. */
export function areasOf(candidates: readonly RedactionCandidate[], checked: readonly boolean[]): RedactArea[] {
	const areas: RedactArea[] = [];
	candidates.forEach((c, i) => {
		if (checked[i]) for (const quad of c.quads) areas.push({ pageIndex: c.pageIndex, rect: quad as Rect });
	});
	return areas;
}

export const DRAG_TITLE = 'Redact this area?';
export const DRAG_MESSAGE = 'The underlying text and images in this area are permanently removed, not just covered over.';
