// Text reaches the page as text. The one place where Markdown becomes HTML is the shared
// renderer; any other raw-HTML sink in the interface's sources fails this test.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, test } from 'vitest';

const src = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const ALLOWED = new Set([path.join(src, 'lib/components/Markdown.svelte')]);
const SINKS = [/\{@html\b/, /\binnerHTML\b/, /\bouterHTML\b/, /\binsertAdjacentHTML\b/, /\bdocument\.write\b/];

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const full = path.join(dir, name);
    if (statSync(full).isDirectory()) return sources(full);
    return /\.(svelte|ts|js|mjs)$/.test(name) && !name.endsWith('.test.ts') ? [full] : [];
  });
}

test('no raw HTML sink outside the shared Markdown renderer', () => {
  const found: string[] = [];
  for (const file of sources(src)) {
    if (ALLOWED.has(file)) continue;
    const text = readFileSync(file, 'utf8');
    text.split('\n').forEach((line, i) => {
      if (SINKS.some((re) => re.test(line))) found.push(`${path.relative(src, file)}:${i + 1}: ${line.trim()}`);
    });
  }
  expect(found).toEqual([]);
});

test('the renderer itself holds exactly its one sink', () => {
  const text = readFileSync([...ALLOWED][0], 'utf8');
  expect(text.match(/\{@html\b/g)).toHaveLength(1);
});
