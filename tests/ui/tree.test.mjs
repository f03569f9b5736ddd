// The manuscript tree of a long book against the real back end: only the rows in view are drawn,
// and a row far down is still reached by scrolling, by the keyboard and by a click, and opens
// its chapter. Each test runs with a HOME of its own and the book laid out there.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { checkAccessibility, closePage } from './harness.mjs';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { HOLD_ANSWER, chapter, eventually, releaseAndSettle, wrapInvoke, writeBook } from './shared.mjs';
import { openBook, rowButton, withBook } from './writing.mjs';

const CHAPTERS = 3000;
const chapterPath = (n) => `manuscript/chapter-${String(n).padStart(4, '0')}.md`;

const LONG_BOOK = { 'book.md': '---\ntitle: Harbour Lights\n---\n\n# Harbour Lights\n' };
for (let n = 1; n <= CHAPTERS; n++)
  LONG_BOOK[chapterPath(n)] = chapter(`Chapter ${n}`, n, `The tide turned in chapter ${n}.\n`);

const drawnRows = (page) =>
  page.evaluate(() =>
    Array.from(document.querySelectorAll('[data-tree-section="Manuscript"] [data-tree-row]'), (row) => row.dataset.treeRow),
  );

/** The chapter number of the tree row holding the focus, and whether the focus is on its open button. */
const focusedRow = (page) =>
  page.evaluate(() => {
    const active = document.activeElement;
    const row = active?.closest('[data-tree-row]');
    return { path: row?.dataset.treeRow ?? '', open: !!active?.hasAttribute('data-row-open') };
  });

/** Presses `key` until the open button of the row at `path` holds the focus. */
async function tabTo(page, key, path, limit) {
  for (let presses = 0; presses < limit; presses++) {
    const now = await focusedRow(page);
    if (now.path === path && now.open) return;
    await page.keyboard.press(key);
  }
  assert.fail(`${key} did not reach ${path} in ${limit} presses (at ${(await focusedRow(page)).path})`);
}

async function opened(page, n) {
  const editor = page.locator(`[data-prose-editor="${chapterPath(n)}"] .prose-editor`);
  await editor.waitFor();
  await eventually(async () => assert.match(await editor.textContent(), new RegExp(`chapter ${n}\\.`)));
  await page.locator(`[data-tree-row="${chapterPath(n)}"] [aria-current="page"]`).waitFor();
}

