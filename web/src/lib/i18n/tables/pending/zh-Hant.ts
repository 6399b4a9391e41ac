// zh-Hant: translations of texts the sources do not use (yet); not loaded by the page.
const table: Record<string, string> = {
	"Can't use these characters: {chars}. This PDF only includes the letters its text already uses — try different wording.": "無法使用這些字元：{chars}。這份 PDF 只包含其文字已用到的字母——請換個說法。",
	"Checked the saved file: text outside the redacted areas changed too (page {pages}). ⌘Z undoes it.": "已檢查儲存的檔案：塗黑區域以外的文字也有變動（第 {pages} 頁）。按 ⌘Z 可復原。",
};

export default table;
