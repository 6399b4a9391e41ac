// zh-Hans: translations of texts the sources do not use (yet); not loaded by the page.
const table: Record<string, string> = {
	"Couldn't open “{name}”: the PDF engine stopped partway through reading it. Reload the page and open it again. If it fails the same way, this file uses something the app can't read yet.": "无法打开“{name}”：PDF 引擎在读取过程中停止。请重新加载页面后再次打开。如果仍以同样方式失败，说明此文件使用了本应用暂时无法读取的内容。",
	"Can't use these characters: {chars}. This PDF only includes the letters its text already uses — try different wording.": "无法使用这些字符：{chars}。此 PDF 只包含其文本已用到的字母——请换个说法。",
};

export default table;
