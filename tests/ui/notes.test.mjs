// The notes gallery, beat sheets, chapter notes and note source links against the real back
// end: a chapter's and the book's notes as cards with previews, notes added from a gallery, the
// planning companions opened from the editor, and a note's quote followed back to the passage.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { checkAccessibility, closePage } from './harness.mjs';
import { chapter, clickHolding, HOLD_ANSWER, markWords, pageSettled, releaseAndSettle, writeBook } from './shared.mjs';
import { cursorBefore, openBook, openRow, rowButton, withBook } from './writing.mjs';

const CHAPTER_1 = 'manuscript/chapter-1.md';
const CHAPTER_2 = 'manuscript/chapter-2.md';
const LONG = Array.from({ length: 30 }, (_, i) => `Word${i} about the mill.`).join(' ');

const BOOK = {
  'book.md': '---\ntitle: Harbour Lights\n---\n\n# Harbour Lights\n',
  [CHAPTER_1]: chapter('The Mill', 1, 'The rain kept falling on the old mill. Mara said the tide turns at dusk.\n'),
  [CHAPTER_2]: chapter('The Ferry', 2, 'The ferry crossed at dawn.\n'),
  'manuscript/chapter-1.notes/idea.md': `---\ntype: note\ntitle: Idea\n---\n\n# Idea\n\n${LONG}\n`,
  'notes/loose.md': '---\ntype: note\ntitle: Loose End\n---\n',
  'notes/quote.md':
    '---\ntype: note\ntitle: Tide Quote\nlinked_chapter: manuscript/chapter-1.md\n---\n\nShe says \u201cthe tide turns\u201d[[locate:the tide turns]] and leaves.\n',
};

const folderRow = (chapterPath) => `__vozododer__/chapter-notes/${encodeURIComponent(chapterPath)}`;
// The manuscript rows drawn from `path` on, `count` of them.
const rowsFrom = async (page, path, count = 3) => {
  const order = await page.evaluate(() => [...document.querySelectorAll('[data-tree-section="Manuscript"] [data-tree-row]')].map((r) => r.dataset.treeRow));
  return order.slice(order.indexOf(path), order.indexOf(path) + count);
};
const gallery = (page) => page.locator('[data-view="notes-gallery"]');
const card = (page, relativePath) => page.locator(`[data-note-card="${relativePath}"]`);

/** Opens a note from the gallery of chapter 1's notes. */
async function openChapterNote(page, relativePath) {
  await openBook(page);
  await openRow(page, CHAPTER_1);
  await rowButton(page, folderRow(CHAPTER_1)).click();
  await card(page, relativePath).click();
}

