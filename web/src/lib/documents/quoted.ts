import { fileName } from '$lib/backend/errors';

/** A file's name in quotes, the way messages name it. */
export function quoted(path: string): string {
	return `“${fileName(path)}”`;
}
