// Draws static/favicon.png (256 by 256 RGBA): a deep-blue rounded square with a white sheet
// of vellum and a pen nib across its lower corner. Run by hand when the picture changes; the
// output is committed.
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';

const size = 256;
const blue = [0x2b, 0x59, 0xc3];
const white = [255, 255, 255];
const sub = 4; // samples per axis for anti-aliasing

function insideRoundedRect(x, y, x0, y0, x1, y1, r) {
	if (x < x0 || x > x1 || y < y0 || y > y1) return false;
	const cx = Math.min(Math.max(x, x0 + r), x1 - r);
	const cy = Math.min(Math.max(y, y0 + r), y1 - r);
	return (x - cx) ** 2 + (y - cy) ** 2 <= r * r;
}

function insidePolygon(x, y, pts) {
	let inside = false;
	for (let i = 0, j = pts.length - 1; i < pts.length; j = i++) {
		const [xi, yi] = pts[i];
		const [xj, yj] = pts[j];
		if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
	}
	return inside;
}

function rotate(pts, cx, cy, deg) {
	const a = (deg * Math.PI) / 180;
	const c = Math.cos(a);
	const s = Math.sin(a);
	return pts.map(([x, y]) => [cx + (x - cx) * c - (y - cy) * s, cy + (x - cx) * s + (y - cy) * c]);
}

// The sheet: a page with its top-right corner folded over.
const sheet = [
	[70, 44],
	[152, 44],
	[190, 82],
	[190, 212],
	[70, 212]
];
const fold = [
	[152, 44],
	[152, 82],
	[190, 82]
];
// Text lines on the sheet.
const lines = [
	[88, 104, 150, 114],
	[88, 126, 170, 136],
	[88, 148, 140, 158]
];
// The nib, drawn upright and then turned to lie across the lower corner.
const nibUpright = [
	[174, 120],
	[196, 150],
	[186, 214],
	[174, 232],
	[162, 214],
	[152, 150]
];
const nib = rotate(nibUpright, 174, 176, 40);
const nibHalo = rotate(
	[
		[174, 108],
		[206, 150],
		[194, 220],
		[174, 246],
		[154, 220],
		[142, 150]
	],
	174,
	176,
	40
);
const slit = rotate(
	[
		[172.5, 180],
		[175.5, 180],
		[175.5, 228],
		[172.5, 228]
	],
	174,
	176,
	40
);
const hole = [174, 176, 0];
{
	const [hx, hy] = rotate([[174, 176]], 174, 176, 40)[0];
	hole[0] = hx;
	hole[1] = hy;
}

function colourAt(x, y) {
	if (!insideRoundedRect(x, y, 0, 0, size, size, 56)) return null;
	let c = blue;
	if (insidePolygon(x, y, sheet)) {
		c = white;
		if (insidePolygon(x, y, fold)) c = [0xc9, 0xd6, 0xf2];
		for (const [x0, y0, x1, y1] of lines) if (insideRoundedRect(x, y, x0, y0, x1, y1, 5)) c = [0x9d, 0xb3, 0xe6];
	}
	if (insidePolygon(x, y, nibHalo)) c = blue;
	if (insidePolygon(x, y, nib)) {
		c = white;
		if (insidePolygon(x, y, slit) || (x - hole[0]) ** 2 + (y - hole[1]) ** 2 <= 36) c = blue;
	}
	return c;
}

const raw = Buffer.alloc((size * 4 + 1) * size);
for (let py = 0; py < size; py++) {
	raw[py * (size * 4 + 1)] = 0;
	for (let px = 0; px < size; px++) {
		let r = 0;
		let g = 0;
		let b = 0;
		let a = 0;
		for (let sy = 0; sy < sub; sy++) {
			for (let sx = 0; sx < sub; sx++) {
				const c = colourAt(px + (sx + 0.5) / sub, py + (sy + 0.5) / sub);
				if (!c) continue;
				r += c[0];
				g += c[1];
				b += c[2];
				a += 1;
			}
		}
		const o = py * (size * 4 + 1) + 1 + px * 4;
		if (a > 0) {
			raw[o] = Math.round(r / a);
			raw[o + 1] = Math.round(g / a);
			raw[o + 2] = Math.round(b / a);
		}
		raw[o + 3] = Math.round((a / (sub * sub)) * 255);
	}
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
	let c = n;
	for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
	return c >>> 0;
});
function crc32(buf) {
	let c = 0xffffffff;
	for (const byte of buf) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
	return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
	const len = Buffer.alloc(4);
	len.writeUInt32BE(data.length);
	const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
	const crc = Buffer.alloc(4);
	crc.writeUInt32BE(crc32(body));
	return Buffer.concat([len, body, crc]);
}
const ihdr = Buffer.alloc(13);
ihdr.writeUInt32BE(size, 0);
ihdr.writeUInt32BE(size, 4);
ihdr[8] = 8; // bit depth
ihdr[9] = 6; // RGBA
const png = Buffer.concat([
	Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
	chunk('IHDR', ihdr),
	chunk('IDAT', deflateSync(raw, { level: 9 })),
	chunk('IEND', Buffer.alloc(0))
]);
writeFileSync(new URL('../static/favicon.png', import.meta.url), png);
console.log(`favicon.png: ${png.length} bytes`);
