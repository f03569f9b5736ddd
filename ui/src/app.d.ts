// See https://svelte.dev/docs/kit/types#app.d.ts
import type { ShellBridge } from '$lib/bridge';

declare global {
  namespace App {}
  interface Window {
    __VOZODODER__?: ShellBridge;
    /** The answers to the first screen's calls, sent by the entry page (see startupCommand). */
    __vozododerStartup?: Record<string, Promise<unknown>>;
    /** Key presses the page has received since it started. */
    __vozododerKeys?: number;
  }
}

export {};
