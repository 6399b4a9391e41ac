import { handlersFor, invoke } from './core';

export type UnlistenFn = () => void;

let nextListenerId = 1;

/** Listens to a shell event; resolves to the function that stops listening. */
export async function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<UnlistenFn> {
	const id = nextListenerId++;
	const handlers = handlersFor(event);
	handlers.set(id, (payload) => handler(payload as T));
	const unlisten: UnlistenFn = () => {
		if (!handlers.delete(id)) return;
		invoke('plugin:event|unlisten', { event, eventId: id }).catch((e) => console.debug(`unlisten ${event} failed:`, e));
	};
	try {
		await invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: id });
	} catch (e) {
		handlers.delete(id);
		throw e;
	}
	return unlisten;
}

/** Emits an event to this page's own listeners, through the shell. */
export async function emit(event: string, payload?: unknown): Promise<void> {
	await invoke('plugin:event|emit', { event, payload: payload ?? null });
}

export const CLOSE_REQUESTED = 'close-requested';
export const DRAG_DROP = 'vellum://drag-drop';

/** Files dropped on the window: calls back with the paths of each drop that has any. */
export function onDragDrop(callback: (paths: string[]) => void): Promise<UnlistenFn> {
	return listen<{ paths?: unknown }>(DRAG_DROP, (payload) => {
		const paths = Array.isArray(payload?.paths) ? payload.paths.filter((p): p is string => typeof p === 'string') : [];
		if (paths.length > 0) callback(paths);
	});
}