describe('notes gallery', () => {
  test(
    "a second book's gallery reads its previews while the first book's are still being read",
    withBook(
      {
        ...BOOK,
        '../tide-tables/book.md': '---\ntitle: Tide Tables\n---\n\n# Tide Tables\n',
        '../tide-tables/manuscript/chapter-1.md': chapter('Low Water', 1, 'The sea went out.\n'),
        '../tide-tables/notes/tides.md': '---\ntype: note\ntitle: Tide Note\n---\n\nCheck the spring tides.\n',
      },
      async (session) => {
        const page = await session.openPage({ init: HOLD_ANSWER });
        await openBook(page);
        await page.evaluate(() => window.__hold('read_tree_entry'));
        await rowButton(page, '__vozododer__/manuscript-notes').click();
        await card(page, 'notes/loose.md').waitFor();
        await page.waitForFunction(() => window.__holding() === 1);

        await openBook(page, 'Tide Tables');
        await page.locator(`[data-tree-row="${CHAPTER_1}"]`).filter({ hasText: 'Low Water' }).waitFor();
        await rowButton(page, '__vozododer__/manuscript-notes').click();
        await card(page, 'notes/tides.md').waitFor();
        await pageSettled(page);
        await page.evaluate(() => window.__release());
        await pageSettled(page);
        assert.equal(await card(page, 'notes/tides.md').locator('[data-note-excerpt]').textContent(), 'Check the spring tides.');
        await closePage(page);
      },
    ),
  );

  test(
    'a chapter\'s and the book\'s Notes folders list their notes as cards with previews; an empty one says so, and a note added there opens',
    withBook(BOOK, async (session, folder) => {
      const page = await session.openPage();
      await openBook(page);

      // the chapter's folder: its note, its preview cut at 220 characters
      await rowButton(page, CHAPTER_1).click();
      await rowButton(page, folderRow(CHAPTER_1)).click();
      await gallery(page).waitFor();
      // titled as the tree names the chapter
      assert.match(await gallery(page).locator('h1').textContent(), /The Mill$/);
      assert.equal(await gallery(page).locator('.eyebrow').first().textContent(), 'Chapter Notes');
      // a note linked to the chapter is one of its notes too
      await card(page, 'notes/quote.md').waitFor();
      const excerpt = card(page, 'manuscript/chapter-1.notes/idea.md').locator('[data-note-excerpt]');
      await page.waitForFunction(() => document.querySelector('[data-note-excerpt]')?.textContent?.endsWith('...'));
      const shown = await excerpt.textContent();
      assert.equal(shown, `${`Idea ${LONG}`.slice(0, 220).trim()}...`);

      // the book's folder: notes tied to no chapter; a note with nothing in its body has no preview
      await rowButton(page, '__vozododer__/manuscript-notes').click();
      await card(page, 'notes/loose.md').waitFor();
      assert.equal(await gallery(page).locator('h1').textContent(), 'Manuscript Notes');
      assert.equal(await card(page, 'notes/loose.md').locator('[data-note-excerpt]').textContent(), 'No preview text yet.');
      assert.equal(await card(page, 'manuscript/chapter-1.notes/idea.md').count(), 0);
      assert.equal(await card(page, 'notes/quote.md').count(), 0);
      await checkAccessibility(page, 'the notes gallery');

      // a chapter without notes
      await rowButton(page, CHAPTER_2).click();
      await page.locator(`[data-prose-editor="${CHAPTER_2}"]`).waitFor();
      await rowButton(page, folderRow(CHAPTER_2)).click();
      await page.locator('[data-notes-empty]').waitFor();
      assert.equal(await page.locator('[data-notes-empty] h2').textContent(), 'No notes yet');
      assert.equal(await page.locator('[data-notes-empty] p').textContent(), 'Add chapter note to start collecting stray ideas.');
      await checkAccessibility(page, 'an empty notes gallery');

      await page.getByRole('button', { name: 'Add chapter note' }).click();
      await page.waitForFunction(() => /\.md$/.test(document.querySelector('[data-prose-editor]')?.getAttribute('data-prose-editor') ?? ''));
      const created = await page.locator('[data-prose-editor]').getAttribute('data-prose-editor');
      assert.ok(existsSync(path.join(folder, created)), `${created} was written`);
      assert.match(readFileSync(path.join(folder, created), 'utf8'), /linked_chapter: "?manuscript\/chapter-2\.md"?/);
      // the new note is listed under its chapter
      await page.locator(`[data-tree-row="${created}"]`).waitFor();
      await closePage(page);
    }),
  );
});

/**
 * In the page: holds its next `read_tree_entry` of `held` (or, given `{ command }`, its next call
 * of that command) until `window.__hold.release()`. Run before the page's scripts (as an init
 * script) it also holds a read made as the page starts.
 */
function holdInPage(held) {
  window.__hold = { asked: false, delivered: false };
  const gate = new Promise((resolve) => (window.__hold.release = resolve));
  const isHeld = (command, args) =>
    typeof held === 'string' ? command === 'read_tree_entry' && args?.relativePath === held : command === held.command;
  const wrap = (bridge) => {
    const invoke = bridge.invoke;
    bridge.invoke = (command, args) => {
      if (!isHeld(command, args) || window.__hold.asked) return invoke(command, args);
      window.__hold.asked = true;
      return gate
        .then(() => invoke(command, args))
        .finally(() => {
          window.__hold.delivered = true;
        });
    };
  };
  if (window.__VOZODODER__) return wrap(window.__VOZODODER__);
  let bridge;
  Object.defineProperty(window, '__VOZODODER__', {
    configurable: true,
    get: () => bridge,
    set: (value) => wrap((bridge = value)),
  });
}

