// pt: translations of texts the sources do not use (yet); not loaded by the page.
const table: Record<string, string> = {
	"Can't use these characters: {chars}. This PDF only includes the letters its text already uses — try different wording.": "Não é possível usar estes caracteres: {chars}. Este PDF inclui apenas as letras que seu texto já usa — tente outras palavras.",
	"Checked the saved file: text outside the redacted areas changed too (page {pages}). ⌘Z undoes it.": "O arquivo salvo foi verificado: o texto fora das áreas tarjadas também mudou (página {pages}). ⌘Z desfaz.",
};

export default table;
