// Turning rejection values into the texts the page shows.

/** Any rejection value to one message text. */
export function errorText(error: unknown): string {
	if (typeof error === 'string') return error;
	if (error instanceof Error) return error.message;
	if (error !== null && typeof error === 'object') {
		for (const value of Object.values(error)) if (typeof value === 'string') return value;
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

function ownText(error: unknown): string | undefined {
	if (typeof error === 'string') return error;
	if (error instanceof Error) return error.message;
	if (error !== null && typeof error === 'object') {
		for (const value of Object.values(error)) if (typeof value === 'string') return value;
	}
	return undefined;
}

/** True for the back end's PasswordRequired and for any error whose text says so. */
export function isPasswordRequired(error: unknown): boolean {
	if (error === 'PasswordRequired') return true;
	const text = ownText(error);
	return text !== undefined && text.toLowerCase().includes('password required');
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

/** The reason a file-system or engine refusal gives, in words of the interface's language; null
 * for a text that is no such refusal. */
export function fileFailureReason(text: string, translate: Translate): string | null {
	const system = /\(os error (\d+)\)\s*$/.exec(text);
	if (system) {
		const known = SYSTEM_REASONS[Number(system[1])];
		return known ? translate(known) : text.slice(0, system.index).trim();
	}
	const engine = /^failed to open document:\s*(.*)$/i.exec(text);
	if (engine) {
		const known = ENGINE_REASONS.find(([re]) => re.test(engine[1]));
		return known ? translate(known[1]) : engine[1];
	}
	return null;
}

/**
 * A refusal of the file system or the engine (the bare "No such file or directory (os error 2)",
 * "failed to open document: …") as a sentence that says what failed and with which file; every
 * other text, already the sentence the back end made, as it is.
 */
export function fileErrorText(error: unknown, action: FileAction, path: string, translate: Translate): string {
	const text = errorText(error);
	const reason = fileFailureReason(text, translate);
	if (reason === null) return text;
	return translate(FILE_FAILURES[action], { name: fileName(path), reason });
}

/** The rejection of a command that wrote `path`, with a refusal of the file system turned into the
 * sentence fileErrorText makes; any other rejection as it came. */
export function asFileError(error: unknown, action: FileAction, path: string, translate: Translate): unknown {
	if (fileFailureReason(errorText(error), translate) === null) return error;
	return new Error(fileErrorText(error, action, path, translate));
}

/** Replaces texts of a crashed reader with a sentence a person can act on, and says which file
 * could not be opened and why where the text is a refusal of the system or the engine. */
export function friendlyOpenError(text: string, path: string, translate: Translate): string {
	if (enginePanics.some((re) => re.test(text))) return translate(ENGINE_STOPPED_KEY, { name: fileName(path) });
	return fileErrorText(text, 'open', path, translate);
}