/** The test's side of `holdInPage`: `delivered()` also waits for what the answer's reader draws. */
function heldRead(page) {
  return {
    asked: () => page.waitForFunction(() => window.__hold.asked),
    release: () => page.evaluate(() => window.__hold.release()),
    async delivered() {
      await page.waitForFunction(() => window.__hold.delivered);
      // what the answer's reader does next runs in later tasks and frames
      await page.evaluate(() => new Promise((resolve) => setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(resolve)), 0)));
    },
  };
}

/** Holds the page's next `read_tree_entry` of `relativePath` (or call of `{ command }`) until `release()`. */
async function holdRead(page, relativePath) {
  await page.evaluate(holdInPage, relativePath);
  return heldRead(page);
}

const SALT_ROADS = { 'book.md': '---\ntitle: Salt Roads\n---\n\n# Salt Roads\n', [CHAPTER_1]: chapter('The Road', 1, 'Dust.\n') };

/** A page that opens a chapter and is closed once that place is stored, to be restored next. */
async function leavePlaceAt(session, relativePath) {
  const before = await session.openPage();
  await openBook(before);
  await openRow(before, relativePath);
  await before.waitForFunction(
    (place) => (localStorage.getItem('vozododer-last-workspace-location') ?? '').includes(place),
    relativePath,
  );
  await closePage(before);
}

describe('choosing quickly in the tree', () => {
  test(
    'a chapter chosen and then its Notes folder before the chapter has loaded ends on the Notes folder',
    withBook(BOOK, async (session) => {
      const page = await session.openPage();
      await openBook(page);
      const chapterRead = await holdRead(page, CHAPTER_1);
      await rowButton(page, CHAPTER_1).click();
      await chapterRead.asked();
      await rowButton(page, folderRow(CHAPTER_1)).click();
      await card(page, 'manuscript/chapter-1.notes/idea.md').waitFor();

      await chapterRead.release();
      await chapterRead.delivered();
      assert.equal(await page.locator('[data-prose-editor]').count(), 0, 'the chapter does not replace the gallery');
      assert.equal(await gallery(page).isVisible(), true);
      assert.equal(await page.locator(`[data-tree-row="${folderRow(CHAPTER_1)}"] [aria-current="page"]`).count(), 1, 'the folder stays the chosen row');

      // and the other way round: the folder's gallery is left for the chapter
      await rowButton(page, CHAPTER_1).click();
      await page.locator(`[data-prose-editor="${CHAPTER_1}"] .prose-editor`).waitFor();
      await closePage(page);
    }),
  );

  test(
    'a chapter chosen while the last place is still being restored stays open',
    withBook(BOOK, async (session) => {
      await leavePlaceAt(session, CHAPTER_2);

      const page = await session.openPage({ init: { fn: holdInPage, arg: CHAPTER_2 } });
      const restoredRead = heldRead(page);
      await restoredRead.asked();
      await rowButton(page, CHAPTER_1).click();
      const chosen = page.locator(`[data-prose-editor="${CHAPTER_1}"] .prose-editor`);
      await chosen.waitFor();

      await restoredRead.release();
      await restoredRead.delivered();
      assert.equal(await chosen.isVisible(), true, 'the restored chapter does not replace the chosen one');
      assert.equal(await page.locator(`[data-prose-editor="${CHAPTER_2}"]`).count(), 0);
      assert.equal(await page.locator(`[data-tree-row="${CHAPTER_1}"] [aria-current="page"]`).count(), 1, 'the chosen chapter stays the chosen row');
      await closePage(page);
    }),
  );

  test(
    'a chapter chosen while its book is still opening is not replaced by the book overview',
    withBook(
      BOOK,
      async (session) => {
        // the book's tree is known from an earlier opening, so its rows are there at once
        const page = await session.openPage();
        await openBook(page);
        await openBook(page, 'Salt Roads');
        const opening = await holdRead(page, { command: 'inspect_project' });
        const controls = page.getByRole('complementary', { name: 'Project controls' });
        await controls.locator('[data-library-book]').filter({ hasText: 'Harbour Lights' }).click();
        await opening.asked();
        await rowButton(page, CHAPTER_1).click();
        const chosen = page.locator(`[data-prose-editor="${CHAPTER_1}"] .prose-editor`);
        await chosen.waitFor();

        await opening.release();
        await opening.delivered();
        // the book's opening ends once its tree is listed again
        await rowButton(page, CHAPTER_2).waitFor();
        assert.equal(await chosen.isVisible(), true, 'the overview does not replace the chosen chapter');
        assert.equal(await page.locator('[data-document-path]').filter({ hasText: 'book.md' }).count(), 0);
        assert.equal(await page.locator(`[data-tree-row="${CHAPTER_1}"] [aria-current="page"]`).count(), 1, 'the chosen chapter stays the chosen row');
        await closePage(page);
      },
      { prepare: (home) => writeBook(home, 'salt-roads', SALT_ROADS) },
    ),
  );

  test(
    'another book chosen while the last place is still being restored stays open',
    withBook(
      BOOK,
      async (session) => {
        await leavePlaceAt(session, CHAPTER_2);

        const page = await session.openPage({ init: { fn: holdInPage, arg: CHAPTER_2 } });
        const restoredRead = heldRead(page);
        await restoredRead.asked();
        const controls = await openBook(page, 'Salt Roads');
        await controls.getByRole('button', { name: 'Open Salt Roads' }).waitFor();

        await restoredRead.release();
        await restoredRead.delivered();
        assert.equal(await controls.getByRole('button', { name: 'Open Salt Roads' }).isVisible(), true, 'the restored book does not take the place back');
        assert.equal(await page.locator('[data-prose-editor]').count(), 0, 'the restored chapter is not shown over the chosen book');
        await closePage(page);
      },
      { prepare: (home) => writeBook(home, 'salt-roads', SALT_ROADS) },
    ),
  );
});

