import { sveltekit } from '@sveltejs/kit/vite';
import tailwindcss from '@tailwindcss/vite';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [tailwindcss(), sveltekit()],
  build: {
    // The desktop web view is a current WebKit; keep the output modern and compact.
    target: 'es2022',
    chunkSizeWarningLimit: 8000,
    // Artwork stays a file of its own, served from the embedded table.
    assetsInlineLimit: 0,
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
  },
});
