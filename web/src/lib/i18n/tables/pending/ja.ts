// ja: translations of texts the sources do not use (yet); not loaded by the page.
const table: Record<string, string> = {

};

export default table;
