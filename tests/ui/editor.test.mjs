// The writing workspace in Chromium against the real back end: the prose editor writes what is
// typed to the file (and nothing else), autosave and its failures, the place in a document
// kept across a reload, the manuscript tree (adding, reordering by dragging, the wastebasket)
// and the book search. Each test runs with a HOME of its own and a small book laid out there.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { checkAccessibility, closePage, startSession } from './harness.mjs';
import { calls, recordCalls } from './books.mjs';
import { chapter, clickHolding, commandProbe, eventually, HOLD_ANSWER, pageSettled, releaseAndSettle, wrapInvoke, writeBook } from './shared.mjs';
import { cursorAfter, openBook, openRow, rowButton, textCentre } from './writing.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const fixtures = path.join(here, 'fixtures', 'faithful');

const OPENING = ['list_library_projects', 'list_shelf_projects', 'inspect_project', 'list_tree_entries', 'read_tree_entry'];
// Holds the opening's request for the Characters listing before it is sent, until the test lets
// it go; then notes which folders the listings asked after it name, and when the held one is in.
const HOLD_CHARACTERS = wrapInvoke((invoke) => {
  let release;
  const gate = new Promise((go) => (release = go));
  window.__releaseCharacters = () => release();
  window.__charactersAsked = false;
  window.__listedAfterRelease = [];
  let released = false;
  return async (command, args) => {
    if (command === 'list_tree_entries' && args?.section === 'Characters' && !window.__charactersAsked) {
      window.__charactersAsked = true;
      await gate;
      released = true;
      try {
        return await invoke(command, args);
      } finally {
        window.__openingDone = true;
      }
    }
    if (released && command === 'list_tree_entries') window.__listedAfterRelease.push(args.projectPath);
    return invoke(command, args);
  };
});
const EDITING = [...OPENING, 'save_markdown_document', 'get_document_position', 'save_document_position'];

const { missing, needs } = commandProbe();

function withBook(commands, files, body) {
  return async (t) => {
    if (await needs(t, commands)) return;
    let folder = '';
    const session = await startSession({
      prepare(home) {
        folder = writeBook(home, 'harbour-lights', files);
      },
    });
    try {
      await body(session, folder, t);
    } finally {
      await session.close();
    }
  };
}

// The autosave (700 ms after the last key, or 2 s after the first key not saved) held back in
// the page: a test whose next save must be the one the page starts as the chapter is left is not
// overtaken by it on a busy machine.
const holdTimers = (delays) => {
  const set = window.setTimeout;
  window.setTimeout = (work, delay, ...rest) => set(work, delays.includes(delay) ? 2 ** 31 - 1 : delay, ...rest);
};
const NO_AUTOSAVE = { fn: holdTimers, arg: [700, 2000] };
// Only the pause held back: what the page saves comes from the longest wait.
const NO_PAUSE = { fn: holdTimers, arg: [700] };

const BOOK = {
  'book.md': '---\ntitle: Harbour Lights\n---\n\n# Harbour Lights\n',
  'manuscript/act-1.md': '---\ntitle: Act One\nunit_type: act\norder: 1\n---\n',
  'manuscript/act-1/chapter-1.md': chapter('The Mill', 1, '# The Mill\n\nThe rain kept falling on the old mill.\n\nMara waited by the *river*, counting boats.\n'),
  'manuscript/act-1/chapter-2.md': chapter('The Ferry', 2, 'The ferry crossed at dawn. A lanternfish glowed under the hull.\n'),
  'manuscript/act-1/chapter-3.md': chapter(
    'The Storm',
    3,
    Array.from({ length: 80 }, (_, i) => `Paragraph ${i + 1} of the storm, with wind and rain and the sea rising over the harbour wall.`).join('\n\n') + '\n',
  ),
};

const row = (page, relativePath) => page.locator(`[data-tree-row="${relativePath}"]`);

async function openChapter(page, relativePath) {
  // a file that is no unit of the manuscript is listed under the book's Notes folder
  if (!(await rowButton(page, relativePath).count())) await rowButton(page, '__vozododer__/manuscript-notes').click();
  await openRow(page, relativePath);
  return page.locator('.prose-editor');
}

const fileText = (folder, relative) => readFileSync(path.join(folder, relative), 'utf8');
/** A file's text after its frontmatter. */
const bodyOf = (text) => text.slice(text.indexOf('\n---\n') + 5);

