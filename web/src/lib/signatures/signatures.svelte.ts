// The signing side of the page: the saved signatures and the armed one, the ink colour, the New
// signature dialog, the signature tool's placements, and the document's own signature
// dictionaries behind the badge.
import type { Colour, Rect } from '$lib/backend/types';
import { current as currentLanguage, translate as t } from '$lib/i18n';
import type { FrameState } from '$lib/frame/frame.svelte';
import { pdfDate } from '$lib/annotate/logic';
import { bytesToBase64 } from '$lib/backend/base64';
import { INK_PALETTE } from '$lib/ui/palettes';
import { toUser, userRect } from '$lib/view/geometry';
import { badgeText, drawnInk, signaturesAlert, signingTimeText, type NewSignature, type SavedSignature } from './logic';
import { decodeDataUrl, type Pixels } from './picture';
import { SignatureStore } from './store';

export const PLACE_HINT = 'Tap the page to place your signature, or drag to choose its size. To use a different one, tap Signature again.';
export const DRAW_FIRST = 'Draw a signature first. Then tap the page to place it, or drag to choose its size.';
export const PICK_ONE = 'Pick a saved signature, then tap the page to place it. Drag instead to choose its size.';
export const NONE_SELECTED = 'Pick a saved signature in the Signatures panel first (or draw a new one), then tap the page to place it.';
export const NO_LONGER_SAVED = 'That saved signature is no longer available.';
export const NOT_KEPT = 'Saved for now, but there was no room to keep it for next time. Delete a saved image signature to make room.';

/** Decodes a PNG data URL into RGBA pixels at its natural size (the page's own decoder). */
export type PictureDecoder = (dataUrl: string) => Promise<Pixels>;

export class SignaturesState {
	saved = $state.raw<SavedSignature[]>([]);
	armedId = $state<string | null>(null);
	dialogOpen = $state(false);

	readonly #frame: FrameState;
	readonly #store: SignatureStore;
	readonly #decode: PictureDecoder;

	constructor(frame: FrameState, decode: PictureDecoder = decodeDataUrl) {
		this.#frame = frame;
		this.#decode = decode;
		this.#store = new SignatureStore(() => frame.env.storage());
		this.saved = this.#store.load();
		this.armedId = this.#store.lastUsed();
	}

	get inkColour(): Colour {
		return this.#frame.tools.colourOf(
			'signature',
			INK_PALETTE.map((s) => s.value)
		);
	}

	setInkColour(c: Colour): void {
		this.#frame.tools.setColour('signature', c);
	}

	/** The document's own signature dictionaries, as the badge shows them. */
	get documentSignatures() {
		return this.#frame.content.signatures.items;
	}

	get badge(): string | null {
		const n = this.documentSignatures.length;
		return n > 0 ? t(badgeText(n)) : null;
	}

	async showDocumentSignatures(): Promise<void> {
		await this.#frame.dialogs.showAlert(
			signaturesAlert(this.documentSignatures, (text) => signingTimeText(text, currentLanguage())),
			t('Signatures')
		);
	}

	openPanel(): void {
		this.#frame.tools.openPanels.signatures = true;
	}

	/** A signature the dialog made: kept, the dialog closed, and armed. */
	add(made: NewSignature): void {
		const { saved, kept } = this.#store.add(made);
		this.saved = this.#store.list;
		this.dialogOpen = false;
		this.arm(saved.id);
		// After arming, so the placing hint does not hide the warning.
		if (!kept) this.#frame.dialogs.showToast(t(NOT_KEPT), { tone: 'warning', title: t('Signature') });
	}

	async remove(sig: SavedSignature): Promise<void> {
		const ok = await this.#frame.dialogs.askConfirm(t('Delete the saved signature “{name}”?', { name: sig.name }), {
			title: t('Delete signature?'),
			confirmLabel: t('Delete'),
			destructive: true
		});
		if (!ok) return;
		this.#store.remove(sig.id);
		this.saved = this.#store.list;
	}

	/** Arms a signature: the panel closes and the signature tool becomes the active one. */
	arm(id: string | null): void {
		this.armedId = id;
		this.#store.setLastUsed(id);
		const tools = this.#frame.tools;
		tools.openPanels.signatures = false;
		if (tools.activeTool === 'signature') this.#hint(PLACE_HINT);
		else tools.selectTool('signature');
	}

	/** The signature tool was picked: again while active, or as the new tool. */
	toolPicked(wasActive: boolean): void {
		if (wasActive) {
			this.openPanel();
			return;
		}
		if (this.#armed()) {
			this.#hint(PLACE_HINT);
			return;
		}
		this.openPanel();
		this.#hint(this.saved.length === 0 ? DRAW_FIRST : PICK_ONE);
	}

	/** A placement box on a page as shown. */
	async place(pageIndex: number, shown: Rect): Promise<void> {
		const frame = this.#frame;
		const info = frame.documents.doc;
		const page = info?.page_sizes[pageIndex];
		if (!info || !page || frame.busy) return;
		if (this.armedId === null) {
			this.openPanel();
			await frame.dialogs.showAlert(t(NONE_SELECTED), t('No signature selected'));
			return;
		}
		const sig = this.#armed();
		if (!sig) {
			this.armedId = null;
			this.#store.setLastUsed(null);
			await frame.dialogs.showAlert(t(NO_LONGER_SAVED));
			return;
		}
		const rect = userRect(page, shown);
		const colour = this.inkColour;
		const modified = pdfDate(new Date());
		const contents = t('Signature');
		frame.clearBanner();
		switch (sig.kind) {
			case 'drawn': {
				const ink = drawnInk(sig, shown, (p) => toUser(page, p));
				await this.#frame.edit((doc) =>
					frame.backend.call('add_annotation_cmd', {
						request: {
							handle: doc.handle,
							pageIndex,
							rect: ink.rect,
							color: colour,
							opacity: 1,
							contents: null,
							annotation: { kind: 'ink', strokes: ink.strokes },
							modified
						}
					})
				);
				return;
			}
			case 'typed':
				await this.#frame.edit((doc) =>
					frame.backend.call('add_vector_signature_cmd', {
						request: {
							handle: doc.handle,
							pageIndex,
							rect,
							modified,
							contents,
							color: colour,
							signature: { path: sig.path, aspect: sig.aspect }
						}
					})
				);
				return;
			case 'image':
				await this.#frame.edit(async (doc) => {
					const picture = await this.#decode(sig.dataUrl);
					return frame.backend.call('add_image_signature_cmd', {
						request: {
							handle: doc.handle,
							pageIndex,
							rect,
							modified,
							contents,
							width: picture.width,
							height: picture.height,
							rgbaBase64: bytesToBase64(new Uint8Array(picture.rgba.buffer, picture.rgba.byteOffset, picture.rgba.byteLength))
						}
					});
				});
		}
	}

	#armed(): SavedSignature | undefined {
		return this.saved.find((s) => s.id === this.armedId);
	}

	#hint(message: string): void {
		this.#frame.dialogs.showToast(t(message), { title: t('Signature') });
	}
}