describe('choosing a settings view while a book opens', () => {
  test(
    'the settings view stays shown once the book has opened behind it',
    withBook(BOOK, async (session) => {
      const page = await session.openPage();
      const opening = await holdRead(page, { command: 'inspect_project' });
      const controls = page.getByRole('complementary', { name: 'Project controls' });
      await controls.locator('[data-library-book]').filter({ hasText: 'Harbour Lights' }).click();
      await opening.asked();
      await page.getByRole('button', { name: 'Settings', exact: true }).click();
      await page.getByRole('navigation', { name: 'Settings' }).getByRole('button', { name: 'Appearance' }).click();
      const appearance = page.locator('[data-view="appearance-settings"]');
      await appearance.waitFor();

      await opening.release();
      await opening.delivered();
      // the opening ends with the book's trees read: back in the library its chapters are listed
      await page.getByRole('button', { name: 'Back to books' }).click();
      await page.locator(`[data-tree-row="${CHAPTER_1}"]`).waitFor();
      assert.equal(await appearance.isVisible(), true, 'the opened book does not take the main pane back');
      await closePage(page);
    }),
  );
});

describe('a note opened from its card', () => {
  test(
    'its remembered place, answered after typing began, does not move the caret',
    withBook(BOOK, async (session, folder) => {
      const IDEA = 'manuscript/chapter-1.notes/idea.md';
      await session.invoke('save_document_position', {
        request: {
          projectPath: folder,
          documentPath: IDEA,
          mode: 'preview',
          cursorOffset: 120,
          selectionAnchorOffset: 120,
          selectionHeadOffset: 120,
          viewportAnchorOffset: 120,
          scrollTop: 0,
        },
      });
      const page = await session.openPage({ init: HOLD_ANSWER });
      await openBook(page);
      await openRow(page, CHAPTER_1);
      await rowButton(page, folderRow(CHAPTER_1)).click();
      await page.evaluate(() => window.__hold('get_document_position'));
      await card(page, IDEA).click();
      await page.locator(`[data-prose-editor="${IDEA}"] .prose-editor`).waitFor();
      await page.waitForFunction(() => window.__holding() === 1);
      await cursorBefore(page, 'Word0 ');
      await page.keyboard.type('Z');
      await releaseAndSettle(page);
      await page.keyboard.type('Y');
      assert.match(await page.locator('.prose-editor').innerText(), /ZYWord0 about the mill\./);
      await closePage(page);
    }),
  );
});

