// Rules every view shares, held for every component: Enter in a dialog's field does what its main
// button does, which holds when every other button says it is no submit button; every dialog is
// the shared shell, which keeps keystrokes from the text behind it; and tooltips are the page's
// own (`data-tooltip`): the engine draws a `title` over everything, and keeps it after its
// element is gone.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, test } from 'vitest';

const src = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const SHELL = path.join(src, 'lib/components/Modal.svelte');

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const full = path.join(dir, name);
    if (statSync(full).isDirectory()) return sources(full);
    return name.endsWith('.svelte') ? [full] : [];
  });
}

/** Each opening tag the pattern names, with its file and line. */
function tags(pattern: RegExp): Array<{ where: string; tag: string }> {
  const found: Array<{ where: string; tag: string }> = [];
  for (const file of sources(src)) {
    const text = readFileSync(file, 'utf8');
    for (const m of text.matchAll(pattern)) {
      const line = text.slice(0, m.index).split('\n').length;
      found.push({ where: `${path.relative(src, file)}:${line}`, tag: m[0] });
    }
  }
  return found;
}

// a tag's attributes may hold ">" inside braces (arrow functions); these tags have none that
// nest further
const BUTTONS = /<(button|[A-Z]\w*\.(?:Close|Cancel|Action|Trigger))\b(?:[^>{]|\{[^{}]*(?:\{[^{}]*\}[^{}]*)*\})*>/g;

test('every button says whether it submits its form', () => {
  const untyped = tags(BUTTONS)
    .filter(({ tag }) => !/\stype=/.test(tag))
    .map(({ where, tag }) => `${where}: ${tag.split('\n')[0]}`);
  expect(untyped).toEqual([]);
});

test('every dialog is the shared dialog shell', () => {
  const roots = tags(/<(?:Dialog|AlertDialog)\.(?:Root|Content)\b/g)
    .filter(({ where }) => !where.startsWith(path.relative(src, SHELL)))
    .map(({ where, tag }) => `${where}: ${tag}`);
  expect(roots).toEqual([]);
});

test('no element asks the engine for its own tooltip', () => {
  // an element's title attribute, or an SVG's title element; components' title props are theirs
  const titled = tags(/<(?:[a-z][\w-]*\b[^>]*?\stitle=|title>)/g).map(({ where, tag }) => `${where}: ${tag.split('\n')[0]}`);
  expect(titled).toEqual([]);
});
