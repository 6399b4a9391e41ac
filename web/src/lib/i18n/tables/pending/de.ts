// de: translations of texts the sources do not use (yet); not loaded by the page.
const table: Record<string, string> = {
	"Can't use these characters: {chars}. This PDF only includes the letters its text already uses — try different wording.": "Diese Zeichen können nicht verwendet werden: {chars}. Dieses PDF enthält nur die Buchstaben, die sein Text bereits verwendet – versuchen Sie eine andere Formulierung.",
	"Checked the saved file: text outside the redacted areas changed too (page {pages}). ⌘Z undoes it.": "Die gespeicherte Datei wurde geprüft: Auch Text außerhalb der geschwärzten Bereiche hat sich geändert (Seite {pages}). ⌘Z macht es rückgängig.",
};

export default table;
