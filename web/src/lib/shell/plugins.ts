import { invoke } from './core';

type Invoke = typeof invoke;

export interface DialogFilter {
	name: string;
	extensions: string[];
}

export interface OpenDialogOptions {
	multiple?: boolean;
	directory?: boolean;
	filters?: DialogFilter[];
	defaultPath?: string;
}

export interface SaveDialogOptions {
	filters?: DialogFilter[];
	defaultPath?: string;
}

/** The native open dialog: a path, a list of paths (multiple), or null when cancelled. */
export function openDialog(options: OpenDialogOptions, call: Invoke = invoke): Promise<string | string[] | null> {
	return call('plugin:dialog|open', {
		options: {
			multiple: options.multiple ?? false,
			directory: options.directory ?? false,
			filters: options.filters ?? [],
			defaultPath: options.defaultPath ?? null
		}
	});
}

/** The native save dialog: a path or null. */
export function saveDialog(options: SaveDialogOptions, call: Invoke = invoke): Promise<string | null> {
	return call('plugin:dialog|save', {
		options: { filters: options.filters ?? [], defaultPath: options.defaultPath ?? null }
	});
}

export function openUrl(url: string, call: Invoke = invoke): Promise<null> {
	return call('plugin:opener|open_url', { url });
}

/** Ends the process; the shell does not answer. */
export function exit(code = 0, call: Invoke = invoke): Promise<never> {
	return call('plugin:process|exit', { code });
}

/** Relaunches the application; the shell does not answer. */
export function restart(call: Invoke = invoke): Promise<never> {
	return call('plugin:process|restart', {});
}
