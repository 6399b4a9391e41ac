// ja: translations of texts the sources do not use (yet); not loaded by the page.
const table: Record<string, string> = {
	"Couldn't open “{name}”: the PDF engine stopped partway through reading it. Reload the page and open it again. If it fails the same way, this file uses something the app can't read yet.": "「{name}」を開けませんでした。PDF エンジンが読み込みの途中で停止しました。ページを再読み込みしてから、もう一度開いてください。同じように失敗する場合、このファイルにはまだ読み込めない要素が含まれています。",
	"Can't use these characters: {chars}. This PDF only includes the letters its text already uses — try different wording.": "これらの文字は使えません: {chars}。この PDF には本文で使われている文字しか含まれていません。別の言い回しをお試しください。",
};

export default table;
