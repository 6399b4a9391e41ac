// The back-end commands this build of the page may call. The built ones come from the command
// table (api.generated.ts); a command not built is never sent: the features that need it stay
// hidden and the refreshes that need it yield nothing.
import { COMMANDS } from './api.generated';

export const AVAILABLE_COMMANDS: ReadonlySet<string> = new Set<string>(COMMANDS);

export function commandAvailable(cmd: string): boolean {
	return AVAILABLE_COMMANDS.has(cmd);
}
