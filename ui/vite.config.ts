import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { sveltekit } from '@sveltejs/kit/vite';
import tailwindcss from '@tailwindcss/vite';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

const ICON_PREFIX = 'icon-path:';

/**
 * `import d from 'icon-path:Name'` gives the outline of one icon of the icon set in its regular
 * weight, as the text of an SVG path on a 256-unit square. The set's own components carry every
 * weight and a component per icon; the page only ever draws the regular one, so it takes the
 * path alone (a few hundred bytes instead of several kilobytes of code per icon).
 */
function iconPaths(): Plugin {
  const lib = fileURLToPath(new URL('./node_modules/phosphor-svelte/lib/', import.meta.url));
  return {
    name: 'vozododer-icon-paths',
    enforce: 'pre',
    resolveId(id) {
      return id.startsWith(ICON_PREFIX) ? `\0${id}` : null;
    },
    load(id) {
      if (!id.startsWith(`\0${ICON_PREFIX}`)) return null;
      const name = id.slice(ICON_PREFIX.length + 1);
      if (!/^[A-Z][A-Za-z0-9]*$/.test(name)) this.error(`not an icon name: ${name}`);
      const file = `${lib}${name}.svelte`;
      this.addWatchFile(file);
      const source = readFileSync(file, 'utf8');
      const regular = /weight === "regular"\}\s*([\s\S]*?)\s*\{:else/.exec(source)?.[1] ?? '';
      const paths = [...regular.matchAll(/<path d="([^"]+)"\s*\/>/g)].map((m) => m[1]);
      if (paths.length !== 1 || regular.replace(/<path d="[^"]+"\s*\/>/, '').trim() !== '')
        this.error(`the regular weight of ${name} is not one plain path`);
      return `export default ${JSON.stringify(paths[0])};`;
    },
  };
}

export default defineConfig({
  plugins: [iconPaths(), tailwindcss(), sveltekit()],
  build: {
    // The desktop web view is a current WebKit; keep the output modern and compact.
    target: 'es2022',
    chunkSizeWarningLimit: 8000,
    // Artwork stays a file of its own, served from the embedded table.
    assetsInlineLimit: 0,
    // VOZ_UI_SOURCEMAP=1 writes source maps, to see what each chunk holds.
    sourcemap: process.env.VOZ_UI_SOURCEMAP === '1',
    // Small shared chunks are merged into their neighbours: each module is one more request
    // to the shell before the first screen can start.
    rollupOptions: { output: { experimentalMinChunkSize: 20000 } },
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
  },
});
