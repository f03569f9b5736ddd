#!/usr/bin/env node
// The print preview of a long book in the running application: the test host (the real command
// table) and the page in WebKitGTK (the desktop shell's engine, through WebKitWebDriver), or in
// Chromium with VOZ_UI_ENGINE=chromium.
//
// The book: 120 chapters of about 2,600 words (312,000 words; about 680 pages at the default
// 6 x 9 layout). The Print Preview tab is opened, and then the layout is changed RUNS times (the
// font size, back and forth). For each preview:
//
//   typesetting  the generate_book_preview_pdf call as the page sees it: the manuscript
//                collected, the Typst source written and Typst run to a PDF;
//   page         the page's own share: from that answer to the first page drawn in the viewer
//                (the PDF read back, opened and its page drawn), with where it goes: reading
//                the PDF (over the bridge, or loaded by its address) and the rest;
//   relayout     for a change: from the change to the generation asked for (the live preview
//                waits 350 ms after the last change).
//
// Also the bare Typst run (the bundled launcher, or the system's typst) on the source the last
// preview wrote, as the floor of typesetting. Goal: the page's share at most 0.3 times the
// typesetting (median over the previews).
//
//   node bench/print_preview_bench.mjs            # WebKitGTK
//   VOZ_UI_ENGINE=chromium node bench/print_preview_bench.mjs
//
// Build first (scripts/test.sh or cmake --build build). RUNS=n changes the layout n times (3);
// CHAPTERS=n writes n chapters.
import { mkdirSync, writeFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { words } from './words.mjs';

const RUNS = Number(process.env.RUNS ?? 3);
const CHAPTERS = Number(process.env.CHAPTERS ?? 120);
const PARAGRAPHS = 26;
const WORDS = 100;
const root = path.join(path.dirname(fileURLToPath(import.meta.url)), '..');
process.env.VOZ_UI_ENGINE ??= 'webkit';
process.env.VOZ_TEST_HOST ??= path.join(root, 'build', 'bin', 'vozododer-test-host');
process.env.VOZ_UI_DIR ??= path.join(root, 'ui');
process.env.VOZ_WEBKIT_DRIVER ??= '/usr/bin/WebKitWebDriver';
process.env.VOZ_CHROMIUM ??= '/usr/bin/chromium';

function longBook() {
  const word = words(11);
  const paragraph = () => {
    const out = [];
    for (let i = 0; i < WORDS; i++) out.push(i === 9 ? `*${word()}*` : word());
    return `${out.join(' ')}.`;
  };
  const files = { 'book.md': '---\ntitle: The Long Book\nauthor_name: A. Writer\n---\n\n# The Long Book\n' };
  for (let c = 1; c <= CHAPTERS; c++) {
    const body = Array.from({ length: PARAGRAPHS }, paragraph).join('\n\n');
    files[`manuscript/chapter-${String(c).padStart(3, '0')}.md`] =
      `---\ntitle: Part of the Road ${c}\nunit_type: chapter\norder: ${c}\ninclude_in_manuscript: true\n---\n\n${body}\n`;
  }
  return files;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const ms = (x) => `${Math.round(x)} ms`;

// In the page, before its scripts: every command call's start and end, and each time a viewer
// draws its first page.
function instrument() {
  window.__calls = [];
  window.__drawn = [];
  new MutationObserver((changes) => {
    for (const change of changes)
      if (change.target.matches?.('[data-pdf-viewer][data-page]') && change.oldValue === null)
        window.__drawn.push(performance.now());
  }).observe(document, { subtree: true, attributes: true, attributeFilter: ['data-page'], attributeOldValue: true });
}

const { startSession } = await import('../tests/ui/harness.mjs');
const { wrapInvoke } = await import('../tests/ui/shared.mjs');
let bookFolder = '';
const session = await startSession({
  prepare(home) {
    bookFolder = path.join(home, 'Documents', 'Vozododer', 'the-long-book');
    for (const [relative, text] of Object.entries(longBook())) {
      const file = path.join(bookFolder, relative);
      mkdirSync(path.dirname(file), { recursive: true });
      writeFileSync(file, text);
    }
  },
});

const previews = [];
let bare = null;
let bareMs = 0;
try {
  const page = await session.openPage({
    init: [
      { content: `(${instrument})();` },
      wrapInvoke((invoke) => async (command, args) => {
        const call = { command, start: performance.now(), end: 0 };
        window.__calls.push(call);
        try {
          return await invoke(command, args);
        } finally {
          call.end = performance.now();
        }
      }),
    ],
  });
  await page.locator('[data-listening="true"]').waitFor();
  const controls = page.getByRole('complementary', { name: 'Project controls' });
  await controls.getByText('The Long Book', { exact: true }).first().click();
  const panel = page.locator('[data-view="book-panel"]');
  await panel.waitFor();
  const long = { timeout: 600_000 };

  // one preview: from what started it to its first page drawn
  const measure = async (startedAt) => {
    const drawnBefore = await page.evaluate(() => window.__drawn.length);
    await page.waitForFunction((n) => window.__drawn.length > n, drawnBefore, long);
    return page.evaluate(
      ({ startedAt }) => {
        const generate = window.__calls.filter((c) => c.command === 'generate_book_preview_pdf').at(-1);
        const drawn = window.__drawn.at(-1);
        const read = window.__calls.filter((c) => c.command === 'read_pdf_file' && c.start >= generate.end).at(-1);
        const fetched = performance
          .getEntriesByType('resource')
          .filter((e) => e.name.includes('book-preview.pdf') && e.startTime >= generate.end)
          .at(-1);
        const reading = read ? read.end - read.start : fetched ? fetched.responseEnd - fetched.startTime : 0;
        return {
          typesetting: generate.end - generate.start,
          page: drawn - generate.end,
          reading,
          relayout: startedAt === null ? null : generate.start - startedAt,
          total: drawn - (startedAt ?? generate.start),
          pages: Number(document.querySelector('[data-pdf-viewer]')?.getAttribute('data-pages') ?? 0),
        };
      },
      { startedAt },
    );
  };

  await panel.getByRole('tab', { name: 'Print Preview' }).click();
  previews.push({ what: 'first preview', ...(await measure(null)) });
  await panel.getByRole('button', { name: 'Type' }).click();
  const size = panel.getByLabel('Font size');
  for (let i = 0; i < RUNS; i++) {
    await page.waitForFunction(() => !document.querySelector('[data-generate-pdf]')?.disabled, undefined, long);
    const changedAt = await page.evaluate(() => performance.now());
    await size.fill(i % 2 ? '11' : '11.5');
    previews.push({ what: `layout change ${i + 1}`, ...(await measure(changedAt)) });
  }

  // the floor: Typst alone on the source the last preview wrote
  const source = path.join(bookFolder, '.vozododer', 'build', 'book-preview', 'book.typ');
  const launcher = path.join(root, 'output', 'typst', 'launcher', 'typst');
  const hasTypst = spawnSync('typst', ['--version']).status === 0;
  const t0 = performance.now();
  bare = spawnSync(hasTypst ? 'typst' : launcher, ['compile', '--root', bookFolder, source, path.join(path.dirname(source), 'bare.pdf')]);
  bareMs = performance.now() - t0;
} finally {
  await session.close();
}

console.log(`engine ${process.env.VOZ_UI_ENGINE}; ${CHAPTERS} chapters, ${(CHAPTERS * PARAGRAPHS * WORDS).toLocaleString('en-US')} words`);
for (const p of previews)
  console.log(
    `  ${p.what.padEnd(16)} ${String(p.pages).padStart(4)} pages   typesetting ${ms(p.typesetting).padStart(8)}   page ${ms(p.page).padStart(7)} (reading the PDF ${ms(p.reading)})   ratio ${(p.page / p.typesetting).toFixed(2)}` +
      (p.relayout === null ? '' : `   change to generation ${ms(p.relayout)}`) +
      `   to the first page ${ms(p.total)}`,
  );
console.log(`  bare Typst run on the same source: ${bare.status === 0 ? ms(bareMs) : `failed (${bare.stderr})`}`);
const ratio = median(previews.map((p) => p.page / p.typesetting));
console.log(`median: typesetting ${ms(median(previews.map((p) => p.typesetting)))}, page ${ms(median(previews.map((p) => p.page)))}, ratio ${ratio.toFixed(2)}`);
console.log(`goal: the page's share at most 0.3 times the typesetting — ${ratio <= 0.3 ? 'met' : 'NOT met'}`);
