// The event names are spelled once on each side: in events.ts for the page, and in the back end's
// sources for the shell and the commands that report progress. A name spelled anywhere else in
// the page, or spelled differently on the two sides, is an event nobody hears.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, test } from 'vitest';
import * as events from './events';

const lib = path.dirname(fileURLToPath(import.meta.url));
const src = path.resolve(lib, '..');
const repo = path.resolve(src, '../..');
const EVENTS_FILE = path.join(lib, 'events.ts');

// an event name in quotes; the markers the page writes into Markdown comments are no quoted names
const QUOTED_NAME = /["'`](vozododer:[a-z-]+)["'`]/g;

function files(dir: string, keep: (name: string) => boolean): string[] {
  return readdirSync(dir).flatMap((name) => {
    const full = path.join(dir, name);
    if (statSync(full).isDirectory()) return files(full, keep);
    return keep(name) ? [full] : [];
  });
}

function namesIn(file: string): string[] {
  return [...readFileSync(file, 'utf8').matchAll(QUOTED_NAME)].map((m) => m[1]);
}

function pageNames(): string[] {
  const names: string[] = [];
  for (const value of Object.values(events)) {
    if (typeof value === 'string') names.push(value);
    else if (value && typeof value === 'object') names.push(...Object.values(value).filter((v) => typeof v === 'string'));
  }
  return names.filter((n) => n.startsWith('vozododer:'));
}

// the folders of the application's own code; tests, benchmarks and the page are left out
const BACK_END = ['app', 'ai', 'codex', 'context', 'core', 'library', 'notes', 'output', 'project', 'records', 'research'];

test('the page and the back end spell the same event names', () => {
  const backEnd = new Set(BACK_END.flatMap((folder) => files(path.join(repo, folder), (n) => /\.(cpp|hpp)$/.test(n))).flatMap(namesIn));
  expect(backEnd.size).toBeGreaterThan(0);
  expect([...new Set(pageNames())].sort()).toEqual([...backEnd].sort());
});

test('no page file but events.ts spells an event name', () => {
  const elsewhere = files(src, (n) => /\.(ts|svelte)$/.test(n) && !/\.test\.ts$/.test(n))
    .filter((file) => file !== EVENTS_FILE)
    .flatMap((file) => namesIn(file).map((name) => `${path.relative(src, file)}: ${name}`));
  expect(elsewhere).toEqual([]);
});
