// Rejection values: the text the page shows, and the kind the page tells them apart by. The
// back end's kinds come from its error type (api.generated.ts); the page never reads an error's
// text to learn its kind. Only the reason of a refusal of a file is read from the text: an Io
// error carries the system's number at its end, an Engine error what the engine found.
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

const enginePanics: RegExp[] = [
	/%TypedArray%|detached|out-of-bounds ArrayBuffer/i,
	/memory access out of bounds/i,
	/\bunreachable\b/i,
	/RuntimeError/,
	/Maximum call stack/i,
	/out of memory/i,
	/is not a function|is not defined|Cannot read properties of/i
];

export const ENGINE_STOPPED_KEY =
	"Couldn't open “{name}”: the PDF engine stopped partway through reading it. Reload the page and open it again. If it fails the same way, this file uses something the app can't read yet.";

type Translate = (key: string, params?: Record<string, unknown>) => string;

// What the file system's refusals mean, by the number the system gives them ("No such file or
// directory (os error 2)").
const SYSTEM_REASONS: Record<number, string> = {
	1: 'the system does not allow it',
	2: 'there is no such file or folder',
	13: 'permission to it was denied',
	17: 'a file of that name is already there',
	20: 'a part of its path is not a folder',
	21: 'it is a folder, not a file',
	28: 'the disk is full',
	30: 'the disk is read-only',
	36: 'its name is too long',
	122: 'the disk quota is used up'
};

// The engine's refusals of a file it cannot read as a PDF.
const ENGINE_REASONS: [RegExp, string][] = [
	[/format error|not a PDF|corrupt/i, 'it is not a PDF file, or it is damaged'],
	[/file not found|file error/i, 'the file could not be read']
];

const FILE_FAILURES = {
	open: "Couldn't open “{name}”: {reason}.",
	save: "Couldn't save “{name}”: {reason}.",
	write: "Couldn't write “{name}”: {reason}."
} as const;

export type FileAction = keyof typeof FILE_FAILURES;

// The back end's Io texts end in the number the system gave the refusal; the engine's refusal
// of a file names what it found after this prefix.
const SYSTEM_NUMBER = /\(os error (\d+)\)\s*$/;
const ENGINE_OPEN = /^failed to open document:\s*(.*)$/i;

function systemReason(detail: string, translate: Translate): string | null {
	const number = SYSTEM_NUMBER.exec(detail);
	// An Io error without the system's number is already the sentence the back end made.
	if (!number) return null;
	const known = SYSTEM_REASONS[Number(number[1])];
	return known ? translate(known) : detail.slice(0, number.index).trim();
}

function engineReason(detail: string, translate: Translate): string | null {
	const refusal = ENGINE_OPEN.exec(detail);
	if (!refusal) return null;
	const known = ENGINE_REASONS.find(([re]) => re.test(refusal[1]));
	return known ? translate(known[1]) : refusal[1];
}

/** The reason an Io error (a refusal of the file system) or an Engine error (the engine could not
 * read the file) gives, in words of the interface's language; null for every other error. */
export function fileFailureReason(error: unknown, translate: Translate): string | null {
	switch (errorKind(error)) {
		case 'Io':
			return systemReason(errorText(error), translate);
		case 'Engine':
			return engineReason(errorText(error), translate);
		default:
			return null;
	}
}

/**
 * A refusal of the file system or the engine ({"Io": "No such file or directory (os error 2)"},
 * {"Engine": "failed to open document: …"}) as a sentence that says what failed and with which
 * file; every other error as its text, already the sentence the back end made.
 */
export function fileErrorText(error: unknown, action: FileAction, path: string, translate: Translate): string {
	const reason = fileFailureReason(error, translate);
	if (reason === null) return errorText(error);
	return translate(FILE_FAILURES[action], { name: fileName(path), reason });
}

/** The rejection of a command that wrote `path`, with a refusal of the file system turned into the
 * sentence fileErrorText makes; any other rejection as it came. */
export function asFileError(error: unknown, action: FileAction, path: string, translate: Translate): unknown {
	if (fileFailureReason(error, translate) === null) return error;
	return new Error(fileErrorText(error, action, path, translate));
}

function crashed(detail: string): boolean {
	return enginePanics.some((re) => re.test(detail));
}

/** A failure of the page's own reader (no kind of the back end's) as a sentence a person can act
 * on; a refusal of the system or the engine as the sentence saying which file and why. */
export function friendlyOpenError(error: unknown, path: string, translate: Translate): string {
	if (errorKind(error) === null && crashed(errorText(error))) return translate(ENGINE_STOPPED_KEY, { name: fileName(path) });
	return fileErrorText(error, 'open', path, translate);
}
