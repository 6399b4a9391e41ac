// The names the exports suggest, and the tests on the paths they are given.

const PICTURE = /\.(jpe?g|png)$/i;

/** A path that names a JPEG or PNG picture (by its extension, surrounding space ignored). */
export function isPicture(path: string): boolean {
	return PICTURE.test(path.trim());
}

function lastName(path: string): string {
	const at = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
	return path.slice(at + 1);
}

/** The name an export starts from: the file name without a counter " (n)" ending it, then
 * without a .pdf, .jpg, .jpeg or .png extension; "document" when nothing is left, and also for
 * a name the back end would refuse as a file-name stem ("." or ".."). */
export function exportStem(path: string): string {
	let stem = lastName(path).replace(/ \(\d+\)$/, '');
	stem = stem.replace(/\.(pdf|jpe?g|png)$/i, '');
	if (stem === '' || stem === '.' || stem === '..') return 'document';
	return stem;
}

/** The folder of the file at `path`, or null when the path names none. */
export function folderOf(path: string | null | undefined): string | null {
	if (!path) return null;
	const at = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
	if (at < 0) return null;
	return at === 0 ? path.slice(0, 1) : path.slice(0, at);
}

/** `name` in the folder of the file at `path`, where a save chooser starts; the bare name when
 * the path names no folder. */
export function besideFile(path: string | null | undefined, name: string): string {
	const folder = folderOf(path);
	if (folder === null) return name;
	return folder.endsWith('/') || folder.endsWith('\\') ? `${folder}${name}` : `${folder}/${name}`;
}

/** The tab's file name (document.pdf when it has none) without .pdf, with the extension given. */
export function textExportName(path: string, extension: 'md' | 'txt'): string {
	const name = lastName(path) || 'document.pdf';
	return `${name.replace(/\.pdf$/i, '')}.${extension}`;
}

export type PicturePageSize = 'a4' | 'letter' | 'image';

/** Letter where the page's language is one of the Letter countries', else A4. */
export function initialPictureSize(languageTag: string): PicturePageSize {
	const tag = languageTag.trim().toLowerCase();
	if (['en-us', 'en-ca', 'es-mx', 'es-us'].includes(tag) || tag.endsWith('-ph')) return 'letter';
	return 'a4';
}
