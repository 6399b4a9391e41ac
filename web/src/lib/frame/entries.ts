// What the catalogue's action entries do and how their buttons show, beyond what the tables say.
// A panel entry opens and closes its panel (see ./features.ts); it has a line here only when its
// button shows more than that.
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
	forms: {
		state: (frame) => ({ hidden: frame.unavailable.includes('forms') || frame.content.formFields.items.length === 0 })
	},
	fillSign: {
		run: (frame) => frame.forms.fillSign(),
		state: (frame) => ({ disabled: frame.busy })
	},
	merge: {
		run: (frame) => void frame.pages.merge(),
		state: (frame) => ({ disabled: frame.pages.busy || frame.busy })
	}
};