describe('typing and saving', () => {
  test(
    'typed text reaches the file after the pause, in one save, and nothing else in the file changes',
    withBook(EDITING, BOOK, async (session, folder) => {
      const page = await session.openPage();
      await openBook(page);
      await recordCalls(page);
      await openChapter(page, 'manuscript/act-1/chapter-1.md');
      await checkAccessibility(page, 'the editor');
      const before = fileText(folder, 'manuscript/act-1/chapter-1.md');

      // when each key reached the page
      await page.evaluate(() => {
        window.__keys = [];
        document.addEventListener('keydown', () => window.__keys.push(performance.now()), true);
      });
      // The saves of a typing from the `from`-th save on: each holds the text with a part of
      // the typing (`typed` inserted after `anchor`) and comes only after the keys paused for
      // the autosave delay (700 ms; a loaded machine may pause between two keys, and the part
      // typed then is saved, as it should be), or once the first key it saves waited the
      // longest wait (2 s; a loaded machine may type this slowly). The last one holds the
      // whole typing.
      const savesOfTyping = async (from, text, anchor, typed, what) => {
        const saves = (await calls(page, 'save_markdown_document')).slice(from);
        const keys = await page.evaluate(() => window.__keys);
        const at = text.indexOf(anchor) + anchor.length;
        const parts = Array.from({ length: typed.length }, (_, k) => text.slice(0, at) + typed.slice(0, k + 1) + text.slice(at));
        let savedBefore = -Infinity;
        for (const { args, at: savedAt } of saves) {
          const pause = savedAt - (keys.filter((k) => k <= savedAt).at(-1) ?? -Infinity);
          const waited = savedAt - (keys.find((k) => k > savedBefore) ?? savedAt);
          assert.equal(args.request.relativePath, 'manuscript/act-1/chapter-1.md', what);
          assert.ok(parts.includes(args.request.markdown), `${what}: a save holds a part of the typing`);
          assert.ok(pause >= 690 || waited >= 1990, `${what}: a save ${pause.toFixed(0)} ms after a key, ${waited.toFixed(0)} ms after the first unsaved one`);
          savedBefore = savedAt;
        }
        assert.equal(saves.at(-1)?.args.request.markdown, parts.at(-1), `${what}: the last save holds the whole typing`);
        return from + saves.length;
      };

      await cursorAfter(page, 'counting boats');
      // keys 40 ms apart: nothing is saved until they pause
      await page.keyboard.type(' Rain fell on the', { delay: 40 });
      await page.keyboard.type(' water.');
      const expected = before.replace('counting boats.', 'counting boats Rain fell on the water..');
      await eventually(() => assert.equal(fileText(folder, 'manuscript/act-1/chapter-1.md'), expected));
      const typed = await savesOfTyping(0, before, 'counting boats', ' Rain fell on the water.', 'the first typing');
      // the heading that repeats the chapter's title is not counted, as in the tree
      await page.locator('[data-word-count]').filter({ hasText: /^20 words$/ }).first().waitFor();

      // opening another document and coming back writes nothing: the saves after the first
      // typing's are all of the later typing
      const stamp = statSync(path.join(folder, 'manuscript/act-1/chapter-2.md')).mtimeMs;
      await openChapter(page, 'manuscript/act-1/chapter-2.md');
      await openChapter(page, 'manuscript/act-1/chapter-1.md');
      await cursorAfter(page, 'Rain fell on the water.');
      await page.keyboard.type(' Dusk.');
      const later = expected.replace('the water..', 'the water. Dusk..');
      await eventually(() => assert.equal(fileText(folder, 'manuscript/act-1/chapter-1.md'), later));
      await savesOfTyping(typed, expected, 'Rain fell on the water.', ' Dusk.', 'opening, leaving and the later typing');
      assert.equal(statSync(path.join(folder, 'manuscript/act-1/chapter-2.md')).mtimeMs, stamp);
      await closePage(page);
    }),
  );

  // typing that never pauses is written while it goes on: no more than the longest wait is ever
  // at risk (the pause held back, so only the longest wait can write)
  test(
    'typing that never pauses is written before it stops',
    withBook(EDITING, BOOK, async (session, folder) => {
      const page = await session.openPage({ init: NO_PAUSE });
      await openBook(page);
      const relative = 'manuscript/act-1/chapter-2.md';
      await openChapter(page, relative);
      const before = fileText(folder, relative);
      await cursorAfter(page, 'crossed at dawn.');
      let typed = '';
      // one key after another until the file holds a part of them (the bound is the test's
      // failure, not its pace)
      for (let i = 0; fileText(folder, relative) === before; i++) {
        assert.ok(i < 2000, 'nothing was written while the keys came');
        const key = ' Gulls wheeled over the quay'[i % 28];
        await page.keyboard.type(key);
        typed += key;
      }
      const written = fileText(folder, relative);
      const at = before.indexOf('crossed at dawn.') + 'crossed at dawn.'.length;
      assert.ok(
        Array.from({ length: typed.length }, (_, k) => before.slice(0, at) + typed.slice(0, k + 1) + before.slice(at)).includes(written),
        'the file holds a part of the typing',
      );
      await closePage(page);
    }),
  );

  // text typed just before the author leaves the chapter: for another chapter, or the book's title
  for (const [name, leave, read] of [
    [
      'text typed just before another chapter opens is written before that chapter is read',
      (page) => openChapter(page, 'manuscript/act-1/chapter-1.md'),
      'read_tree_entry:manuscript/act-1/chapter-1.md',
    ],
    [
      "text typed just before the book's title is clicked is written before the overview is read",
      (page) => page.locator('[data-current-book]').click(),
      'read_tree_entry:book.md',
    ],
  ]) {
    test(
      name,
      withBook(EDITING, BOOK, async (session, folder) => {
        const page = await session.openPage();
        await openBook(page);
        await recordCalls(page);
        await openChapter(page, 'manuscript/act-1/chapter-2.md');
        await cursorAfter(page, 'crossed at dawn.');
        await page.keyboard.type(' Gulls followed.');
        await leave(page);
        const seen = () =>
          page.evaluate(() => window.__calls.map((c) => `${c.command}:${c.args?.request?.relativePath ?? c.args?.relativePath ?? ''}`));
        await eventually(async () => assert.ok((await seen()).includes(read)));
        // (the tree's look for the chapter's beat sheet reads no document the author left or opens)
        const order = (await seen()).filter((c) => /^(save_markdown_document|read_tree_entry):/.test(c) && !c.endsWith('.beat-sheet.md'));
        assert.deepEqual(order.slice(-2), ['save_markdown_document:manuscript/act-1/chapter-2.md', read]);
        await eventually(() => assert.match(fileText(folder, 'manuscript/act-1/chapter-2.md'), /crossed at dawn\. Gulls followed\. A lanternfish/));
        await closePage(page);
      }),
    );
  }

  // text typed into the chapter shown while a chapter is read: another one, or the same again
  for (const [name, opened, anchor] of [
    ['text typed into a chapter while another is read is written to the chapter it was typed in', 'manuscript/act-1/chapter-1.md', 'counting boats'],
    ['text typed while the open chapter is opened again is kept and written', 'manuscript/act-1/chapter-2.md', 'Gulls followed.'],
  ]) {
    test(
      name,
      withBook(EDITING, BOOK, async (session, folder) => {
        const page = await session.openPage({ init: HOLD_ANSWER });
        await openBook(page);
        await openChapter(page, 'manuscript/act-1/chapter-2.md');
        await clickHolding(page, 'read_tree_entry', rowButton(page, opened));
        await cursorAfter(page, 'crossed at dawn.');
        await page.keyboard.type(' Gulls followed.');
        await page.evaluate(() => window.__release());
        await page.waitForFunction(() => window.__released === 1);
        await page.locator(`[data-prose-editor="${opened}"] .prose-editor`).waitFor();
        await pageSettled(page);
        assert.match(fileText(folder, 'manuscript/act-1/chapter-2.md'), /crossed at dawn\. Gulls followed\. A lanternfish/);
        assert.doesNotMatch(fileText(folder, 'manuscript/act-1/chapter-1.md'), /Gulls/);
        // the chapter now shown saves its own typing, and leaving it writes what it shows
        await cursorAfter(page, anchor);
        await page.keyboard.type(' Dusk.');
        await openChapter(page, 'manuscript/act-1/chapter-3.md');
        await pageSettled(page);
        assert.match(fileText(folder, opened), new RegExp(`${anchor.replace('.', '\\.')} Dusk\\.`));
        assert.match(fileText(folder, 'manuscript/act-1/chapter-2.md'), /crossed at dawn\. Gulls followed\./);
        await closePage(page);
      }),
    );
  }

  // text typed into the chapter shown while the book's overview is read: this book's, or another's
  // (whose tree is read first, then its overview)
  for (const [name, held, leave, title] of [
    ["text typed into a chapter while the book's overview is read is written", 'read_tree_entry', (page) => page.locator('[data-current-book]'), 'Harbour Lights'],
    [
      'text typed into a chapter while another book is read is written',
      'find_section_document',
      (page) => page.getByRole('complementary', { name: 'Project controls' }).locator('[data-library-book]').filter({ hasText: 'Tide Tables' }),
      'Tide Tables',
    ],
  ]) {
    test(
      name,
      withBook(EDITING, { ...BOOK, '../tide-tables/book.md': '---\ntitle: Tide Tables\n---\n\n# Tide Tables\n' }, async (session, folder) => {
        const page = await session.openPage({ init: HOLD_ANSWER });
        await openBook(page);
        await openChapter(page, 'manuscript/act-1/chapter-2.md');
        await clickHolding(page, held, leave(page));
        await cursorAfter(page, 'crossed at dawn.');
        await page.keyboard.type(' Gulls followed.');
        await releaseAndSettle(page);
        assert.match(fileText(folder, 'manuscript/act-1/chapter-2.md'), /crossed at dawn\. Gulls followed\. A lanternfish/);
        await page.waitForFunction((t) => document.querySelector('[data-view="book-panel"] [data-book-title]')?.textContent === t, title);
        await closePage(page);
      }),
    );
  }

  // a section that takes the pane writes the chapter first: text typed while that is written is
  // written too, and the section is shown (the chapter's editor, going away with the text, used
  // to bring the chapter back over it)
  for (const [section, shown] of [
    ['Codex', '[data-view="codex-overview"]'],
    ['Characters', '[data-view="codex-collection"][data-section="Characters"]'],
  ]) {
    test(
      `text typed while the chapter is written for the ${section} section is written too`,
      withBook(EDITING, BOOK, async (session, folder) => {
        const page = await session.openPage({ init: [NO_AUTOSAVE, HOLD_ANSWER] });
        await openBook(page);
        await openChapter(page, 'manuscript/act-1/chapter-2.md');
        await page.evaluate(() => window.__hold('save_markdown_document'));
        await cursorAfter(page, 'crossed at dawn.');
        await page.keyboard.type(' Gulls.');
        await page.locator(`[data-section-header="${section}"]`).click();
        await page.waitForFunction(() => window.__holding() === 1);
        await cursorAfter(page, 'Gulls.');
        await page.keyboard.type(' Dusk.');
        await releaseAndSettle(page);
        await page.locator(shown).waitFor();
        await pageSettled(page);
        assert.match(fileText(folder, 'manuscript/act-1/chapter-2.md'), /crossed at dawn\. Gulls\. Dusk\. A lanternfish/);
        await closePage(page);
      }),
    );
  }

  // closing the open book writes the chapter first: text typed while that is written is written
  // too, and the chapter does not come back from its editor once the book is closed
  test(
    'text typed while the chapter is written for Close book is written too, and the book closes',
    withBook(EDITING, BOOK, async (session, folder) => {
      const page = await session.openPage({ init: [NO_AUTOSAVE, HOLD_ANSWER] });
      const controls = await openBook(page);
      await openChapter(page, 'manuscript/act-1/chapter-2.md');
      await page.evaluate(() => window.__hold('save_markdown_document'));
      await cursorAfter(page, 'crossed at dawn.');
      await page.keyboard.type(' Gulls.');
      await controls.getByRole('button', { name: 'Actions for Harbour Lights' }).click();
      await page.getByRole('menuitem', { name: 'Close book' }).click();
      await page.waitForFunction(() => window.__holding() === 1);
      await cursorAfter(page, 'Gulls.');
      await page.keyboard.type(' Dusk.');
      await releaseAndSettle(page);
      await page.locator('[data-prose-editor]').waitFor({ state: 'detached' });
      await pageSettled(page);
      assert.match(fileText(folder, 'manuscript/act-1/chapter-2.md'), /crossed at dawn\. Gulls\. Dusk\. A lanternfish/);
      assert.equal(await page.locator('[data-prose-editor]').count(), 0);
      assert.equal(await controls.locator('[data-current-book]').count(), 0);
      await closePage(page);
    }),
  );

  test(
    'a chapter typed into while its book goes to the wastebasket does not come back',
    withBook([...EDITING, 'trash_library_project'], { ...BOOK, '../tide-tables/book.md': '---\ntitle: Tide Tables\n---\n\n# Tide Tables\n' }, async (session) => {
      const page = await session.openPage({ init: HOLD_ANSWER });
      const controls = await openBook(page);
      await openChapter(page, 'manuscript/act-1/chapter-2.md');
      await controls.getByRole('button', { name: 'Actions for Harbour Lights' }).click();
      await page.getByRole('menuitem', { name: 'Wastebasket' }).click();
      const confirm = page.getByRole('alertdialog', { name: 'Move Harbour Lights?' });
      // the library is read again after the move: the chapter is still shown meanwhile
      await clickHolding(page, 'list_library_projects', confirm.getByRole('button', { name: 'Move to Wastebasket' }));
      await confirm.waitFor({ state: 'detached' });
      await cursorAfter(page, 'crossed at dawn.');
      await page.keyboard.type(' Gulls.');
      await releaseAndSettle(page);
      // the other book stays in the library, and no book is open
      await page.locator('[data-hello]').waitFor();
      await pageSettled(page);
      assert.equal(await page.locator('[data-prose-editor]').count(), 0);
      await closePage(page);
    }),
  );

  // a book moved into a series gets a new folder: the chapter typed into while it moves is
  // written there (it used to be written to the old folder, which is gone, and was lost)
  test(
    'text typed while its book moves into a series is written in the book’s new folder',
    withBook(
      [...EDITING, 'move_book_project'],
      { ...BOOK, '../tide-series/series.md': '---\ntype: series\ntitle: "Tide Series"\n---\n\n# Tide Series\n' },
      async (session, folder) => {
        const page = await session.openPage({ init: HOLD_ANSWER });
        const controls = await openBook(page);
        await openChapter(page, 'manuscript/act-1/chapter-2.md');
        await controls.getByRole('button', { name: 'Actions for Harbour Lights' }).click();
        await page.getByRole('menuitem', { name: 'Move to series' }).click();
        await clickHolding(page, 'move_book_project', page.getByRole('menuitem', { name: 'Tide Series' }));
        await cursorAfter(page, 'crossed at dawn.');
        await page.keyboard.type(' Gulls.');
        await releaseAndSettle(page);
        const moved = path.join(path.dirname(folder), 'tide-series', 'books', 'harbour-lights');
        await eventually(() => assert.match(fileText(moved, 'manuscript/act-1/chapter-2.md'), /crossed at dawn\. Gulls\. A lanternfish/));
        assert.equal(existsSync(folder), false);
        const status = page.locator('#status');
        assert.equal(await status.count(), 0, (await status.count()) ? await status.textContent() : '');
        await closePage(page);
      },
    ),
  );

  // The book's other sections are still being listed, one after another, when the author moves
  // it: what is left of that listing is not asked of the folder the book has left.
  test(
    'a book moved while its sections are still being listed says nothing of its old folder',
    withBook(
      [...EDITING, 'move_book_project'],
      { ...BOOK, '../tide-series/series.md': '---\ntype: series\ntitle: "Tide Series"\n---\n\n# Tide Series\n' },
      async (session, folder) => {
        const page = await session.openPage({ init: HOLD_CHARACTERS });
        const controls = await openBook(page);
        await page.waitForFunction(() => window.__charactersAsked);
        await controls.getByRole('button', { name: 'Actions for Harbour Lights' }).click();
        await page.getByRole('menuitem', { name: 'Move to series' }).click();
        await page.getByRole('menuitem', { name: 'Tide Series' }).click();
        const moved = path.join(path.dirname(folder), 'tide-series', 'books', 'harbour-lights');
        await controls.locator('[data-tree-row="manuscript/act-1/chapter-2.md"]').waitFor();
        await eventually(() => assert.equal(existsSync(folder), false));
        await page.evaluate(() => window.__releaseCharacters());
        await page.waitForFunction(() => window.__openingDone === true);
        // what the page makes of that answer has been drawn two frames later
        await page.evaluate(() => new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn))));
        const status = page.locator('#status');
        assert.equal(await status.count(), 0, (await status.count()) ? await status.textContent() : '');
        const asked = await page.evaluate(() => window.__listedAfterRelease);
        assert.ok(
          asked.every((p) => p.startsWith(moved)),
          `listed after the move: ${asked.join(' ')}`,
        );
        await closePage(page);
      },
    ),
  );

  test(
    'a title changed in the header keeps the caret and the undo history of the text under it',
    withBook(EDITING, BOOK, async (session, folder) => {
      const ferry = 'manuscript/act-1/chapter-2.md';
      const before = bodyOf(fileText(folder, ferry));
      const page = await session.openPage();
      await openBook(page);
      await openChapter(page, ferry);
      await cursorAfter(page, 'crossed at dawn.');
      await page.keyboard.type(' Gulls.');
      await eventually(() => assert.match(fileText(folder, ferry), /crossed at dawn\. Gulls\. A lanternfish/));
      const title = page.getByRole('textbox', { name: 'Document title' });
      await title.fill('The Night Ferry');
      await title.press('Enter');
      await eventually(() => assert.match(fileText(folder, ferry), /title: "The Night Ferry"\n/));
      // back in the text from the keyboard: the caret is where the typing left it
      await page.locator('.prose-editor').focus();
      await page.keyboard.type(' Terns.');
      await eventually(() => assert.match(fileText(folder, ferry), /crossed at dawn\. Gulls\. Terns\. A lanternfish/));
      // undo reaches back past the title change, to the very bytes the text had
      for (let i = 0; i < 6; i++) await page.keyboard.press('Control+z');
      await eventually(() => assert.equal(bodyOf(fileText(folder, ferry)), before));
      assert.match(fileText(folder, ferry), /title: "The Night Ferry"\n/);
      await closePage(page);
    }),
  );

  test(
    'typing undone while its save is under way is undone in the file too, when another chapter opens',
    withBook(EDITING, BOOK, async (session, folder) => {
      const page = await session.openPage({ init: HOLD_ANSWER });
      await openBook(page);
      await openChapter(page, 'manuscript/act-1/chapter-2.md');
      const before = fileText(folder, 'manuscript/act-1/chapter-2.md');
      await page.evaluate(() => window.__hold('save_markdown_document'));
      await cursorAfter(page, 'crossed at dawn.');
      // one input, so a slow machine cannot split it into two undo steps or saves
      await page.keyboard.insertText(' Gulls.');
      // the autosave has written the typing; its answer waits
      await page.waitForFunction(() => window.__holding() === 1);
      await page.keyboard.press('Control+z');
      await page.waitForFunction(() => !document.querySelector('.prose-editor').textContent.includes('Gulls'));
      await openChapter(page, 'manuscript/act-1/chapter-1.md');
      await releaseAndSettle(page);
      assert.equal(fileText(folder, 'manuscript/act-1/chapter-2.md'), before);
      // the second save found the first one's text in the file: its own, no change made outside
      assert.deepEqual(readdirSync(path.join(folder, 'manuscript/act-1')).filter((name) => name.includes('.conflict-')), []);
      await closePage(page);
    }),
  );

  test(
    'a failed save stays shown until a later save succeeds, and the typed text is kept',
    withBook(EDITING, BOOK, async (session, folder) => {
      const page = await session.openPage();
      await openBook(page);
      await openChapter(page, 'manuscript/act-1/chapter-2.md');
      const file = path.join(folder, 'manuscript/act-1/chapter-2.md');
      const original = readFileSync(file, 'utf8');
      // the file's place is taken by a folder: the save fails
      rmSync(file);
      mkdirSync(file);
      await cursorAfter(page, 'crossed at dawn.');
      await page.keyboard.type(' First.');
      const alert = page.locator('[data-save-error]');
      await alert.waitFor();
      assert.match(await alert.innerText(), /^Not saved: /);
      // the frame's status line says it too
      await page.getByRole('complementary', { name: 'Project controls' }).locator('#status').waitFor();
      rmSync(file, { recursive: true });
      writeFileSync(file, original);
      await page.keyboard.type(' Second.');
      await alert.waitFor({ state: 'detached' });
      // the first save that succeeds may come mid-word on a slow machine: the rest follows
      await eventually(() => assert.match(readFileSync(file, 'utf8'), /crossed at dawn\. First\. Second\. A lanternfish/));
      await closePage(page);
    }),
  );
});

