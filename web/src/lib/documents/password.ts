// Asking for a protected file's password: what opening a file does, and what comparing with a
// protected file does the same way.
import { isPasswordRequired, isWrongPassword } from '$lib/backend/errors';
import { translate as t } from '$lib/i18n';
import type { Dialogs } from '$lib/frame/dialogs.svelte';
import { quoted } from './quoted';

/**
 * Runs attempt without a password; when the back end answers that the file at path needs one,
 * asks for it (three tries) and runs attempt with each answer. Null when the prompt is
 * cancelled; a refused password asks again, any other failure is thrown as it came.
 */
export async function withPassword<T>(
	dialogs: Dialogs,
	path: string,
	attempt: (password: string | null) => Promise<T>
): Promise<{ value: T; withPassword: boolean } | null> {
	try {
		return { value: await attempt(null), withPassword: false };
	} catch (e) {
		if (!isPasswordRequired(e)) throw e;
	}
	let message = `${quoted(path)} is password-protected. Enter its password to open it:`;
	for (let tries = 0; tries < 3; tries++) {
		const password = await dialogs.askText(message, {
			title: t('Password required'),
			confirmLabel: t('Open'),
			password: true
		});
		if (password === null) return null;
		try {
			return { value: await attempt(password), withPassword: true };
		} catch (e) {
			if (!isWrongPassword(e)) throw e;
			message = `That password didn't open ${quoted(path)}. Try again:`;
		}
	}
	throw `Couldn't open ${quoted(path)} — the password wasn't accepted.`;
}
