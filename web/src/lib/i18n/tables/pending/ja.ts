// ja: translations of texts the sources do not use (yet); not loaded by the page.
const table: Record<string, string> = {
	"Can't use these characters: {chars}. This PDF only includes the letters its text already uses — try different wording.": "これらの文字は使えません: {chars}。この PDF には本文で使われている文字しか含まれていません。別の言い回しをお試しください。",
	"Checked the saved file: text outside the redacted areas changed too (page {pages}). ⌘Z undoes it.": "保存したファイルを確認しました。墨消しした範囲の外のテキストも変わっています（{pages} ページ）。⌘Z で元に戻せます。",
};

export default table;