describe('CommonMark typed as the author writes it', () => {
  test(
    'emphasis, strong emphasis and code typed with their markers are marked and written with them; a misspelling gets a wavy underline',
    withBook(EDITING, BOOK, async (session, folder) => {
      const page = await session.openPage();
      await openBook(page);
      const relative = 'manuscript/act-1/chapter-2.md';
      await openChapter(page, relative);
      const before = fileText(folder, relative);
      await cursorAfter(page, 'crossed at dawn.');
      await page.keyboard.type(' She said *never* and **meant** it, `twice`, and _teh_ end.');
      const expected = before.replace('crossed at dawn.', 'crossed at dawn. She said *never* and **meant** it, `twice`, and _teh_ end.');
      await eventually(() => assert.equal(fileText(folder, relative), expected));
      const shown = await page.evaluate(() => {
        const root = document.querySelector('.prose-editor');
        const texts = (css) => [...root.querySelectorAll(css)].map((el) => el.textContent);
        const mark = root.querySelector('.prose-misspelling');
        const style = mark && getComputedStyle(mark);
        return {
          em: texts('em'),
          strong: texts('strong'),
          code: texts('code'),
          misspelled: mark?.textContent,
          decoration: style && [style.textDecorationLine, style.textDecorationStyle],
        };
      });
      assert.deepEqual(shown, { em: ['never', 'teh'], strong: ['meant'], code: ['twice'], misspelled: 'teh', decoration: ['underline', 'wavy'] });
      await closePage(page);
    }),
  );
});

describe('positions', () => {
  test(
    'after a reload the chapter opens with the cursor and the view where they were',
    withBook(EDITING, BOOK, async (session, folder) => {
      const page = await session.openPage();
      await openBook(page);
      await openChapter(page, 'manuscript/act-1/chapter-3.md');
      // scrolled down as an author scrolls: the blocks far from the view are drawn once it nears them
      const sixtieth = page.locator('.prose-editor p').filter({ hasText: 'Paragraph 60 of' });
      await page.locator('[data-editor-scroll]').evaluate((el) => (el.scrollTop = el.scrollHeight * 0.7));
      await eventually(async () => assert.ok(await sixtieth.evaluate((p) => p.getBoundingClientRect().height > 0), 'paragraph 60 is drawn'));
      await sixtieth.scrollIntoViewIfNeeded();
      await cursorAfter(page, 'Paragraph 60 of the storm');
      const scrolled = await page.locator('[data-editor-scroll]').evaluate((el) => el.scrollTop);
      assert.ok(scrolled > 500, `the view scrolled (${scrolled})`);
      // the place is saved 900 ms after the last move: the cursor's, not one saved before it
      // moved there (the scroll is a move too)
      const text = fileText(folder, 'manuscript/act-1/chapter-3.md');
      const cursor = text.indexOf('Paragraph 60 of the storm') + 'Paragraph 60 of the storm'.length - (text.indexOf('\n---\n') + 5);
      await eventually(async () => {
        const saved = await session.invoke('get_document_position', {
          request: { projectPath: folder, documentPath: 'manuscript/act-1/chapter-3.md' },
        });
        assert.equal(saved?.cursorOffset, cursor);
      });

      await page.reload();
      await page.locator('[data-prose-editor="manuscript/act-1/chapter-3.md"] .prose-editor').waitFor();
      await eventually(async () => {
        const top = await page.locator('[data-editor-scroll]').evaluate((el) => el.scrollTop);
        assert.ok(Math.abs(top - scrolled) < 2, `scroll offset ${top} is back at ${scrolled}`);
      });
      await page.keyboard.type('!');
      await eventually(() => assert.match(fileText(folder, 'manuscript/act-1/chapter-3.md'), /Paragraph 60 of the storm!, with wind/));
      await closePage(page);
    }),
  );

  test(
    'a caret the page moved is kept when the view draws new blocks before the editor heard of the move',
    withBook(EDITING, BOOK, async (session, folder) => {
      const page = await session.openPage();
      await openBook(page);
      await openChapter(page, 'manuscript/act-1/chapter-3.md');
      await page.locator('.prose-editor > .prose-far').first().waitFor({ state: 'attached' });
      await cursorAfter(page, 'Paragraph 2 of the storm');
      // in one task: the caret moves (as the arrow keys or Page Down move it), and the view
      // scrolls far enough that its scroll handler draws other blocks, before the browser has
      // reported the caret's move
      const far = await page.evaluate(() => {
        const root = document.querySelector('.prose-editor');
        const text = [...root.querySelectorAll('p')].map((p) => p.firstChild).find((t) => t?.data?.startsWith('Paragraph 5 of'));
        const scroller = document.querySelector('[data-editor-scroll]');
        const farBefore = root.querySelectorAll(':scope > .prose-far').length;
        getSelection().collapse(text, 'Paragraph 5 of the storm'.length);
        scroller.scrollTop = scroller.scrollHeight * 0.7;
        scroller.dispatchEvent(new Event('scroll'));
        return farBefore;
      });
      assert.ok(far > 0, 'the chapter is drawn near the view only');
      await page.keyboard.type('!');
      await eventually(() => assert.match(fileText(folder, 'manuscript/act-1/chapter-3.md'), /Paragraph 5 of the storm!, with wind/));
      assert.doesNotMatch(fileText(folder, 'manuscript/act-1/chapter-3.md'), /Paragraph 2 of the storm!/);
      await closePage(page);
    }),
  );
});

describe('faithful Markdown', () => {
  const CASES = [
    ['chapter', 'counting', ' small'],
    ['windows-no-frontmatter', 'second paragraph', ' then'],
    ['frontmatter-no-blank-line', 'More', '!'],
    ['frontmatter-never-closed', 'never', ' ever'],
  ];
  const files = Object.fromEntries([
    ['book.md', BOOK['book.md']],
    ...CASES.map(([name]) => [`manuscript/${name}.md`, readFileSync(path.join(fixtures, `${name}.md`), 'utf8')]),
  ]);

  test(
    'typing one character changes only that character (frontmatter, emphasis, lists, quotes, breaks, links, images, embeds, markers)',
    withBook(EDITING, files, async (session, folder) => {
      const page = await session.openPage();
      await openBook(page);
      await recordCalls(page);
      for (const [name, anchor, typed] of CASES) {
        const relative = `manuscript/${name}.md`;
        const original = readFileSync(path.join(fixtures, `${name}.md`));
        await openChapter(page, relative);
        assert.deepEqual(readFileSync(path.join(folder, relative)), original, `${name}: opening wrote nothing`);
        await cursorAfter(page, anchor);
        await page.keyboard.type(typed);
        const expected = readFileSync(path.join(fixtures, `${name}.expected.md`));
        await eventually(() => assert.deepEqual(readFileSync(path.join(folder, relative)), expected, name));
        // opening wrote nothing later either: every save of the file is the typing's (a pause
        // inside the typing may save a part of it)
        const saves = (await calls(page, 'save_markdown_document'))
          .filter(({ args }) => args.request.relativePath === relative)
          .map(({ args }) => args.request.markdown);
        assert.equal(saves.at(-1), expected.toString('utf8'), `${name}: the last save is the typing`);
        const typings = new Set([expected.toString('utf8')]);
        const [before, after] = [original.toString('utf8'), expected.toString('utf8')];
        // the parts go where the typed text went: where inserting it gives the expected file (the
        // first byte that changed can lie inside it: " ever" typed after "never" in "never
        // closes" first changes the file at its "e")
        for (let at = 0; at <= before.length; at++) {
          if (before.slice(0, at) + typed + before.slice(at) !== after) continue;
          for (let k = 1; k <= typed.length; k++) typings.add(before.slice(0, at) + typed.slice(0, k) + before.slice(at));
        }
        assert.deepEqual(saves.filter((text) => !typings.has(text)), [], `${name}: no save but the typing's`);
      }
      await closePage(page);
    }),
  );
});

