// What the catalogue's action entries do and how their buttons show, beyond what the tables say.
// A panel entry opens and closes its panel (see ./features.ts); it has a line here only when its
// button shows more than that, or when opening or closing it does more (its `run` then does both).
import type { EntryState } from '$lib/catalogue/catalogue';
import { contentsHint } from '$lib/find/logic';
import type { FrameState } from './frame.svelte';

export interface EntryBinding {
	run?: (frame: FrameState) => void;
	state?: (frame: FrameState) => EntryState;
}

export const ENTRIES: Readonly<Record<string, EntryBinding>> = {
	// The find bar opens through its state, which focuses the input and closes Find & redact.
	find: {
		run: (frame) => frame.find.toggle(),
		state: (frame) => ({ disabled: !frame.documents.doc })
	},
	outline: {
		state: (frame) => ({ hint: contentsHint(frame.content.outline.items) })
	},
	compare: {
		run: (frame) => void frame.compare.run(),
		state: (frame) => ({ disabled: !frame.documents.filePath || frame.compare.running, busy: frame.compare.running })
	},
	ocr: {
		run: (frame) => void frame.ocr.run(),
		state: (frame) => ({ disabled: !frame.documents.doc || frame.busy || frame.ocr.running, busy: frame.ocr.running })
	},
	saveAs: {
		run: (frame) => void frame.history.saveCopy(),
		state: (frame) => ({ disabled: frame.history.saving || frame.busy })
	},
	flatten: {
		run: (frame) => void frame.annotations.flatten(),
		state: (frame) => ({ busy: frame.annotations.flattening, disabled: frame.annotations.flattening || frame.busy })
	},
	removeMarkup: {
		run: (frame) => void frame.annotations.removeMarkup(),
		state: (frame) => ({ disabled: frame.busy })
	},
	forms: {
		state: (frame) => ({ hidden: frame.unavailable.includes('forms') || frame.content.formFields.items.length === 0 })
	},
	fillSign: {
		run: (frame) => frame.forms.fillSign(),
		state: (frame) => ({ disabled: frame.busy })
	},
	// Opening the panel closes the find bar and the tools sheet; closing it drops its scan.
	findRedact: {
		run: (frame) => frame.redact.toggle(),
		state: (frame) => ({ disabled: !frame.documents.doc, busy: frame.redact.scanning })
	},
	merge: {
		run: (frame) => void frame.pages.merge(),
		state: (frame) => ({ disabled: frame.pages.busy || frame.busy })
	},
	// The document-wide tools all need a document.
	properties: {
		run: (frame) => frame.doctools.toggleProperties(),
		state: (frame) => ({ disabled: !frame.documents.doc, selected: frame.doctools.propertiesOpen })
	},
	numbering: {
		run: (frame) => frame.doctools.toggleNumbers(),
		state: (frame) => ({ disabled: !frame.documents.doc, selected: frame.doctools.numbersOpen })
	},
	watermark: {
		run: (frame) => frame.doctools.openWatermark(),
		state: (frame) => ({ disabled: !frame.documents.doc })
	},
	compress: {
		run: (frame) => frame.doctools.openCompress(),
		state: (frame) => ({ disabled: !frame.documents.doc || frame.doctools.compressing, busy: frame.doctools.compressing })
	},
	password: {
		run: (frame) => frame.doctools.togglePassword(),
		state: (frame) => ({ disabled: !frame.documents.doc, selected: frame.doctools.passwordOpen })
	},
	markdown: {
		run: (frame) => void frame.textExports.markdown(),
		state: (frame) => ({ busy: frame.textExports.markdownBusy, disabled: frame.textExports.markdownBusy })
	},
	text: {
		run: (frame) => void frame.textExports.text(),
		state: (frame) => ({ busy: frame.textExports.textBusy, disabled: frame.textExports.textBusy })
	},
	word: {
		run: (frame) => void frame.exports.word(),
		state: (frame) => ({ busy: frame.exports.running === 'docx', disabled: frame.exports.running !== null })
	},
	excel: {
		run: (frame) => void frame.exports.excel(),
		state: (frame) => ({ busy: frame.exports.running === 'xlsx', disabled: frame.exports.running !== null })
	},
	pageImages: {
		run: (frame) => frame.exports.openPageImages(),
		state: (frame) => ({
			busy: frame.exports.running === 'images',
			disabled: frame.exports.running === 'docx' || frame.exports.running === 'xlsx'
		})
	},
	imagesToPdf: {
		run: (frame) => void frame.pictures.choose()
	},
	flows: {
		run: (frame) => void frame.flows.show(),
		state: (frame) => ({ selected: frame.flows.open })
	}
};
