// The page runs only inside the web view: no server rendering, one fallback page.
export const ssr = false;
export const prerender = false;
export const trailingSlash = 'ignore';
