import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

// The build output goes to VOZ_UI_OUT when the CMake build asks for it, else to ./build.
const out = process.env.VOZ_UI_OUT || 'build';

/** @type {import('@sveltejs/kit').Config} */
const config = {
  preprocess: vitePreprocess(),
  kit: {
    // One page, rendered in the web view only: the prerendered shell of "/" is the entry page
    // (the application only ever loads its root address).
    adapter: adapter({ pages: out, assets: out, precompress: false, strict: true }),
    // Absolute paths: the page always lives at the root of its origin.
    paths: { relative: false },
  },
};

export default config;
