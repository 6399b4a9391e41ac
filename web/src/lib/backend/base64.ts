const SLICE = 32768;

/** Standard base64 with padding, built in slices so long inputs need no huge intermediate. */
export function bytesToBase64(bytes: Uint8Array): string {
	const parts: string[] = [];
	for (let i = 0; i < bytes.length; i += SLICE) {
		parts.push(String.fromCharCode(...bytes.subarray(i, i + SLICE)));
	}
	return btoa(parts.join(''));
}
