export { invoke, Channel, installShellEntry, shellPresent } from './core';
export type { Args, ShellEntry } from './core';
export { listen, emit, onDragDrop, CLOSE_REQUESTED, DRAG_DROP } from './event';
export type { UnlistenFn } from './event';
export * from './plugins';
