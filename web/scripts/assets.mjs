// The fixed asset set that the native shell embeds beside the page's own scripts.
export const iconNames = [
	'arrow-down',
	'arrow-up',
	'book-open',
	'chevron-down',
	'chevron-left',
	'chevron-right',
	'chevron-up',
	'circle',
	'circle-check',
	'circle-stop',
	'circle-x',
	'clock',
	'combine',
	'copy',
	'crop',
	'eraser',
	'file-archive',
	'file-code',
	'file-image',
	'file-output',
	'file-pen',
	'file-spreadsheet',
	'file-text',
	'folder-open',
	'folder-output',
	'git-compare',
	'grip-vertical',
	'hash',
	'highlighter',
	'house',
	'image',
	'info',
	'key',
	'languages',
	'layers',
	'layout-grid',
	'layout-panel-left',
	'list-checks',
	'list-tree',
	'loader-circle',
	'lock',
	'message-square',
	'mouse-pointer-2',
	'move',
	'pen-line',
	'pencil',
	'play',
	'plus',
	'printer',
	'redo-2',
	'rotate-cw',
	'save',
	'scan-text',
	'search',
	'shield-alert',
	'signature',
	'square',
	'square-check',
	'square-dashed',
	'stamp',
	'strikethrough',
	'text-cursor-input',
	'text-search',
	'trash-2',
	'triangle-alert',
	'type',
	'underline',
	'undo-2',
	'workflow',
	'x',
	'zoom-in',
	'zoom-out'
];

// Served name -> file in the geist package.
export const fonts = {
	'Geist-Regular.woff2': 'geist-sans/Geist-Regular.woff2',
	'Geist-Italic.woff2': 'geist-sans/Geist-Italic.woff2',
	'Geist-Medium.woff2': 'geist-sans/Geist-Medium.woff2',
	'Geist-Bold.woff2': 'geist-sans/Geist-Bold.woff2',
	'GeistMono-Regular.woff2': 'geist-mono/GeistMono-Regular.woff2'
};

// The handwriting fonts of typed signatures, served under /fonts/signature/: served name -> file
// in its package (copied unmodified), each with its licence text beside it.
export const signatureFonts = {
	'DancingScript-Regular.ttf': '@expo-google-fonts/dancing-script/400Regular/DancingScript_400Regular.ttf',
	'DancingScript-OFL.txt': '@expo-google-fonts/dancing-script/LICENSE_FONT',
	'GreatVibes-Regular.ttf': '@expo-google-fonts/great-vibes/400Regular/GreatVibes_400Regular.ttf',
	'GreatVibes-OFL.txt': '@expo-google-fonts/great-vibes/LICENSE_FONT',
	'Caveat-Regular.ttf': '@expo-google-fonts/caveat/400Regular/Caveat_400Regular.ttf',
	'Caveat-OFL.txt': '@expo-google-fonts/caveat/LICENSE_FONT'
};
// The OCR engine in the web view: tesseract.js-core's builds with the LSTM recogniser only, each a
// loader beside its WebAssembly (the first OCR worker picks the one the web view's features allow),
// served as /ocr/<name>. The same builds, best first, as CORE_BUILDS in src/lib/ocr/protocol.ts.
export const ocrCoreBuilds = ['tesseract-core-relaxedsimd-lstm', 'tesseract-core-simd-lstm', 'tesseract-core-lstm'];
export const ocrCoreFiles = ocrCoreBuilds.flatMap((build) => [`${build}.js`, `${build}.wasm`]);
// The languages offered, as Tesseract codes; their LSTM models come from Debian's tesseract-ocr-<lang>
// packages (uncompressed: the engine reads them as they are).
export const ocrLanguages = ['ara', 'chi_sim', 'chi_tra', 'deu', 'eng', 'fra', 'ita', 'jpn', 'kor', 'por', 'rus', 'spa'];
