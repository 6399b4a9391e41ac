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

/** Replaces texts of a crashed reader with a sentence a person can act on. */
export function friendlyOpenError(
	text: string,
	path: string,
	translate: (key: string, params?: Record<string, unknown>) => string
): string {
	if (!enginePanics.some((re) => re.test(text))) return text;
	return translate(ENGINE_STOPPED_KEY, { name: fileName(path) });
}
