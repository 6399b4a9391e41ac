// One dialog request and one toast at a time, awaited by every feature.

export type DialogKind = 'alert' | 'confirm' | 'prompt' | 'choice';

export interface ChoiceOption {
	value: string;
	label: string;
	disabled?: boolean;
}

export interface DialogRequest {
	id: number;
	kind: DialogKind;
	title: string;
	message: string;
	defaultValue: string;
	placeholder: string;
	confirmLabel: string;
	masked: boolean;
	destructive: boolean;
	options: ChoiceOption[];
	/** A second answer besides the confirm button, drawn as destructive (kind "confirm" only). */
	alternativeLabel?: string;
	/**
	 * A second answer in the Cancel button's place (kind "confirm" only): the question's other
	 * reply, so that Escape and the close button are left to stop what asked.
	 */
	declineLabel?: string;
}

/** The answer that the alternative button gives to the dialog's promise. */
export const ALTERNATIVE_ANSWER = 'alternative';

/** The answer of the button that takes the Cancel button's place. */
export const DECLINE_ANSWER = 'decline';

export type ToastTone = 'neutral' | 'success' | 'warning' | 'danger';

export interface ToastMessage {
	id: number;
	tone: ToastTone;
	title?: string;
	message: string;
	/** A button beside the message (a long task's Stop). */
	action?: { label: string; run: () => void };
	/** What the close button does instead of hiding the toast: a long task's progress is not
	 * hidden while the task goes on. */
	onClose?: () => void;
}

export class Dialogs {
	request = $state<DialogRequest | null>(null);
	toast = $state<ToastMessage | null>(null);
	#resolve: ((value: string | null) => void) | null = null;
	#nextId = 1;
	#nextToast = 1;
	#toastTimer: ReturnType<typeof setTimeout> | undefined;

	#open(req: Omit<DialogRequest, 'id'>): Promise<string | null> {
		// A newer dialog answers the older one with nothing.
		this.#resolve?.(null);
		return new Promise((resolve) => {
			this.#resolve = resolve;
			this.request = { ...req, id: this.#nextId++ };
		});
	}

	/** Called by the dialog host with the answer: a text (confirmed) or null (cancelled). */
	close(value: string | null): void {
		const resolve = this.#resolve;
		this.#resolve = null;
		this.request = null;
		resolve?.(value);
	}

	/** Answers the question `id` with nothing if it is still on screen: a task that ends before its
	 * stop question was answered has nothing left to ask. */
	withdraw(id: number | null): void {
		if (id !== null && this.request?.id === id) this.close(null);
	}

	async showAlert(message: string, title = 'VellumCraft'): Promise<void> {
		await this.#open({
			kind: 'alert',
			title,
			message,
			defaultValue: '',
			placeholder: '',
			confirmLabel: 'OK',
			masked: false,
			destructive: false,
			options: []
		});
	}

	async askConfirm(message: string, opts: { title?: string; confirmLabel?: string; destructive?: boolean } = {}): Promise<boolean> {
		const answer = await this.#open({
			kind: 'confirm',
			title: opts.title ?? 'Are you sure?',
			message,
			defaultValue: '',
			placeholder: '',
			confirmLabel: opts.confirmLabel ?? 'OK',
			masked: false,
			destructive: opts.destructive ?? false,
			options: []
		});
		return answer !== null;
	}

	/**
	 * A confirm with a second, destructive answer: "confirm", "alternative", or null when
	 * cancelled. One question where two in a row would ask the same thing twice.
	 */
	async askEitherWay(
		message: string,
		opts: { title?: string; confirmLabel?: string; alternativeLabel: string }
	): Promise<'confirm' | 'alternative' | null> {
		const answer = await this.#confirmWith(message, opts, { alternativeLabel: opts.alternativeLabel });
		if (answer === null) return null;
		return answer === ALTERNATIVE_ANSWER ? 'alternative' : 'confirm';
	}

	/**
	 * A question with two replies, "confirm" or "decline" (the second button, where Cancel would
	 * be), or null when Escape or the close button stops it.
	 */
	async askTwoWays(
		message: string,
		opts: { title?: string; confirmLabel?: string; declineLabel: string }
	): Promise<'confirm' | 'decline' | null> {
		const answer = await this.#confirmWith(message, opts, { declineLabel: opts.declineLabel });
		if (answer === null) return null;
		return answer === DECLINE_ANSWER ? 'decline' : 'confirm';
	}

	#confirmWith(
		message: string,
		opts: { title?: string; confirmLabel?: string },
		second: Pick<DialogRequest, 'alternativeLabel' | 'declineLabel'>
	): Promise<string | null> {
		return this.#open({
			kind: 'confirm',
			title: opts.title ?? 'Are you sure?',
			message,
			defaultValue: '',
			placeholder: '',
			confirmLabel: opts.confirmLabel ?? 'OK',
			masked: false,
			destructive: false,
			options: [],
			...second
		});
	}

	askText(
		message: string,
		opts: { title?: string; defaultValue?: string; placeholder?: string; confirmLabel?: string; password?: boolean } = {}
	): Promise<string | null> {
		return this.#open({
			kind: 'prompt',
			title: opts.title ?? 'vellumcraft',
			message,
			defaultValue: opts.defaultValue ?? '',
			placeholder: opts.placeholder ?? '',
			confirmLabel: opts.confirmLabel ?? 'OK',
			masked: opts.password ?? false,
			destructive: false,
			options: []
		});
	}

	askChoice(
		message: string,
		opts: { title?: string; choices: ChoiceOption[]; defaultValue?: string; confirmLabel?: string }
	): Promise<string | null> {
		return this.#open({
			kind: 'choice',
			title: opts.title ?? 'VellumCraft',
			message,
			defaultValue: opts.defaultValue ?? opts.choices[0]?.value ?? '',
			placeholder: '',
			confirmLabel: opts.confirmLabel ?? 'OK',
			masked: false,
			destructive: false,
			options: opts.choices
		});
	}

	showToast(
		message: string,
		opts: { tone?: ToastTone; title?: string; durationMs?: number; action?: ToastMessage['action']; onClose?: () => void } = {}
	): void {
		const id = this.#nextToast++;
		this.toast = { id, tone: opts.tone ?? 'neutral', title: opts.title, message, action: opts.action, onClose: opts.onClose };
		clearTimeout(this.#toastTimer);
		this.#toastTimer = setTimeout(() => {
			if (this.toast?.id === id) this.toast = null;
		}, opts.durationMs ?? 6000);
	}

	dismissToast(): void {
		clearTimeout(this.#toastTimer);
		this.toast = null;
	}
}
