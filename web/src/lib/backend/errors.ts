// Rejection values: the text the page shows, and the kind the page tells them apart by. The
// back end's kinds come from its error type (api.generated.ts); the page never reads an error's
// text to learn what went wrong.
import { COMMAND_ERROR_KINDS, type CommandError, type CommandErrorKind, type TextEditReason } from './api.generated';

/** Any rejection value to one message text. */
export function errorText(error: unknown): string {
	if (typeof error === 'string') return error;
	if (error instanceof Error) return error.message;
	if (error !== null && typeof error === 'object') {
		for (const value of Object.values(error)) {
			if (typeof value === 'string') return value;
			if (value !== null && typeof value === 'object' && typeof (value as { text?: unknown }).text === 'string')
				return (value as { text: string }).text;
		}
		try {
			const json = JSON.stringify(error);
			if (json !== undefined) return json;
		} catch {
			// fall through
		}
		return 'Unknown error';
	}
	return String(error);
}

const KINDS: ReadonlySet<string> = new Set<string>(COMMAND_ERROR_KINDS);

/** The back end's kind of a rejection value; null for anything else (the page's own failures). */
export function errorKind(error: unknown): CommandErrorKind | null {
	if (typeof error === 'string') return KINDS.has(error) ? (error as CommandErrorKind) : null;
	if (error === null || typeof error !== 'object' || error instanceof Error) return null;
	const keys = Object.keys(error);
	return keys.length === 1 && KINDS.has(keys[0]) ? (keys[0] as CommandErrorKind) : null;
}

/** The back end answered that the file needs a password and none was given. */
export function isPasswordRequired(error: unknown): boolean {
	return errorKind(error) === 'PasswordRequired';
}

/** The back end answered that the password given did not open the file. */
export function isWrongPassword(error: unknown): boolean {
	return errorKind(error) === 'WrongPassword';
}

/** Why the back end refused a text edit, with the characters it names; null for any other failure. */
export function textEditRefusal(error: unknown): { reason: TextEditReason; characters: string } | null {
	if (errorKind(error) !== 'TextEdit') return null;
	const { reason, characters } = (error as Extract<CommandError, { TextEdit: unknown }>).TextEdit;
	return { reason, characters };
}

/** The last part of a path, after a slash or backslash. */
export function fileName(path: string): string {
	const parts = path.split(/[\\/]/);
	return parts[parts.length - 1] ?? path;
}
