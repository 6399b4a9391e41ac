import { Backend } from './backend';

let backend: Backend | undefined;

/** The page's one Backend. */
export function getBackend(): Backend {
	backend ??= new Backend();
	return backend;
}
