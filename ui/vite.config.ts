import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vite';

export default defineConfig({
  plugins: [sveltekit()],
  build: {
    // The desktop web view is a current WebKit; keep the output modern and compact.
    target: 'es2022',
    chunkSizeWarningLimit: 8000,
  },
});
