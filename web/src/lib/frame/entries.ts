// What the catalogue's action entries do and how their buttons show, beyond what the tables say.
// A panel entry needs no line here: it opens and closes its panel (see ./features.ts).
import type { EntryState } from '$lib/catalogue/catalogue';
import type { FrameState } from './frame.svelte';

export interface EntryBinding {
	run?: (frame: FrameState) => void;
	state?: (frame: FrameState) => EntryState;
}

export const ENTRIES: Readonly<Record<string, EntryBinding>> = {
	saveAs: {
		run: (frame) => void frame.history.saveCopy(),
		state: (frame) => ({ disabled: frame.history.saving || frame.busy })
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
	}
};
