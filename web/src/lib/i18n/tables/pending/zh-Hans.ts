// zh-Hans: translations of texts the sources do not use (yet); not loaded by the page.
const table: Record<string, string> = {
	"Can't use these characters: {chars}. This PDF only includes the letters its text already uses — try different wording.": "无法使用这些字符：{chars}。此 PDF 只包含其文本已用到的字母——请换个说法。",
	"Checked the saved file: text outside the redacted areas changed too (page {pages}). ⌘Z undoes it.": "已检查保存的文件：涂黑区域以外的文字也发生了变化（第 {pages} 页）。按 ⌘Z 可撤销。",
};

export default table;
