// See https://svelte.dev/docs/kit/types#app.d.ts
import type { ShellBridge } from '$lib/bridge';

declare global {
  namespace App {}
  interface Window {
    __VOZODODER__?: ShellBridge;
  }
}

export {};