describe('a note captured from a board member', () => {
  test("shows the member's portrait in the tree, as on its card, titled with whom it was captured from", withBook(
    {
      ...BOOK,
      'notes/coach.md':
        '---\ntype: note\ntitle: Tighten the mill\nlinked_chapter: manuscript/chapter-1.md\nboard_member_id: writing-coach\nboard_member_name: Writing Coach\n---\n\nThe rain kept falling twice.\n',
    },
    async (session) => {
      const page = await session.openPage();
      await openBook(page);
      await openRow(page, CHAPTER_1);
      await rowButton(page, folderRow(CHAPTER_1)).click();
      const portrait = page.locator('[data-tree-row="notes/coach.md"] img[alt="Captured from Writing Coach"]');
      await portrait.waitFor();
      assert.equal(await portrait.getAttribute('data-tooltip'), 'Captured from Writing Coach');
      await page.waitForFunction(() => document.querySelector('[data-tree-row="notes/coach.md"] img')?.naturalWidth > 0);
      const card = page.locator('[data-note-card="notes/coach.md"] img');
      assert.equal(await card.getAttribute('src'), await portrait.getAttribute('src'));
      // a note of the author's own keeps its sticky note
      assert.equal(await page.locator('[data-tree-row="notes/quote.md"] img').count(), 0);
      await checkAccessibility(page, 'a captured note in the tree', '[data-tree-section="Manuscript"]');
      await closePage(page);
    },
  ));
});

