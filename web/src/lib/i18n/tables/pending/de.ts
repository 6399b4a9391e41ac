// de: translations of texts the sources do not use (yet); not loaded by the page.
const table: Record<string, string> = {
	"Couldn't open “{name}”: the PDF engine stopped partway through reading it. Reload the page and open it again. If it fails the same way, this file uses something the app can't read yet.": "„{name}“ konnte nicht geöffnet werden: Die PDF-Engine ist beim Lesen abgebrochen. Laden Sie die Seite neu und öffnen Sie die Datei erneut. Schlägt es wieder so fehl, verwendet diese Datei etwas, das die App noch nicht lesen kann.",
	"Can't use these characters: {chars}. This PDF only includes the letters its text already uses — try different wording.": "Diese Zeichen können nicht verwendet werden: {chars}. Dieses PDF enthält nur die Buchstaben, die sein Text bereits verwendet – versuchen Sie eine andere Formulierung.",
};

export default table;
