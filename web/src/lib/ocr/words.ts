// The recogniser's answer for one page turned into the word records the back end takes.
import type { OcrWordDto } from '$lib/backend/api.generated';

interface Box {
	x0: number;
	y0: number;
	x1: number;
	y1: number;
}
export interface RecognisedSymbol {
	text: string;
	bbox: Box;
}
export interface RecognisedWord {
	text: string;
	confidence: number;
	bbox: Box;
	symbols?: RecognisedSymbol[] | null;
}
export interface RecognisedBlock {
	paragraphs?: { lines?: { words?: RecognisedWord[] | null }[] | null }[] | null;
}

export const NO_LAYOUT = 'the recogniser returned no layout for this page — OCR cannot place text without it';

/** Every word whose text is not blank, in reading order, with its symbols as character boxes. */
export function wordsOfBlocks(blocks: RecognisedBlock[] | null | undefined): OcrWordDto[] {
	if (!blocks) throw new Error(NO_LAYOUT);
	const words: OcrWordDto[] = [];
	for (const block of blocks)
		for (const paragraph of block.paragraphs ?? [])
			for (const line of paragraph.lines ?? [])
				for (const word of line.words ?? []) {
					if (word.text.trim() === '') continue;
					const { x0, y0, x1, y1 } = word.bbox;
					words.push({
						text: word.text,
						left: x0,
						top: y0,
						width: x1 - x0,
						height: y1 - y0,
						confidence: word.confidence,
						chars: (word.symbols ?? []).map((s) => ({ text: s.text, left: s.bbox.x0, width: s.bbox.x1 - s.bbox.x0 }))
					});
				}
	return words;
}