describe('a long manuscript tree', () => {
  test(
    'draws the rows in view; a row at the end is reached by scrolling, by the keyboard and by a click, and opens its chapter',
    withBook(LONG_BOOK, async (session) => {
      const page = await session.openPage();
      await openBook(page);
      await rowButton(page, chapterPath(1)).waitFor();
      const first = await drawnRows(page);
      assert.ok(first.length < 200, `${first.length} rows drawn of a tree of ${CHAPTERS} chapters`);
      assert.equal(first[0], chapterPath(1));

      // the pane scrolls over the whole tree: at its end the last chapter and the book's notes are
      // drawn (scrolled to the end again while what the opening still brings lengthens the pane)
      await eventually(
        async () => {
          await page.evaluate(() => {
            let pane = document.querySelector('[data-tree-section="Manuscript"]').parentElement;
            while (!/(auto|scroll)/.test(getComputedStyle(pane).overflowY)) pane = pane.parentElement;
            pane.scrollTop = pane.scrollHeight;
            return new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn)));
          });
          const rows = await drawnRows(page);
          const end = rows.includes(chapterPath(CHAPTERS)) && rows.at(-1) === '__vozododer__/manuscript-notes';
          assert.ok(end, `drawn at the end: ${rows.slice(-3).join(' ')}`);
        },
        { tries: 600 },
      );
      await rowButton(page, chapterPath(CHAPTERS)).waitFor();
      await rowButton(page, '__vozododer__/manuscript-notes').waitFor();
      const last = await drawnRows(page);
      assert.ok(last.length < 200, `${last.length} rows drawn at the end`);
      assert.ok(!last.includes(chapterPath(1)));

      // a click on a row far down opens its chapter
      await rowButton(page, chapterPath(CHAPTERS - 10)).click();
      await opened(page, CHAPTERS - 10);

      // Tab walks down to the next chapter, Enter opens it
      await rowButton(page, chapterPath(CHAPTERS - 10)).focus();
      await tabTo(page, 'Tab', chapterPath(CHAPTERS - 9), 12);
      await page.keyboard.press('Enter');
      await opened(page, CHAPTERS - 9);

      // Shift+Tab walks up past the first row drawn: the rows above are drawn as the focus comes
      const firstDrawn = Math.min(
        ...(await drawnRows(page)).map((p) => /chapter-(\d+)\.md$/.exec(p)).filter(Boolean).map((m) => Number(m[1])),
      );
      const above = firstDrawn - 3;
      assert.ok(!(await drawnRows(page)).includes(chapterPath(above)));
      await rowButton(page, chapterPath(CHAPTERS - 9)).focus();
      await tabTo(page, 'Shift+Tab', chapterPath(above), 3 * (CHAPTERS - 9 - above) + 12);
      await page.keyboard.press('Enter');
      await opened(page, above);
      await checkAccessibility(page, 'a long manuscript tree');
      await closePage(page);
    }),
  );

  test(
    "a book opened shows its tree and its overview while its index is still brought up to date",
    withBook(
      { 'book.md': '---\ntitle: Harbour Lights\n---\n\n# Harbour Lights\n', [chapterPath(1)]: chapter('Chapter 1', 1, 'The tide turned in chapter 1.\n') },
      async (session) => {
        const page = await session.openPage({ init: HOLD_ANSWER });
        await page.evaluate(() => window.__hold('inspect_project'));
        const controls = page.getByRole('complementary', { name: 'Project controls' });
        await controls.locator('[data-library-book]').filter({ hasText: 'Harbour Lights' }).click();
        await rowButton(page, chapterPath(1)).waitFor();
        await page.locator('[data-view="book-panel"]').waitFor();
        // the index is brought up to date once the tree is in, and its answer is still held
        await page.waitForFunction(() => window.__holding() === 1);
        await releaseAndSettle(page);
        await rowButton(page, chapterPath(1)).click();
        await opened(page, 1);
        await closePage(page);
      },
    ),
  );

  // A book opened again is drawn with the tree read for this opening: the tree listed at its
  // last opening (a chapter retitled outside since) is never drawn, not even for a moment.
  test(
    'a book opened again never draws the tree it showed before',
    withBook(
      { 'book.md': '---\ntitle: Harbour Lights\n---\n\n# Harbour Lights\n', [chapterPath(1)]: chapter('Chapter 1', 1, 'The tide turned in chapter 1.\n') },
      async (session, folder) => {
        const page = await session.openPage({ init: HOLD_ANSWER });
        await openBook(page);
        await rowButton(page, chapterPath(1)).filter({ hasText: 'Chapter 1' }).waitFor();
        await openBook(page, 'Small Book');
        await page.locator('[data-tree-row="manuscript/prologue.md"]').waitFor();
        writeFileSync(path.join(folder, chapterPath(1)), chapter('The Lighthouse', 1, 'The tide turned in chapter 1.\n'));
        // every title the first chapter's row shows, from the click until the new listing is in
        await page.evaluate((row) => {
          window.__titles = [];
          new MutationObserver(() => {
            const title = document.querySelector(`[data-tree-row="${row}"] [data-row-open] .truncate`)?.textContent?.trim();
            if (title && window.__titles.at(-1) !== title) window.__titles.push(title);
          }).observe(document.body, { childList: true, subtree: true, characterData: true });
          window.__hold('list_tree_entries');
        }, chapterPath(1));
        const controls = page.getByRole('complementary', { name: 'Project controls' });
        await controls.locator('[data-library-book]').filter({ hasText: 'Harbour Lights' }).click();
        await page.waitForFunction(() => window.__holding() === 1);
        await releaseAndSettle(page);
        await rowButton(page, chapterPath(1)).filter({ hasText: 'The Lighthouse' }).waitFor();
        assert.deepEqual(await page.evaluate(() => window.__titles), ['1: The Lighthouse']);
        await closePage(page);
      },
      {
        prepare(home) {
          writeBook(home, 'small-book', {
            'book.md': '---\ntitle: Small Book\n---\n\n# Small Book\n',
            'manuscript/prologue.md': '---\nunit_type: prologue\ntitle: Prologue\n---\n\nA start.\n',
          });
        },
      },
    ),
  );

  // What a click on a chapter asks besides its text (its annotations and image layouts) waits
  // until its text has been drawn.
  test(
    "a chapter's side data is asked for after its text",
    withBook(
      {
        'book.md': '---\ntitle: Harbour Lights\n---\n\n# Harbour Lights\n',
        [chapterPath(1)]: chapter('Chapter 1', 1, 'The tide turned in chapter 1.\n'),
        [chapterPath(2)]: chapter('Chapter 2', 2, 'The tide turned in chapter 2.\n'),
      },
      async (session) => {
        const page = await session.openPage({
          init: wrapInvoke((invoke) => {
            window.__asked = [];
            return (command, args) => {
              window.__asked.push(command);
              return invoke(command, args);
            };
          }),
        });
        const controls = page.getByRole('complementary', { name: 'Project controls' });
        await controls.locator('[data-library-book]').filter({ hasText: 'Harbour Lights' }).click();
        await rowButton(page, chapterPath(1)).click();
        await opened(page, 1);
        // the first chapter's side data has been asked for: what is asked from here is the second's
        await eventually(async () =>
          assert.ok((await page.evaluate(() => window.__asked)).includes('list_prose_annotations')),
        );
        // the moment the second chapter's text is in the page: what had been asked
        await page.evaluate((path) => {
          window.__atText = null;
          new MutationObserver((records, observer) => {
            const editor = document.querySelector(`[data-prose-editor="${path}"] .prose-editor`);
            if (!editor || !/chapter 2\./.test(editor.textContent)) return;
            observer.disconnect();
            window.__atText = { asked: window.__asked.slice() };
          }).observe(document.body, { childList: true, subtree: true, characterData: true });
          window.__asked = [];
        }, chapterPath(2));
        await rowButton(page, chapterPath(2)).click();
        await opened(page, 2);
        const atText = await page.evaluate(() => window.__atText);
        assert.deepEqual(atText.asked.filter((c) => c === 'list_prose_annotations' || c === 'list_image_layouts'), []);
        await eventually(async () => assert.ok((await page.evaluate(() => window.__asked)).includes('list_prose_annotations')));
        await closePage(page);
      },
    ),
  );
});

