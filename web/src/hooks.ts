import type { Reroute } from '@sveltejs/kit';

// The shell serves the page as "index.html"; the one route lives at "/".
export const reroute: Reroute = ({ url }) => (url.pathname === '/index.html' ? '/' : undefined);