describe('Markdown the editor keeps as it is written', () => {
  const levels = (n) => Array.from({ length: n }, (_, i) => `${'  '.repeat(i)}- level ${i}\n`).join('');
  const nested = (n) => `First paragraph.\n\n${levels(n)}\nThe closing paragraph after the list.\n\nAnd one more to end the chapter.\n`;
  const FILES = {
    'book.md': BOOK['book.md'],
    // ten levels the editor draws as lists; thirty, more than it draws, shown as written
    'manuscript/chapter-1.md': chapter('Levels', 1, nested(10)),
    'manuscript/chapter-2.md': chapter('Deeper', 2, nested(30)),
    // lines broken by hand, a pipe table and lines ended by <br>: text to the editor
    'manuscript/chapter-3.md': chapter(
      'Lines',
      3,
      'The rain kept falling on the old mill,\nand the wheel turned slowly\nthrough the long night.\n\n| Name | Role |\n|------|------|\n| Mara | keeper |\n| Ada | pilot |\n\nFirst line<br>\nsecond line<br>\nthird line\n',
    ),
  };
  const shownText = (page) => page.evaluate(() => document.querySelector('.prose-editor').innerText);
  /** Types `typed` just after `anchor`; the file comes to differ from before only by it, there. */
  async function typedOnlyThere(page, folder, relative, anchor, typed) {
    const before = fileText(folder, relative);
    await cursorAfter(page, anchor);
    await page.keyboard.type(typed);
    const at = before.indexOf(anchor) + anchor.length;
    await eventually(() => assert.equal(fileText(folder, relative), before.slice(0, at) + typed + before.slice(at)), anchor);
  }

  test(
    'a list nested deeper than ever is shown and kept with what follows it; typing changes the file only where it was typed',
    withBook(EDITING, FILES, async (session, folder) => {
      const page = await session.openPage();
      await openBook(page);
      const typeAfter = (relative, anchor, typed) => typedOnlyThere(page, folder, relative, anchor, typed);

      // ten levels: every level drawn as a list in its list, and the paragraphs after it
      await openChapter(page, 'manuscript/chapter-1.md');
      assert.equal(await page.locator('.prose-editor ul').count(), 10);
      assert.match(await shownText(page), /level 9\s+The closing paragraph after the list\.\s+And one more to end the chapter\./);
      await typeAfter('manuscript/chapter-1.md', 'level 9', ' Z');
      await typeAfter('manuscript/chapter-1.md', 'end the chapter.', ' Z');

      // thirty levels: the list shown as it is written, the paragraphs after it as paragraphs
      await openChapter(page, 'manuscript/chapter-2.md');
      const written = page.locator('.prose-editor [data-as-written]');
      await written.waitFor();
      assert.equal(await written.evaluate((el) => el.textContent), levels(30).trimEnd());
      assert.deepEqual(
        await page.evaluate(() => [...document.querySelectorAll('.prose-editor > p')].map((p) => p.textContent)),
        ['First paragraph.', 'The closing paragraph after the list.', 'And one more to end the chapter.'],
      );
      await typeAfter('manuscript/chapter-2.md', 'end the chapter.', ' Z');
      await typeAfter('manuscript/chapter-2.md', 'level 29', ' Z');
      await closePage(page);
    }),
  );

  test(
    'one letter typed in lines broken by hand, a pipe table or lines ended by <br> changes the file only at that letter',
    withBook(EDITING, FILES, async (session, folder) => {
      const page = await session.openPage();
      await openBook(page);
      const relative = 'manuscript/chapter-3.md';
      await openChapter(page, relative);
      for (const anchor of ['the wheel', 'Mara | keeper', 'second line']) await typedOnlyThere(page, folder, relative, anchor, 's');
      await closePage(page);
    }),
  );
});

describe('selecting with the pointer', () => {
  const FILES = {
    'book.md': BOOK['book.md'],
    'manuscript/chapter-1.md': chapter('Keys', 1, 'She turned the old brass key in the lock.\n\nThe door opened onto the yard.\n'),
  };

  test(
    'a double-click selects a word, which the keys then grow word by word; a triple-click selects the paragraph',
    withBook(EDITING, FILES, async (session) => {
      const page = await session.openPage();
      await openBook(page);
      await openChapter(page, 'manuscript/chapter-1.md');
      // the editor's selection, once it has taken it and two frames have passed (a click's
      // own handling runs in the next frame)
      const selected = async (text) => {
        await page.waitForFunction((t) => [...document.querySelectorAll('.prose-ai-source')].map((e) => e.textContent).join('') === t, text);
        await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
        return page.evaluate(() => [...document.querySelectorAll('.prose-ai-source')].map((e) => e.textContent).join(''));
      };

      const brass = await textCentre(page, 'brass');
      await page.mouse.dblclick(brass.x, brass.y);
      assert.equal(await selected('brass'), 'brass');
      await page.keyboard.press('Shift+Control+ArrowRight');
      // on to the end of the next word, or the start of it, as the platform has it
      await page.waitForFunction(() => /^brass(\s+|\s*key)$/.test(getSelection().toString()));

      const door = await textCentre(page, 'door');
      await page.mouse.click(door.x, door.y, { clickCount: 3 });
      assert.equal((await selected('The door opened onto the yard.')).trim(), 'The door opened onto the yard.');
      await closePage(page);
    }),
  );
});