describe('a file that cannot be read', () => {
  test(
    'is listed by its name, marked, and says why when opened',
    withBook(
      {
        'book.md': '---\ntitle: Harbour Lights\n---\n\n# Harbour Lights\n',
        'manuscript/chapter-1.md': chapter('Chapter 1', 1000, 'The tide turned.\n'),
        // Latin-1, not UTF-8
        'manuscript/chapter-2.md': Buffer.from('---\ntitle: Caf\xe9\nunit_type: chapter\norder: 2000\n---\n\nCaf\xe9.\n', 'latin1'),
      },
      async (session) => {
        const page = await session.openPage();
        await openBook(page);
        const marker = page.locator('[data-tree-row="manuscript/chapter-2.md"] [data-unreadable]');
        await marker.waitFor();
        assert.equal(await marker.getAttribute('data-tooltip'), 'stream did not contain valid UTF-8');
        assert.match(await rowButton(page, 'manuscript/chapter-2.md').textContent(), /chapter-2\.md\s*Unreadable/);
        assert.match(await rowButton(page, 'manuscript/chapter-1.md').textContent(), /Chapter 1/);
        await rowButton(page, 'manuscript/chapter-2.md').click();
        await page
          .locator('#status')
          .getByText('Could not read manuscript/chapter-2.md: stream did not contain valid UTF-8')
          .waitFor();
        await checkAccessibility(page, 'a tree with a file that cannot be read');
        await closePage(page);
      },
    ),
  );
});
