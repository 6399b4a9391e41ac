// es: translations of texts the sources do not use (yet); not loaded by the page.
const table: Record<string, string> = {
	"Couldn't open “{name}”: the PDF engine stopped partway through reading it. Reload the page and open it again. If it fails the same way, this file uses something the app can't read yet.": "No se pudo abrir «{name}»: el motor PDF se detuvo mientras lo leía. Vuelva a cargar la página y ábralo de nuevo. Si falla de la misma manera, este archivo usa algo que la aplicación todavía no puede leer.",
	"Can't use these characters: {chars}. This PDF only includes the letters its text already uses — try different wording.": "No se pueden usar estos caracteres: {chars}. Este PDF solo incluye las letras que ya usa su texto; pruebe con otras palabras.",
};

export default table;