describe('the manuscript tree', () => {
  test(
    'a chapter added from a row menu appears with the title the back end gave it, open',
    withBook([...EDITING, 'create_manuscript_unit'], BOOK, async (session, folder) => {
      const page = await session.openPage();
      await openBook(page);
      await row(page, 'manuscript/act-1/chapter-1.md').hover();
      await row(page, 'manuscript/act-1/chapter-1.md').getByRole('button', { name: /^Actions for / }).click();
      const menu = page.locator('[data-row-menu]');
      await menu.getByRole('menuitem', { name: 'Add chapter' }).waitFor();
      await checkAccessibility(page, 'the row menu');
      await menu.getByRole('menuitem', { name: 'Add chapter' }).click();
      const title = page.getByRole('textbox', { name: 'Document title' });
      await eventually(async () => assert.match(await title.inputValue(), /^Chapter \d+$/));
      const given = await title.inputValue();
      const entries = await session.invoke('list_tree_entries', { projectPath: folder, section: 'Manuscript' });
      const added = entries.find((e) => e.title === given);
      assert.ok(added, `the back end lists "${given}"`);
      assert.ok(existsSync(path.join(folder, added.relativePath)));
      await row(page, added.relativePath).locator('[aria-current="page"]').waitFor();
      // placed right after the chapter whose menu it came from
      const order = entries.filter((e) => e.kind === 'chapter').map((e) => e.relativePath);
      assert.equal(order.indexOf(added.relativePath), order.indexOf('manuscript/act-1/chapter-1.md') + 1);
      await closePage(page);
    }),
  );

  test(
    'a chapter opened while a new one is made stays open, and the new one is listed',
    withBook([...EDITING, 'create_manuscript_unit'], BOOK, async (session, folder) => {
      const page = await session.openPage({ init: HOLD_ANSWER });
      await openBook(page);
      await page.evaluate(() => window.__hold('create_manuscript_unit'));
      await row(page, 'manuscript/act-1/chapter-1.md').hover();
      await row(page, 'manuscript/act-1/chapter-1.md').getByRole('button', { name: /^Actions for / }).click();
      await page.locator('[data-row-menu]').getByRole('menuitem', { name: 'Add chapter' }).click();
      await page.waitForFunction(() => window.__holding() === 1);
      await openChapter(page, 'manuscript/act-1/chapter-2.md');
      await releaseAndSettle(page);
      assert.equal(await page.locator('[data-prose-editor="manuscript/act-1/chapter-2.md"]').count(), 1);
      const entries = await session.invoke('list_tree_entries', { projectPath: folder, section: 'Manuscript' });
      assert.equal(entries.filter((e) => e.kind === 'chapter').length, 4);
      await closePage(page);
    }),
  );

  test(
    'the row menu, loaded when first opened, opens the same from a press or a key, the first item focused from the keyboard',
    withBook(OPENING, BOOK, async (session) => {
      // a page that never idles: the menu's code loads only when it is first opened
      const neverIdle = { fn: () => (window.requestIdleCallback = () => 0), arg: undefined };
      const seen = [];
      for (const how of ['press', 'Enter']) {
        const page = await session.openPage({ init: neverIdle });
        // the second page returns to the book the first one opened
        if (seen.length === 0) await openBook(page);
        const button = row(page, 'manuscript/act-1/chapter-1.md').getByRole('button', { name: /^Actions for / });
        if (how === 'press') {
          await row(page, 'manuscript/act-1/chapter-1.md').hover();
          await button.click();
        } else {
          await button.focus();
          await page.keyboard.press('Enter');
        }
        const menu = page.locator('[data-row-menu]');
        await menu.getByRole('menuitem').first().waitFor();
        seen.push((await menu.getByRole('menuitem').allInnerTexts()).map((t) => t.trim()));
        // the menu takes the focus in the frame after it is drawn
        await page.waitForFunction(() => !!document.activeElement?.closest('[data-row-menu]'));
        const focused = await page.evaluate(() => document.activeElement?.getAttribute('role'));
        assert.equal(focused, how === 'press' ? 'menu' : 'menuitem', how);
        await page.keyboard.press('Escape');
        await menu.waitFor({ state: 'detached' });
        assert.equal(await button.evaluate((b) => b === document.activeElement), true, `${how}: focus returned`);
        await closePage(page);
      }
      assert.ok(seen[0].includes('Add chapter'), seen[0].join(', '));
      assert.deepEqual(seen[1], seen[0]);
    }),
  );

  test(
    'dragging a chapter above another reorders the tree and the files; a 4 px move opens instead',
    withBook([...EDITING, 'reorder_manuscript_unit'], BOOK, async (session, folder) => {
      const page = await session.openPage();
      await openBook(page);
      const source = rowButton(page, 'manuscript/act-1/chapter-2.md');
      const target = row(page, 'manuscript/act-1/chapter-1.md');

      // a press and a 4 px move is a click: the chapter opens, nothing moves
      const start = await source.boundingBox();
      await page.mouse.move(start.x + 20, start.y + start.height / 2);
      await page.mouse.down();
      await page.mouse.move(start.x + 24, start.y + start.height / 2);
      await page.mouse.up();
      await page.locator('[data-prose-editor="manuscript/act-1/chapter-2.md"]').waitFor();
      assert.match(fileText(folder, 'manuscript/act-1/chapter-2.md'), /title: The Ferry/);

      const box = await target.boundingBox();
      await page.mouse.move(start.x + 20, start.y + start.height / 2);
      await page.mouse.down();
      await page.mouse.move(start.x + 20, start.y + start.height / 2 - 8, { steps: 2 });
      await page.mouse.move(box.x + 40, box.y + 4, { steps: 4 });
      const line = page.locator('[data-drop-line]');
      await line.waitFor();
      const lineBox = await line.boundingBox();
      assert.ok(Math.abs(lineBox.y - box.y) <= 2, 'the line sits on the top edge of the target');
      await page.mouse.up();
      await line.waitFor({ state: 'detached' });

      const chapterOrder = async () =>
        (await session.invoke('list_tree_entries', { projectPath: folder, section: 'Manuscript' }))
          .filter((e) => e.kind === 'chapter')
          .sort((a, b) => a.orderIndex - b.orderIndex)
          .map((e) => e.title);
      await eventually(async () => assert.deepEqual((await chapterOrder()).map((t) => t.replace(/^\d+: /, '')), ['The Ferry', 'The Mill', 'The Storm']));
      // the tree shows the new order, and the open chapter (the one moved) is still the open one
      await eventually(async () => {
        const shown = await page.locator('[data-tree-section="Manuscript"] [data-kind="chapter"]').allInnerTexts();
        assert.deepEqual(shown.map((t) => t.match(/The \w+/)[0]), ['The Ferry', 'The Mill', 'The Storm']);
      });
      const open = await page.locator('[data-prose-editor]').getAttribute('data-prose-editor');
      assert.match(fileText(folder, open), /title: The Ferry/);
      // typing in the moved chapter keeps its new place: its save writes the order the move gave it
      const order = fileText(folder, open).match(/\norder: (\d+)\n/)[1];
      await cursorAfter(page, 'crossed at dawn.');
      await page.keyboard.type(' Gulls.');
      await eventually(() => assert.match(fileText(folder, open), /crossed at dawn\. Gulls\./));
      assert.equal(fileText(folder, open).match(/\norder: (\d+)\n/)[1], order);
      assert.deepEqual((await chapterOrder()).map((t) => t.replace(/^\d+: /, '')), ['The Ferry', 'The Mill', 'The Storm']);
      await closePage(page);
    }),
  );

  test(
    'text typed into a chapter while it is dragged into another act is written to its new file, and the old place stays empty',
    withBook(
      [...EDITING, 'reorder_manuscript_unit'],
      {
        ...BOOK,
        'manuscript/act-2.md': '---\ntitle: Act Two\nunit_type: act\norder: 2\n---\n',
        'manuscript/act-2/chapter-4.md': chapter('The Quay', 1, 'Ropes lay coiled on the quay.\n'),
      },
      async (session, folder) => {
        const page = await session.openPage({ init: HOLD_ANSWER });
        await openBook(page);
        await openChapter(page, 'manuscript/act-1/chapter-2.md');
        const before = bodyOf(fileText(folder, 'manuscript/act-1/chapter-2.md'));
        const start = await rowButton(page, 'manuscript/act-1/chapter-2.md').boundingBox();
        const box = await row(page, 'manuscript/act-2/chapter-4.md').boundingBox();
        // the file is moved at once; the answer waits, and the chapter is still shown meanwhile
        await page.evaluate(() => window.__hold('reorder_manuscript_unit'));
        await page.mouse.move(start.x + 20, start.y + start.height / 2);
        await page.mouse.down();
        await page.mouse.move(start.x + 20, start.y + start.height / 2 + 8, { steps: 2 });
        await page.mouse.move(box.x + 40, box.y + 4, { steps: 4 });
        await page.locator('[data-drop-line]').waitFor();
        await page.mouse.up();
        await page.waitForFunction(() => window.__holding() === 1);
        assert.ok(existsSync(path.join(folder, 'manuscript/act-2/chapter-2.md')), 'moved');
        await cursorAfter(page, 'crossed at dawn.');
        await page.keyboard.type(' Gulls.');
        await releaseAndSettle(page);
        await page.locator('[data-prose-editor="manuscript/act-2/chapter-2.md"]').waitFor();
        // the editor drawn for the new file keeps the caret and the focus: typing goes on there
        await page.keyboard.type(' Terns.');
        await eventually(() =>
          assert.match(fileText(folder, 'manuscript/act-2/chapter-2.md'), /title: The Ferry[\s\S]*crossed at dawn\. Gulls\. Terns\. A lanternfish/),
        );
        // and undo goes on across the move: what was typed before it is taken back too, to the
        // very bytes the chapter had
        for (let i = 0; i < 6; i++) await page.keyboard.press('Control+z');
        await eventually(() => assert.equal(bodyOf(fileText(folder, 'manuscript/act-2/chapter-2.md')), before));
        await pageSettled(page);
        assert.ok(!existsSync(path.join(folder, 'manuscript/act-1/chapter-2.md')), 'nothing written to the old place');
        await closePage(page);
      },
    ),
  );

  test(
    'a row shows the words the back end counts for its chapter, after typing and after the file changed outside',
    withBook(EDITING, BOOK, async (session, folder) => {
      const page = await session.openPage();
      await openBook(page);
      const counted = async (relative) =>
        (await session.invoke('list_tree_entries', { projectPath: folder, section: 'Manuscript' })).find((e) => e.relativePath === relative).wordCount;
      const shown = (relative) => row(page, relative).locator('[data-word-count]');
      const ferry = 'manuscript/act-1/chapter-2.md';
      assert.equal(await shown(ferry).innerText(), '11');

      // typed words are counted once the chapter is saved
      await openChapter(page, ferry);
      await cursorAfter(page, 'crossed at dawn.');
      await page.keyboard.type(' Gulls followed the boat home.');
      await eventually(async () => assert.equal(await counted(ferry), 16));
      await eventually(async () => assert.equal(await shown(ferry).innerText(), '16'));

      // the file is written by another program while the book is open: opening the chapter
      // shows its new count (its heading repeats the title and is not counted)
      const mill = 'manuscript/act-1/chapter-1.md';
      const prose = Array.from({ length: 21 }, () => 'The harbour lights went out.').join(' ');
      writeFileSync(path.join(folder, mill), chapter('The Mill', 1, `# The Mill\n\n${prose}\n`));
      await openChapter(page, mill);
      await page.locator('.prose-editor').getByText('The harbour lights went out.', { exact: false }).first().waitFor();
      assert.equal(await counted(mill), 105);
      await eventually(async () => assert.equal(await shown(mill).innerText(), '105'));
      // the editor under the text counts the same
      await page.locator('[data-word-count]').filter({ hasText: /^105 words$/ }).first().waitFor();
      // the act counts its chapters' words
      const all = await session.invoke('list_tree_entries', { projectPath: folder, section: 'Manuscript' });
      const total = all.filter((e) => e.relativePath.startsWith('manuscript/act-1')).reduce((n, e) => n + (e.wordCount ?? 0), 0);
      await eventually(async () => assert.equal(await shown('manuscript/act-1.md').innerText(), total.toLocaleString('en-US')));
      await closePage(page);
    }),
  );

  test(
    'an act cannot be dropped onto a chapter inside it: no drop line',
    withBook(EDITING, BOOK, async (session) => {
      const page = await session.openPage();
      await openBook(page);
      // both rows drawn before they are measured: a row still being laid out has no box
      await rowButton(page, 'manuscript/act-1.md').waitFor();
      await row(page, 'manuscript/act-1/chapter-2.md').waitFor();
      const act = await rowButton(page, 'manuscript/act-1.md').boundingBox();
      const inside = await row(page, 'manuscript/act-1/chapter-2.md').boundingBox();
      await page.mouse.move(act.x + 20, act.y + act.height / 2);
      await page.mouse.down();
      // the tree follows the pointer from the press on; a listener added after its own hears
      // the last move once the tree has handled it
      const to = { x: inside.x + 40, y: inside.y + inside.height / 2 };
      await page.evaluate(({ x, y }) => {
        window.__moved = new Promise((resolve) =>
          addEventListener('pointermove', function heard(e) {
            if (Math.abs(e.clientX - x) > 1 || Math.abs(e.clientY - y) > 1) return;
            removeEventListener('pointermove', heard);
            resolve();
          }),
        );
      }, to);
      await page.mouse.move(to.x, to.y, { steps: 5 });
      await page.evaluate(() => window.__moved);
      assert.ok(await page.evaluate(() => document.body.classList.contains('tree-dragging')), 'the act is being dragged');
      assert.equal(await page.locator('[data-drop-line]').count(), 0);
      await page.mouse.up();
      await closePage(page);
    }),
  );

  test(
    'the wastebasket of a row asks once, then moves the chapter or shows why it could not',
    withBook(EDITING, BOOK, async (session, folder) => {
      const page = await session.openPage();
      await openBook(page);
      await row(page, 'manuscript/act-1/chapter-3.md').hover();
      await row(page, 'manuscript/act-1/chapter-3.md').getByRole('button', { name: /^Actions for / }).click();
      await page.locator('[data-row-menu]').getByRole('menuitem', { name: 'Wastebasket' }).click();
      const confirm = page.getByRole('alertdialog', { name: /to the wastebasket\?$/ });
      await checkAccessibility(page, 'the wastebasket confirmation of a row');
      await confirm.getByRole('button', { name: 'Move to Wastebasket' }).click();
      if ((await missing(['trash_manuscript_entry'])).length) {
        // not in the command table yet: the bridge's error is shown, the chapter stays
        await confirm.getByRole('alert').filter({ hasText: 'trash_manuscript_entry' }).waitFor();
        assert.ok(existsSync(path.join(folder, 'manuscript/act-1/chapter-3.md')));
      } else {
        await confirm.waitFor({ state: 'detached' });
        await row(page, 'manuscript/act-1/chapter-3.md').waitFor({ state: 'detached' });
        assert.ok(!existsSync(path.join(folder, 'manuscript/act-1/chapter-3.md')));
      }
      await closePage(page);
    }),
  );

  test(
    'the open chapter moved to the wastebasket goes with the dialog and does not come back',
    withBook(EDITING, BOOK, async (session, folder) => {
      const page = await session.openPage({ init: HOLD_ANSWER });
      await openBook(page);
      const relative = 'manuscript/act-1/chapter-2.md';
      await openChapter(page, relative);
      await row(page, relative).hover();
      await row(page, relative).getByRole('button', { name: /^Actions for / }).click();
      await page.locator('[data-row-menu]').getByRole('menuitem', { name: 'Wastebasket' }).click();
      const confirm = page.getByRole('alertdialog', { name: /to the wastebasket\?$/ });
      // the tree is read again after the move: the chapter is gone already, so nothing typed
      // meanwhile can be written back to its place
      await clickHolding(page, 'list_tree_entries', confirm.getByRole('button', { name: 'Move to Wastebasket' }));
      await confirm.waitFor({ state: 'detached' });
      assert.equal(await page.locator('[data-prose-editor]').count(), 0);
      await releaseAndSettle(page);
      await row(page, relative).waitFor({ state: 'detached' });
      await pageSettled(page);
      assert.equal(await page.locator('[data-prose-editor]').count(), 0);
      assert.ok(!existsSync(path.join(folder, relative)));
      await closePage(page);
    }),
  );
});