describe('a chapter brought back by a restart', () => {
  test(
    "shows the tree as an opening does: the chapter's annotation badge, its notes, and a note's older quote as a source link",
    withBook(BOOK, async (session, folder) => {
      await markWords(session, folder, CHAPTER_1, 'kept falling');
      const page = await session.openPage();
      await openBook(page);
      await openRow(page, CHAPTER_1);
      // the place the window comes back to is the open chapter
      await page.waitForFunction((p) => (localStorage.getItem('vozododer-last-workspace-location') ?? '').includes(p), CHAPTER_1);
      await page.reload();
      await page.locator(`[data-prose-editor="${CHAPTER_1}"] .prose-editor`).waitFor();

      await page.locator(`[data-tree-row="${CHAPTER_1}"] .badge`).filter({ hasText: '1 annotation' }).waitFor();
      // the chapter's Notes folder holds its notes without a row clicked first
      await page.locator(`[data-tree-row="${folderRow(CHAPTER_1)}"] button[aria-label="Expand Notes"]`).click();
      await rowButton(page, 'notes/quote.md').click();
      await page.locator('[data-prose-editor="notes/quote.md"] .prose-editor').waitFor();
      const button = page.locator('[data-note-source-link]');
      await button.waitFor();
      assert.equal(await button.getAttribute('title'), 'Highlight "the tide turns" in the manuscript');
      assert.doesNotMatch(readFileSync(path.join(folder, 'notes/quote.md'), 'utf8'), /\[\[locate:/);
      await closePage(page);
    }),
  );
});

describe('beat sheets, chapter notes and source links', () => {
  test(
    'the chapter\'s beat sheet opens from the toolbar and leads back; a note\'s "Notes" button opens the chapter notes as a gallery',
    withBook(BOOK, async (session, folder) => {
      const page = await session.openPage();
      await openBook(page);
      await openRow(page, CHAPTER_1);
      await page.getByRole('button', { name: 'Beat Sheet' }).click();
      await page.locator('[data-prose-editor="manuscript/chapter-1.beat-sheet.md"] .prose-editor').waitFor();
      assert.ok(existsSync(path.join(folder, 'manuscript/chapter-1.beat-sheet.md')));
      await page.getByRole('button', { name: 'Chapter' }).click();
      await page.locator(`[data-prose-editor="${CHAPTER_1}"] .prose-editor`).waitFor();

      // a note linked to the chapter leads to the chapter's notes, shown as cards
      await rowButton(page, folderRow(CHAPTER_1)).click();
      await card(page, 'notes/quote.md').click();
      await page.locator('[data-prose-editor="notes/quote.md"] .prose-editor').waitFor();
      await page.locator('[data-document-header] button[data-tooltip="Back to chapter notes"]').click();
      await gallery(page).waitFor();
      assert.match(await gallery(page).locator('h1').textContent(), /The Mill$/);
      await card(page, 'manuscript/chapter-1.notes/idea.md').waitFor();
      assert.ok(existsSync(path.join(folder, 'manuscript/chapter-1.notes.md')));
      assert.equal(await page.locator('[data-prose-editor]').count(), 0, 'the notes file is not shown as text');
      await closePage(page);
    }),
  );

  test(
    'a new beat sheet opens under a heading naming its chapter, is listed under the chapter, and is listed again after a restart',
    withBook(BOOK, async (session, folder) => {
      const page = await session.openPage({ init: HOLD_ANSWER });
      await openBook(page);
      await openRow(page, CHAPTER_1);
      const sheet = 'manuscript/chapter-1.beat-sheet.md';
      await page.getByRole('button', { name: 'Beat Sheet' }).click();
      const editor = page.locator(`[data-prose-editor="${sheet}"] .prose-editor`);
      await editor.waitFor();
      await editor.getByRole('heading', { name: 'Beat Sheet: The Mill' }).waitFor();
      assert.equal(await page.getByRole('textbox', { name: 'Document title' }).inputValue(), 'Beat Sheet: The Mill');
      assert.match(readFileSync(path.join(folder, sheet), 'utf8'), /^---\nid: beat_sheet\.[^\n]+\ntype: beat_sheet\nfor: manuscript\/chapter-1\.md\n---\n\n# Beat Sheet: The Mill\n$/);
      // listed under its chapter, before the chapter's notes, as the open document
      const row = page.locator(`[data-tree-row="${sheet}"]`);
      await row.locator('[aria-current="page"]').filter({ hasText: 'Beat Sheet' }).waitFor();
      assert.deepEqual(await rowsFrom(page, CHAPTER_1), [CHAPTER_1, sheet, folderRow(CHAPTER_1)]);

      // the window brought back on the beat sheet lists it again; the other chapter has none
      await page.waitForFunction((p) => (localStorage.getItem('vozododer-last-workspace-location') ?? '').includes(p), sheet);
      await page.reload();
      await editor.waitFor();
      await row.waitFor();
      assert.equal(await page.getByRole('textbox', { name: 'Document title' }).inputValue(), 'Beat Sheet: The Mill');
      await openRow(page, CHAPTER_2);
      await page.locator(`[data-tree-row="${folderRow(CHAPTER_2)}"]`).waitFor();
      await pageSettled(page);
      assert.equal(await page.locator('[data-kind="beat_sheet"]').count(), 0);
      // opened from its row
      await openRow(page, CHAPTER_1);
      await rowButton(page, sheet).click();
      await editor.waitFor();
      await closePage(page);
    }),
  );

  test(
    "a beat sheet already in the book is listed under its chapter once the chapter is clicked, and only there",
    withBook(BOOK, async (session, folder) => {
      const sheet = 'manuscript/chapter-2.beat-sheet.md';
      writeFileSync(path.join(folder, sheet), `---\ntype: beat_sheet\nfor: ${CHAPTER_2}\n---\n\n- The crossing\n`);
      const page = await session.openPage({ init: HOLD_ANSWER });
      await openBook(page);
      await openRow(page, CHAPTER_2);
      await page.locator(`[data-tree-row="${sheet}"]`).waitFor();
      assert.deepEqual(await rowsFrom(page, CHAPTER_2), [CHAPTER_2, sheet, folderRow(CHAPTER_2)]);
      // another chapter, which has none, folds this one and lists no beat sheet of its own
      await openRow(page, CHAPTER_1);
      await page.locator(`[data-tree-row="${folderRow(CHAPTER_1)}"]`).waitFor();
      await pageSettled(page);
      assert.equal(await page.locator('[data-kind="beat_sheet"]').count(), 0);
      await openRow(page, CHAPTER_2);
      await rowButton(page, sheet).click();
      await page.locator(`[data-prose-editor="${sheet}"] .prose-editor`).getByText('The crossing').waitFor();
      await closePage(page);
    }),
  );

  test(
    'a chapter opened while the beat sheet is made stays the one shown',
    withBook(BOOK, async (session, folder) => {
      const page = await session.openPage({ init: HOLD_ANSWER });
      await openBook(page);
      await openRow(page, CHAPTER_1);
      await page.evaluate(() => window.__hold('open_or_create_beat_sheet_for_manuscript_unit'));
      await page.getByRole('button', { name: 'Beat Sheet' }).click();
      await page.waitForFunction(() => window.__holding() === 1);
      await openRow(page, CHAPTER_2);
      await page.evaluate(() => window.__release());
      await page.waitForFunction(() => window.__released === 1);
      // an opening of the beat sheet would ask the back end for its place and its file first
      await pageSettled(page);
      assert.ok(existsSync(path.join(folder, 'manuscript/chapter-1.beat-sheet.md')), 'the beat sheet was made');
      assert.equal(await page.locator(`[data-prose-editor="${CHAPTER_2}"]`).count(), 1);
      assert.equal(await page.locator('[data-prose-editor="manuscript/chapter-1.beat-sheet.md"]').count(), 0);
      await closePage(page);
    }),
  );

  test(
    'a note\'s source button, after its closing quote mark, opens the chapter with the quoted passage selected',
    withBook(BOOK, async (session, folder) => {
      const page = await session.openPage();
      // opening a note from its card moves the older inline marker into a link
      await openChapterNote(page, 'notes/quote.md');
      const button = page.locator('[data-note-source-link]');
      await button.waitFor();
      assert.equal(await button.getAttribute('title'), 'Highlight "the tide turns" in the manuscript');
      assert.equal(await button.getAttribute('data-status'), 'active');
      assert.doesNotMatch(readFileSync(path.join(folder, 'notes/quote.md'), 'utf8'), /\[\[locate:/);
      // the button stands after the closing quotation mark
      const before = await page.evaluate(() => document.querySelector('[data-note-source-link]').previousSibling?.textContent ?? '');
      assert.match(before, /\u201d$/);
      await checkAccessibility(page, 'a note with a source link');

      await button.click();
      await page.locator(`[data-prose-editor="${CHAPTER_1}"] .prose-editor`).waitFor();
      await page.waitForFunction(() => window.getSelection().toString() === 'the tide turns');
      // and back to the note
      await page.getByRole('button', { name: 'Tide Quote' }).click();
      await page.locator('[data-prose-editor="notes/quote.md"] .prose-editor').waitFor();
      await closePage(page);
    }),
  );
  test(
    "a chapter opened while a note's source link is looked up stays open",
    withBook(BOOK, async (session) => {
      const page = await session.openPage({ init: HOLD_ANSWER });
      await openChapterNote(page, 'notes/quote.md');
      const button = page.locator('[data-note-source-link]');
      await button.waitFor();
      await clickHolding(page, 'resolve_note_source_link', button);
      await openRow(page, CHAPTER_2);
      await page.evaluate(() => window.__release());
      await page.waitForFunction(() => window.__released === 1);
      // following the link would ask the back end for chapter 1 and its place first
      await pageSettled(page);
      assert.equal(await page.locator(`[data-prose-editor="${CHAPTER_2}"]`).count(), 1);
      assert.equal(await page.locator(`[data-prose-editor="${CHAPTER_1}"]`).count(), 0);
      await closePage(page);
    }),
  );
});
