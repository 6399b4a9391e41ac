// es: translations of texts the sources do not use (yet); not loaded by the page.
const table: Record<string, string> = {
	"Can't use these characters: {chars}. This PDF only includes the letters its text already uses — try different wording.": "No se pueden usar estos caracteres: {chars}. Este PDF solo incluye las letras que ya usa su texto; pruebe con otras palabras.",
	"Checked the saved file: text outside the redacted areas changed too (page {pages}). ⌘Z undoes it.": "Se comprobó el archivo guardado: también cambió texto fuera de las zonas censuradas (página {pages}). ⌘Z lo deshace.",
};

export default table;
