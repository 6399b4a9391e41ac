// ko: filled in with the interface translations.
const table: Record<string, string> = {};

export default table;
