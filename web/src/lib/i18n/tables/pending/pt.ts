// pt: translations of texts the sources do not use (yet); not loaded by the page.
const table: Record<string, string> = {
	"Couldn't open “{name}”: the PDF engine stopped partway through reading it. Reload the page and open it again. If it fails the same way, this file uses something the app can't read yet.": "Não foi possível abrir “{name}”: o mecanismo de PDF parou no meio da leitura. Recarregue a página e abra o arquivo de novo. Se falhar do mesmo jeito, este arquivo usa algo que o aplicativo ainda não consegue ler.",
	"Can't use these characters: {chars}. This PDF only includes the letters its text already uses — try different wording.": "Não é possível usar estes caracteres: {chars}. Este PDF inclui apenas as letras que seu texto já usa — tente outras palavras.",
};

export default table;
