// Everything runs in the web view: no server rendering. The one page is prerendered as an empty
// shell, so that its entry HTML names every module the first screen needs (they load at once,
// side by side, instead of one after another once the router has started).
export const ssr = false;
export const prerender = true;
