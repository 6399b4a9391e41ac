// The frame's state, handed to the feature components below the frame.
import { createContext } from 'svelte';
import type { FrameState } from './frame.svelte';

export const [getFrame, setFrame] = createContext<FrameState>();
