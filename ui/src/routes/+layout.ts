// Everything runs in the web view: no server rendering and no prerendered pages.
export const ssr = false;
export const prerender = false;
