// zh-Hant: translations of texts the sources do not use (yet); not loaded by the page.
const table: Record<string, string> = {
	"Couldn't open “{name}”: the PDF engine stopped partway through reading it. Reload the page and open it again. If it fails the same way, this file uses something the app can't read yet.": "無法開啟「{name}」：PDF 引擎在讀取途中停止。請重新載入頁面後再開啟一次。如果仍以同樣方式失敗，表示這個檔案使用了本應用程式尚無法讀取的內容。",
	"Can't use these characters: {chars}. This PDF only includes the letters its text already uses — try different wording.": "無法使用這些字元：{chars}。這份 PDF 只包含其文字已用到的字母——請換個說法。",
};

export default table;
