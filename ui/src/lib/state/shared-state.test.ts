// The state the views share (the library and its operations, the open book, the open document,
// the main pane) changes only through the methods of its module, which name what changes. A
// view that assigns or binds a field of it changes the window behind the back of the operations
// that keep those pieces in step.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, test } from 'vitest';

const here = path.dirname(fileURLToPath(import.meta.url));
const src = path.resolve(here, '../..');
const OWN_MODULES = ['workspace.svelte.ts', 'main-pane.svelte.ts', 'opened-book.svelte.ts', 'opened-document.svelte.ts'].map((name) =>
  path.join(here, name),
);

const SHARED = '(?:workspace|mainPane|openedBook|openedDocument)';
// `=` that is no comparison and no arrow, and the compound assignments
const ASSIGNED = new RegExp(`\\b${SHARED}\\.\\w+(?:\\[[^\\]]*\\])?\\s*(?:=(?![=>])|\\+\\+|--|[-+*/?|&]{1,2}=)`, 'g');
const BOUND = new RegExp(`bind:[\\w-]+=\\{\\s*${SHARED}\\.`, 'g');

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const full = path.join(dir, name);
    if (statSync(full).isDirectory()) return sources(full);
    return /\.(ts|svelte)$/.test(name) && !name.endsWith('.test.ts') ? [full] : [];
  });
}

test('no view assigns or binds a field of the shared state', () => {
  const found: string[] = [];
  for (const file of sources(src).filter((f) => !OWN_MODULES.includes(f))) {
    const text = readFileSync(file, 'utf8');
    for (const pattern of [ASSIGNED, BOUND])
      for (const m of text.matchAll(pattern)) {
        const line = text.slice(0, m.index).split('\n').length;
        found.push(`${path.relative(src, file)}:${line}: ${m[0]}`);
      }
  }
  expect(found).toEqual([]);
});