describe('book search', () => {
  test(
    'finds a word while typing and opens its chapter with the word selected',
    withBook([...EDITING, 'search_project_documents'], BOOK, async (session) => {
      const page = await session.openPage();
      const controls = await openBook(page);
      await recordCalls(page);
      await controls.getByRole('button', { name: 'Search', exact: true }).click();
      const dialog = page.getByRole('dialog', { name: 'Search manuscript' });
      await dialog.getByText('Search results will appear here.').waitFor();
      await dialog.getByText('Type to search').waitFor();
      const field = dialog.getByRole('searchbox', { name: 'Search phrase' });
      assert.equal(await field.evaluate((el) => el === document.activeElement), true, 'the field has the focus');
      // when each key reached the field: a pause between two keys as long as the one a search
      // waits for may start a search of its own
      await field.evaluate((el) => {
        window.__keyTimes = [];
        el.addEventListener('input', () => window.__keyTimes.push(performance.now()));
      });
      await field.pressSequentially('lanternf', { delay: 30 });
      // the hit shows the whole phrase once the search after the last key has answered (an
      // earlier one, for a part of the phrase, finds the same one match)
      const result = dialog.locator('[data-search-result="manuscript/act-1/chapter-2.md"]');
      await result.locator('mark').filter({ hasText: /^lanternf$/ }).waitFor();
      await dialog.getByText('1 match').waitFor();
      // typing quickly ran one search, plus one for each pause as long as the one a search waits
      // for (a busy machine may hold a key back that long); the last one after the last key
      const searches = (await calls(page, 'search_project_documents')).map((c) => [c.args.request.query, c.args.request.limit]);
      const times = await page.evaluate(() => window.__keyTimes);
      assert.equal(times.length, 'lanternf'.length);
      const pauses = times.slice(1).filter((t, i) => t - times[i] >= 150).length;
      assert.ok(searches.length <= 1 + pauses, JSON.stringify({ searches, times }));
      assert.deepEqual(searches.at(-1), ['lanternf', 100]);
      await checkAccessibility(page, 'the search dialog');
      await result.click();
      await dialog.waitFor({ state: 'detached' });
      await page.locator('[data-prose-editor="manuscript/act-1/chapter-2.md"]').waitFor();
      await eventually(async () => assert.equal(await page.evaluate(() => window.getSelection().toString()), 'lanternf'));
      // the chapter is unfolded in the tree, the others folded
      assert.equal(await row(page, 'manuscript/act-1/chapter-2.md').getByRole('button', { name: /^Collapse / }).count(), 1);
      assert.equal(await row(page, 'manuscript/act-1/chapter-1.md').getByRole('button', { name: /^Expand / }).count(), 1);

      await controls.getByRole('button', { name: 'Search', exact: true }).click();
      // a snippet reads as the text, without the Markdown around it
      await dialog.getByRole('searchbox').fill('counting');
      const hit = dialog.locator('[data-search-result="manuscript/act-1/chapter-1.md"]');
      await hit.locator('mark').filter({ hasText: /^counting$/ }).waitFor();
      const shown = await hit.innerText();
      assert.match(shown, /Mara waited by the river, counting boats\./);
      assert.doesNotMatch(shown, /[*#]/);
      await dialog.getByRole('searchbox').fill('no such wordxyz');
      await dialog.getByText('No matches found.').waitFor();
      await dialog.getByRole('searchbox').fill('');
      await dialog.getByText('Search results will appear here.').waitFor();
      await closePage(page);
    }),
  );
});

describe('the text behind dialogs, focus mode and tooltips', () => {
  test(
    'while the new-book wizard is open, keys typed go to it and never into the chapter behind it',
    withBook(EDITING, BOOK, async (session, folder) => {
      const page = await session.openPage();
      await openBook(page);
      const editor = await openChapter(page, 'manuscript/act-1/chapter-2.md');
      const file = 'manuscript/act-1/chapter-2.md';
      const before = fileText(folder, file);
      // focus mode on and off, then a click in the text, as an author would
      await page.getByRole('button', { name: 'Focus mode', exact: true }).click();
      await page.getByRole('button', { name: 'Exit focus mode' }).click();
      await editor.getByText('The ferry crossed at dawn.', { exact: false }).click();
      await session.emit('vozododer:new-book');
      const wizard = page.locator('[data-wizard]');
      await wizard.getByRole('radio', { name: /Nonfiction/ }).click();
      await page.keyboard.type('zebra ');
      await wizard.getByRole('button', { name: 'Next' }).click();
      await wizard.getByRole('heading', { name: 'Let’s start with the basics.' }).waitFor();
      assert.ok(!(await editor.innerText()).includes('zebra'), 'nothing typed reached the text');
      await page.keyboard.press('Escape');
      await wizard.waitFor({ state: 'detached' });

      // the text takes keys again once the wizard is gone; its save holds only what came after
      await editor.getByText('The ferry crossed at dawn.', { exact: false }).click();
      await page.keyboard.press('End');
      await page.keyboard.type(' Gulls.');
      await eventually(() => assert.match(fileText(folder, file), /Gulls\./));
      assert.equal(fileText(folder, file), before.replace(/\n$/, ' Gulls.\n'));
      await closePage(page);
    }),
  );

  test(
    'Escape leaves focus mode with the caret in the text',
    withBook(EDITING, BOOK, async (session) => {
      const page = await session.openPage();
      await openBook(page);
      await openChapter(page, 'manuscript/act-1/chapter-1.md');
      await page.getByRole('button', { name: 'Focus mode', exact: true }).click();
      const bar = page.locator('[data-focus-bar]');
      await bar.waitFor();
      await cursorAfter(page, 'counting boats');
      await page.keyboard.press('Escape');
      await bar.waitFor({ state: 'detached' });
      await page.getByRole('button', { name: 'Focus mode', exact: true }).waitFor();
      await closePage(page);
    }),
  );

  test(
    'in focus mode an act shows its title, and its act summary button, while the metadata is shown',
    withBook(EDITING, BOOK, async (session) => {
      const page = await session.openPage();
      await openBook(page);
      await openRow(page, 'manuscript/act-1.md');
      await page.getByRole('button', { name: 'Focus mode', exact: true }).click();
      const bar = page.locator('[data-focus-bar]');
      const draft = page.getByRole('button', { name: 'Draft act summary' });
      await bar.getByRole('button', { name: 'Show document metadata' }).click();
      await page.getByRole('textbox', { name: 'Document title' }).waitFor();
      await draft.waitFor();
      await bar.getByRole('button', { name: 'Hide document metadata' }).click();
      await draft.waitFor({ state: 'detached' });
      assert.equal(await page.getByRole('textbox', { name: 'Document title' }).count(), 0);
      await closePage(page);
    }),
  );

  test(
    'a tooltip goes with its button, and none stays over an open menu',
    withBook(EDITING, BOOK, async (session) => {
      const page = await session.openPage();
      const controls = await openBook(page);
      await openChapter(page, 'manuscript/act-1/chapter-1.md');
      const tooltip = page.getByRole('tooltip');
      // a book's actions: its tooltip shows on hover and is gone once the menu opens
      const actions = controls.getByRole('button', { name: 'Actions for Harbour Lights', exact: true });
      await actions.hover();
      await tooltip.filter({ hasText: 'actions' }).waitFor();
      await actions.click();
      await page.getByRole('menu').waitFor();
      await tooltip.waitFor({ state: 'detached' });
      await page.keyboard.press('Escape');
      await page.getByRole('menu').waitFor({ state: 'detached' });

      // the focus mode button hides itself (and the toolbar) when pressed
      await page.getByRole('button', { name: 'Focus mode', exact: true }).hover();
      await tooltip.filter({ hasText: 'Focus mode' }).waitFor();
      await page.getByRole('button', { name: 'Focus mode', exact: true }).click();
      await page.locator('[data-focus-bar]').waitFor();
      await tooltip.waitFor({ state: 'detached' });
      await page.keyboard.press('Escape');
      await page.locator('[data-focus-bar]').waitFor({ state: 'detached' });

      // the pointer resting on a button, nothing pressed or typed in the page: the tooltip goes
      // when the window's own menu opens a dialog over it, and when its button leaves the page
      const focusMode = page.getByRole('button', { name: 'Focus mode', exact: true });
      await page.locator('.prose-editor').hover(); // the pointer leaves the button it pressed
      await focusMode.hover();
      await tooltip.filter({ hasText: 'Focus mode' }).waitFor();
      await session.emit('vozododer:new-book');
      await page.locator('[data-wizard]').waitFor();
      await tooltip.waitFor({ state: 'detached' });
      await page.keyboard.press('Escape');
      await page.locator('[data-wizard]').waitFor({ state: 'detached' });
      await page.locator('.prose-editor').hover();
      await focusMode.hover();
      await tooltip.filter({ hasText: 'Focus mode' }).waitFor();
      await focusMode.evaluate((button) => button.remove());
      await tooltip.waitFor({ state: 'detached' });
      await closePage(page);
    }),
  );
});

describe('a long chapter', () => {
  // 400 paragraphs with headings, quotes and lists among them, and a few wider gaps: long
  // enough that the blocks far from the view are not drawn
  const blocks = [];
  for (let i = 1; i <= 400; i++) {
    if (i % 50 === 0) blocks.push(`## Scene ${i / 50}`);
    if (i % 37 === 0) blocks.push(`> A quote *between* scenes, number ${i}.`);
    if (i % 41 === 0) blocks.push(`* first item ${i}\n* second item with [a link](https://example.com/${i})`);
    blocks.push(i === 380 ? `Paragraph ${i} rolls on past a lanternfish.` : `Paragraph ${i} rolls on, with _wind_ and **rain**.`);
  }
  const body = blocks.map((b, i) => (i % 13 === 12 ? `${b}\n\n` : b)).join('\n\n') + '\n';
  const LONG = 'manuscript/act-1/chapter-4.md';
  const files = { ...BOOK, [LONG]: chapter('The Long Night', 4, body) };
  const host = (page) => page.locator(`[data-prose-editor="${LONG}"]`);
  const paragraph = (page, n) => host(page).locator('p').filter({ hasText: new RegExp(`^Paragraph ${n} rolls`) });
  /** Whether paragraph `n` is in the page with a size (a far one is not in it at all). */
  const drawn = (page, n) =>
    host(page).evaluate((el, start) => {
      const p = [...el.querySelectorAll('p')].find((q) => q.textContent.startsWith(start));
      return !!p && p.getBoundingClientRect().height > 0;
    }, `Paragraph ${n} rolls`);
  const scroller = (page) => page.locator('[data-editor-scroll]');
  const frames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  /** Draws the whole text (or only the blocks near the view again). */
  const wholeText = (page, on) => page.evaluate((whole) => document.querySelector('.prose-editor').drawWholeText(whole), on);

  /** Scrolls paragraph `n` to the top of the view, wherever the whole text would have it. */
  async function scrollToParagraph(page, n) {
    await wholeText(page, true);
    const top = await paragraph(page, n).evaluate((p) => {
      const scroll = document.querySelector('[data-editor-scroll]');
      return p.getBoundingClientRect().top - scroll.getBoundingClientRect().top + scroll.scrollTop - 40;
    });
    await wholeText(page, false);
    await scroller(page).evaluate((el, y) => (el.scrollTop = y), top);
    await frames(page);
  }

  /** Where the first paragraphs in view are drawn, with the far blocks hidden and with the whole text. */
  async function sameAsWholeText(page) {
    const place = () =>
      page.evaluate(() => {
        const scroll = document.querySelector('[data-editor-scroll]').getBoundingClientRect();
        return [...document.querySelectorAll('.prose-editor > p')]
          .filter((p) => {
            const box = p.getBoundingClientRect();
            return box.height > 0 && box.bottom > scroll.top && box.top < scroll.bottom;
          })
          .slice(0, 3)
          .map((p) => [p.textContent.slice(0, 14), Math.round(p.getBoundingClientRect().top)]);
      });
    const windowed = await place();
    await wholeText(page, true);
    const whole = await place();
    await wholeText(page, false);
    assert.ok(windowed.length > 0);
    assert.equal(windowed.length, whole.length);
    windowed.forEach(([text, top], i) => {
      assert.equal(text, whole[i][0]);
      assert.ok(Math.abs(top - whole[i][1]) <= 2, `${text} drawn at ${top}, the whole text has it at ${whole[i][1]}`);
    });
  }

  test(
    'only blocks near the view are drawn, at the places the whole text has them; typing far down, arrow keys, undo and the ends of the text',
    withBook(EDITING, files, async (session, folder) => {
      const page = await session.openPage();
      await openBook(page);
      await openChapter(page, LONG);
      const original = fileText(folder, LONG);
      await eventually(async () => assert.equal(await drawn(page, 300), false, 'paragraph 300 is far from the view'));
      assert.equal(await drawn(page, 1), true);
      assert.ok((await host(page).locator('.prose-editor > .prose-far').count()) > 300, 'far blocks stand in as empty boxes');
      await wholeText(page, true);
      assert.match(await host(page).evaluate((el) => el.textContent), /Paragraph 400 rolls on/);
      assert.equal(await host(page).locator('.prose-editor > .prose-far').count(), 0);
      await wholeText(page, false);

      // scrolled anywhere, the text in view is where the whole text has it
      for (const n of [120, 260, 399]) {
        await scrollToParagraph(page, n);
        assert.equal(await drawn(page, n), true, `paragraph ${n} is drawn once in view`);
        await sameAsWholeText(page);
      }

      await scrollToParagraph(page, 300);
      await paragraph(page, 300).click({ position: { x: 20, y: 8 } });
      await cursorAfter(page, 'Paragraph 300 rolls on');
      await page.keyboard.type('!');
      const first = original.replace('Paragraph 300 rolls on,', 'Paragraph 300 rolls on!,');
      await eventually(() => assert.equal(fileText(folder, LONG), first));

      // the arrow keys carry the cursor on past what was drawn around it
      for (let i = 0; i < 45; i++) await page.keyboard.press('ArrowDown');
      await page.keyboard.press('End');
      await page.keyboard.type('Q');
      await eventually(() => {
        const saved = fileText(folder, LONG);
        assert.ok(saved.includes('Q'));
        assert.equal(saved.replace('Q', ''), first);
      });
      const text = fileText(folder, LONG);
      assert.ok(text.indexOf('Q') > text.indexOf('Paragraph 335 rolls'), `typed well below: ${JSON.stringify(text.slice(text.indexOf('Q') - 60, text.indexOf('Q') + 5))}`);

      // undo takes back both edits, the first one made far above
      await page.keyboard.press('Control+z');
      await eventually(() => assert.equal(fileText(folder, LONG), first));
      await page.keyboard.press('Control+z');
      await eventually(() => assert.equal(fileText(folder, LONG), original));
      assert.equal(await drawn(page, 300), true, 'undo draws the block it changes');

      // the ends of the whole text are one key away
      await page.keyboard.press('Control+End');
      await page.keyboard.type(' The end.');
      await eventually(() => assert.equal(fileText(folder, LONG), original.replace(/rain\*\*\.\n$/, 'rain**. The end.\n')));
      await page.keyboard.press('Control+Home');
      await page.keyboard.type('So: ');
      await eventually(() => assert.ok(fileText(folder, LONG).includes('\nSo: Paragraph 1 rolls on')));

      // a narrower window: a text whose width changed is drawn whole, measured again once the
      // width settles (the far blocks hidden again) and still drawn where the whole text has it
      await page.evaluate(() => {
        const root = document.querySelector('.prose-editor');
        window.__farHidden = [];
        new MutationObserver(() => window.__farHidden.push(!!root.querySelector(':scope > .prose-far'))).observe(root, { childList: true });
      });
      await page.setViewportSize({ width: 900, height: 820 });
      await eventually(async () => assert.equal(await page.evaluate(() => window.innerWidth), 900));
      // sizes are observed before the next frame is drawn
      await frames(page);
      await eventually(async () => {
        const seen = await page.evaluate(() => window.__farHidden);
        assert.ok(!seen.includes(false) || seen.slice(seen.indexOf(false)).includes(true), `far blocks hidden again (${seen})`);
      });
      await scrollToParagraph(page, 200);
      await sameAsWholeText(page);
      await closePage(page);
    }),
  );

  /** Whether the block showing `text` is drawn: its box has a size and its text answers a pointer. */
  const shownAndHit = (page, text) =>
    page.evaluate((wanted) => {
      const block = [...document.querySelectorAll('.prose-editor > *')].find((el) => el.textContent === wanted);
      if (!block) return 'missing';
      const box = block.getBoundingClientRect();
      const view = document.querySelector('[data-editor-scroll]').getBoundingClientRect();
      if (!(box.width > 0 && box.height > 0)) return `no size (${box.width}x${box.height})`;
      if (box.bottom <= view.top || box.top >= view.bottom) return 'out of view';
      const range = document.caretRangeFromPoint(box.left + 12, Math.max(box.top, view.top) + Math.min(box.height / 2, 10));
      return range && block.contains(range.startContainer) ? 'drawn' : `not hit (${range?.startContainer.textContent.slice(0, 20)})`;
    }, text);

  for (const size of [17, 28]) {
    test(
      `paragraphs typed at its end are drawn after Ctrl+Home and Ctrl+End, at ${size} px`,
      withBook(EDITING, files, async (session, folder) => {
        writeFileSync(path.join(session.home, '.config', 'com.tovrel.vozododer', 'editor-preferences.json'), JSON.stringify({ documentFontSizePx: size }));
        const page = await session.openPage();
        await openBook(page);
        await openChapter(page, LONG);
        assert.equal(await host(page).evaluate((el) => getComputedStyle(el).fontSize), `${size}px`);
        await eventually(async () => assert.equal(await drawn(page, 300), false, 'paragraph 300 is far from the view'));
        await host(page).locator('.prose-editor').focus();
        await page.keyboard.press('Control+End');
        const typed = ['The tide turned at last.', 'Boats came home one by one.', 'Night fell over the harbour.'];
        for (const line of typed) {
          await page.keyboard.press('Enter');
          await page.keyboard.type(line);
        }
        await eventually(() => assert.ok(fileText(folder, LONG).endsWith(`rain**.\n\n${typed.join('\n\n')}\n`)));
        for (const line of typed) assert.equal(await shownAndHit(page, line), 'drawn', `after typing: ${line}`);
        await page.keyboard.press('Control+Home');
        await eventually(async () => assert.equal(await shownAndHit(page, 'Paragraph 1 rolls on, with wind and rain.'), 'drawn', 'the start of the chapter'));
        await page.keyboard.press('Control+End');
        for (const line of typed) await eventually(async () => assert.equal(await shownAndHit(page, line), 'drawn', `after Ctrl+End: ${line}`));
        await closePage(page);
      }),
    );
  }

  test(
    'lines added at the foot of the view by Enter are brought into view before the frame is drawn',
    withBook(EDITING, files, async (session, folder) => {
      const page = await session.openPage();
      await openBook(page);
      await openChapter(page, LONG);
      await eventually(async () => assert.equal(await drawn(page, 300), false, 'paragraph 300 is far from the view'));
      await scrollToParagraph(page, 200);
      // the cursor at the end of the last paragraph wholly in view
      const last = await page.evaluate(() => {
        const view = document.querySelector('[data-editor-scroll]').getBoundingClientRect();
        const shown = [...document.querySelectorAll('.prose-editor > p')].filter((p) => {
          const box = p.getBoundingClientRect();
          return box.height > 0 && box.top >= view.top && box.bottom <= view.bottom;
        });
        return shown.at(-1).textContent;
      });
      await host(page).locator('p').filter({ hasText: last }).click({ position: { x: 20, y: 8 } });
      await page.keyboard.press('End');
      const scrolled = await scroller(page).evaluate((el) => el.scrollTop);
      for (let i = 0; i < 12; i++) await page.keyboard.press('Enter');
      // in the frame after the keys, the cursor's line is in view, and the view moved only as far as it
      const line = await page.evaluate(
        () =>
          new Promise((resolve) =>
            requestAnimationFrame(() => {
              const view = document.querySelector('[data-editor-scroll]').getBoundingClientRect();
              const focus = getSelection().focusNode;
              const box = (focus.nodeType === Node.ELEMENT_NODE ? focus : focus.parentElement).getBoundingClientRect();
              // the line box reaches a little past the cursor's own box, which is what is brought into view
              resolve({ top: box.top - view.top, bottom: view.bottom - box.bottom, sized: box.height > 0, slack: box.height / 4 });
            }),
          ),
      );
      assert.ok(line.sized && line.top >= 0 && line.bottom >= -line.slack, `the cursor's line is in view (${JSON.stringify(line)})`);
      assert.ok(line.bottom < 40, `the view moved only as far as the cursor's line (${JSON.stringify(line)})`);
      assert.ok((await scroller(page).evaluate((el) => el.scrollTop)) > scrolled, 'the view scrolled down');
      await page.keyboard.type('Marker line');
      const start = last.split(',')[0];
      await eventually(() => assert.match(fileText(folder, LONG), new RegExp(`\\n${start}[^\\n]*\\n\\n[^]*\\nMarker line\\n`)));
      assert.equal(await shownAndHit(page, 'Marker line'), 'drawn');
      await closePage(page);
    }),
  );

  test(
    'the place deep in the chapter comes back after a reload; Select All and typing replaces the whole body',
    withBook(EDITING, files, async (session, folder) => {
      const page = await session.openPage();
      await openBook(page);
      await openChapter(page, LONG);
      const original = fileText(folder, LONG);
      await eventually(async () => assert.equal(await drawn(page, 350), false));
      await scrollToParagraph(page, 350);
      await paragraph(page, 350).click({ position: { x: 20, y: 8 } });
      await cursorAfter(page, 'Paragraph 350 rolls');
      const scrolled = await scroller(page).evaluate((el) => el.scrollTop);
      assert.ok(scrolled > 5000, `the view scrolled (${scrolled})`);
      await eventually(async () => {
        const saved = await session.invoke('get_document_position', { request: { projectPath: folder, documentPath: LONG } });
        assert.ok(saved && saved.cursorOffset > original.indexOf('Paragraph 350') - original.indexOf('Paragraph 1 '));
      });

      await page.reload();
      await host(page).locator('.prose-editor').waitFor();
      await eventually(async () => {
        const top = await scroller(page).evaluate((el) => el.scrollTop);
        assert.ok(Math.abs(top - scrolled) < 2, `scroll offset ${top} is back at ${scrolled}`);
      });
      await eventually(async () => assert.equal(await drawn(page, 10), false, 'the far start is not drawn'));
      assert.equal(await drawn(page, 350), true);
      await sameAsWholeText(page);
      await page.keyboard.type('!');
      const marked = original.replace('Paragraph 350 rolls on', 'Paragraph 350 rolls! on');
      await eventually(() => assert.equal(fileText(folder, LONG), marked));

      // typing over a selection from the start, most of it far from the view and not drawn
      await page.keyboard.press('Control+Shift+Home');
      await page.keyboard.type('Start');
      const head = original.slice(0, original.indexOf('\n---\n') + 5);
      const rest = marked.slice(marked.indexOf('Paragraph 350 rolls!') + 'Paragraph 350 rolls!'.length);
      await eventually(() => assert.equal(fileText(folder, LONG), `${head}\nStart${rest}`));
      assert.equal(await drawn(page, 351), true);

      await page.keyboard.press('Control+a');
      await page.keyboard.type('Fresh start.');
      await eventually(() => assert.equal(fileText(folder, LONG), `${original.slice(0, original.indexOf('\n---\n') + 5)}\nFresh start.\n`));
      assert.equal(await host(page).locator('.prose-editor').evaluate((el) => el.innerText.trim()), 'Fresh start.');
      await closePage(page);
    }),
  );

  test(
    'a search hit deep in the chapter opens at its passage, drawn and in view',
    withBook([...EDITING, 'search_project_documents'], files, async (session) => {
      const page = await session.openPage();
      const controls = await openBook(page);
      await openChapter(page, LONG);
      await eventually(async () => assert.equal(await drawn(page, 380), false));
      await controls.getByRole('button', { name: 'Search', exact: true }).click();
      const dialog = page.getByRole('dialog', { name: 'Search manuscript' });
      await dialog.getByRole('searchbox', { name: 'Search phrase' }).fill('lanternfish');
      const result = dialog.locator(`[data-search-result="${LONG}"]`);
      await result.waitFor();
      await result.click();
      await dialog.waitFor({ state: 'detached' });
      await eventually(async () => assert.equal(await page.evaluate(() => window.getSelection().toString()), 'lanternfish'));
      assert.equal(await drawn(page, 380), true);
      const box = await paragraph(page, 380).boundingBox();
      const view = await scroller(page).boundingBox();
      assert.ok(box.y >= view.y && box.y + box.height <= view.y + view.height, 'the passage is in view');
      await frames(page);
      await sameAsWholeText(page);
      await closePage(page);
    }),
  );
});

describe('numbered lists at the largest document font size', () => {
  // twelve items, so the last numbers take two digits: once in a short chapter and once deep in
  // a long one, whose blocks far from the view are not drawn
  const list = Array.from({ length: 12 }, (_, i) => `${i + 1}. Lantern ${i + 1}.`).join('\n');
  const prose = (from, count) => Array.from({ length: count }, (_, i) => `Paragraph ${from + i} of the watch.`).join('\n\n');
  const CASES = [
    ['a short chapter', 'manuscript/act-1/chapter-4.md', chapter('The Lanterns', 4, `The keeper counted the lights.\n\n${list}\n`)],
    ['deep in a long chapter', 'manuscript/act-1/chapter-5.md', chapter('The Long Watch', 5, `${prose(1, 90)}\n\n${list}\n\n${prose(91, 90)}\n`)],
  ];
  const files = { ...BOOK, ...Object.fromEntries(CASES.map(([, file, text]) => [file, text])) };

  /** Scrolls the list to the top of the view, where the whole text has it, and waits until all of it is drawn there. */
  async function showList(page) {
    await page.evaluate(() => {
      const scroll = document.querySelector('[data-editor-scroll]');
      const root = document.querySelector('.prose-editor');
      root.drawWholeText?.(true);
      const top = root.querySelector('ol').getBoundingClientRect().top - scroll.getBoundingClientRect().top + scroll.scrollTop - 20;
      root.drawWholeText?.(false);
      scroll.scrollTop = top;
    });
    await eventually(async () =>
      assert.equal(
        await page.evaluate(() => {
          const view = document.querySelector('[data-editor-scroll]').getBoundingClientRect();
          const items = [...document.querySelectorAll('.prose-editor ol > li')];
          return items.filter((li) => {
            const box = li.getBoundingClientRect();
            return box.height > 0 && box.top >= view.top && box.bottom <= view.bottom;
          }).length;
        }),
        12,
        'every item drawn in view',
      ),
    );
  }

  /**
   * The items whose number is not drawn whole, read from a picture of the page: the number's ink
   * lies left of its item, inside the box every clipping ancestor of the item leaves visible,
   * and does not reach that box's edge (a glyph cut by a clip ends exactly there).
   */
  async function cutNumbers(page) {
    const picture = (await page.screenshot()).toString('base64');
    return page.evaluate(async (data) => {
      const image = new Image();
      image.src = `data:image/png;base64,${data}`;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
      const scale = canvas.width / window.innerWidth;
      const colour = (x, y) => {
        const at = (Math.floor(y * scale) * canvas.width + Math.floor(x * scale)) * 4;
        return [pixels[at], pixels[at + 1], pixels[at + 2]];
      };

      const clips = (style) =>
        style.overflowX !== 'visible' || style.overflowY !== 'visible' || /paint|strict|content/.test(style.contain) || (style.contentVisibility ?? 'visible') !== 'visible';
      const cut = [];
      for (const [i, li] of [...document.querySelectorAll('.prose-editor ol > li')].entries()) {
        const visible = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
        for (let el = li; el; el = el.parentElement) {
          if (!clips(getComputedStyle(el))) continue;
          const box = el.getBoundingClientRect();
          visible.left = Math.max(visible.left, box.left + el.clientLeft);
          visible.top = Math.max(visible.top, box.top + el.clientTop);
          visible.right = Math.min(visible.right, box.left + el.clientLeft + el.clientWidth);
          visible.bottom = Math.min(visible.bottom, box.top + el.clientTop + el.clientHeight);
        }
        // the number sits on the item's first line
        const text = document.createTreeWalker(li, NodeFilter.SHOW_TEXT).nextNode();
        const range = document.createRange();
        range.setStart(text, 0);
        range.setEnd(text, 1);
        const line = range.getBoundingClientRect();
        const item = li.getBoundingClientRect();
        const paper = colour(item.right - 10, (line.top + line.bottom) / 2);
        const ink = (x, y) => colour(x, y).some((c, k) => Math.abs(c - paper[k]) > 60);
        const edge = Math.ceil(visible.left);
        const inked = [];
        for (let x = edge; x < Math.floor(item.left); x++) {
          for (let y = Math.ceil(line.top); y < Math.floor(line.bottom); y++) {
            if (ink(x, y)) {
              inked.push(x);
              break;
            }
          }
        }
        if (line.top < visible.top || line.bottom > visible.bottom) cut.push(`${i + 1}: its line is out of the visible box`);
        else if (!inked.length) cut.push(`${i + 1}: not drawn`);
        else if (inked[0] <= edge) cut.push(`${i + 1}: cut at x=${edge}, the visible box's left edge`);
      }
      return cut;
    }, picture);
  }

  test(
    'each two-digit number is drawn whole, in a window whose text column fills the editor',
    withBook(EDITING, files, async (session) => {
      const page = await session.openPage();
      await page.setViewportSize({ width: 720, height: 820 });
      const controls = page.getByRole('complementary', { name: 'Project controls' });
      await controls.getByRole('button', { name: 'Settings' }).click();
      await controls.getByRole('button', { name: 'Appearance' }).click();
      const size = page.getByRole('region', { name: 'Appearance' }).getByRole('spinbutton', { name: 'Document font size in pixels' });
      const largest = await size.getAttribute('max');
      await size.fill(largest);
      await size.press('Tab');
      const prefs = path.join(session.home, '.config', 'com.tovrel.vozododer', 'editor-preferences.json');
      await eventually(() => assert.equal(String(JSON.parse(readFileSync(prefs, 'utf8')).documentFontSizePx), largest));
      await controls.getByRole('button', { name: 'Back to books' }).click();
      await openBook(page);
      for (const [name, file] of CASES) {
        await openChapter(page, file);
        assert.equal(await page.locator(`[data-prose-editor="${file}"]`).evaluate((el) => getComputedStyle(el).fontSize), `${largest}px`);
        // the text column starts at the editor's own left edge
        const [column, editor] = await page.evaluate(() => [document.querySelector('[data-editor-scroll] article'), document.querySelector('[data-editor-scroll]')].map((el) => Math.round(el.getBoundingClientRect().left)));
        assert.equal(column, editor, 'the window is narrow enough');
        await showList(page);
        // a picture taken on a busy machine may catch the page before its last drawing
        await eventually(async () => assert.deepEqual(await cutNumbers(page), [], name));
      }
      await closePage(page);
    }),
  );
});
