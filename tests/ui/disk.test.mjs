// Another program changing the files of an open book (another editor, a sync tool, git), in
// both engines against the real back end: the editor shows the change when nothing was typed
// since the last save, and never writes over it: what was typed is kept in a conflict copy
// beside the chapter, the editor goes on in that copy, and the author is told which file holds
// what. A chapter deleted or made unreadable outside is never written again.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { appendFileSync, existsSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { checkAccessibility, closePage } from './harness.mjs';
import { chapter, commandProbe, eventually, HOLD_ANSWER, releaseAndSettle } from './shared.mjs';
import { cursorAfter, openBook, openRow, rowButton, withBook } from './writing.mjs';

const EDITING = [
  'list_library_projects',
  'list_tree_entries',
  'read_tree_entry',
  'read_markdown_document',
  'save_markdown_document',
  'save_markdown_conflict_copy',
  'watch_markdown_document',
];

const { needs } = commandProbe();

// The autosave held back in the page (the pause and the longest wait): the only save is the one
// the change on disk starts.
const NO_AUTOSAVE = {
  fn: (delays) => {
    const set = window.setTimeout;
    window.setTimeout = (work, delay, ...rest) => set(work, delays.includes(delay) ? 2 ** 31 - 1 : delay, ...rest);
  },
  arg: [700, 2000],
};

const MILL = 'manuscript/act-1/chapter-1.md';
const FERRY = 'manuscript/act-1/chapter-2.md';
const STORM = 'manuscript/act-1/chapter-3.md';
const BOOK = {
  'book.md': '---\ntitle: Harbour Lights\n---\n\n# Harbour Lights\n',
  'manuscript/act-1.md': '---\ntitle: Act One\nunit_type: act\norder: 1\n---\n',
  [MILL]: chapter('The Mill', 1, 'The rain kept falling on the old mill.\n\nMara waited by the river, counting boats.\n'),
  [FERRY]: chapter('The Ferry', 2, 'The ferry crossed at dawn. A lanternfish glowed under the hull.\n'),
  [STORM]: chapter('The Storm', 3, 'The storm came in from the west.\n'),
};

const fileText = (folder, relative) => readFileSync(path.join(folder, relative), 'utf8');

/** The conflict copies made beside `relative`, by their paths in the book. */
function copiesOf(folder, relative) {
  const dir = path.posix.dirname(relative);
  const stem = path.posix.basename(relative).replace(/\.md$/, '');
  return readdirSync(path.join(folder, dir))
    .filter((name) => new RegExp(`^${stem}\\.conflict-\\d{4}-\\d\\d-\\d\\d-\\d{6}(-\\d+)?\\.md$`).test(name))
    .map((name) => `${dir}/${name}`);
}

const editorShows = (page, text) => page.waitForFunction((t) => document.querySelector('.prose-editor')?.textContent.includes(t), text);
const notice = (page) => page.locator('[data-disk-notice]');

describe('changes on disk', () => {
  test(
    'with nothing typed since the last save: a rewritten chapter is shown, a deleted or unreadable one is never written again',
    async (t) => {
      if (await needs(t, EDITING)) return;
      await withBook(BOOK, async (session, folder) => {
        const page = await session.openPage();
        await openBook(page);

        // rewritten: the editor takes the file's text, and typing goes into it
        await openRow(page, MILL);
        const rewritten = chapter('The Mill', 1, 'Rewritten elsewhere, the mill stood dry.\n');
        writeFileSync(path.join(folder, MILL), rewritten);
        await editorShows(page, 'the mill stood dry');
        await cursorAfter(page, 'the mill stood dry');
        await page.keyboard.type(' Still.');
        await eventually(() => assert.equal(fileText(folder, MILL), rewritten.replace('stood dry.', 'stood dry Still..')));
        assert.deepEqual(copiesOf(folder, MILL), []);

        // deleted, or made unreadable: the author is told; what is typed next goes to a copy
        // beside it, the chapter is left as the other program left it, and typing goes on there
        for (const [what, relative, change, told, anchor] of [
          ['deleted', FERRY, (file) => rmSync(file), /was deleted or moved by another program/, 'crossed at dawn.'],
          [
            'made unreadable',
            STORM,
            (file) => appendFileSync(file, Buffer.from([0xff, 0xfe])),
            /was changed by another program and no longer holds text Vozododer can read/,
            'from the west.',
          ],
        ]) {
          await openRow(page, relative);
          const before = fileText(folder, relative);
          const left = readFileSync(path.join(folder, relative));
          change(path.join(folder, relative));
          const after = existsSync(path.join(folder, relative)) ? readFileSync(path.join(folder, relative)) : null;
          await notice(page).filter({ hasText: relative }).filter({ hasText: told }).waitFor();
          await cursorAfter(page, anchor);
          await page.keyboard.type(' Gulls.');
          await eventually(() => assert.equal(copiesOf(folder, relative).length, 1, what));
          const [copy] = copiesOf(folder, relative);
          await eventually(() => assert.equal(fileText(folder, copy), before.replace(anchor, `${anchor} Gulls.`)), what);
          await page.locator(`[data-prose-editor="${copy}"] .prose-editor`).waitFor();
          await notice(page).filter({ hasText: `What you typed is kept in ${copy}` }).waitFor();
          await page.keyboard.type(' Terns.');
          await eventually(() => assert.equal(fileText(folder, copy), before.replace(anchor, `${anchor} Gulls. Terns.`)), what);
          assert.deepEqual(existsSync(path.join(folder, relative)) ? readFileSync(path.join(folder, relative)) : null, after, `${what}: the chapter is left alone`);
          assert.notDeepEqual(after, left);
        }
        await closePage(page);
      })(t);
    },
  );

  // the page's own saves change the file too: a look at it that a save overtook is not taken for
  // another program's change (it used to bring back the text from before the save)
  test(
    'a look at the file that a save overtakes is not taken for a change',
    async (t) => {
      if (await needs(t, EDITING)) return;
      await withBook(BOOK, async (session, folder) => {
        const page = await session.openPage({ init: HOLD_ANSWER });
        await openBook(page);
        await openRow(page, MILL);
        const before = fileText(folder, MILL);
        // the author comes back to the window: the file is read, and the answer waits
        await page.evaluate(() => window.__hold('read_markdown_document'));
        await page.evaluate(() => window.dispatchEvent(new Event('focus')));
        await page.waitForFunction(() => window.__holding() === 1);
        await cursorAfter(page, 'counting boats.');
        await page.keyboard.type(' Dusk.');
        const typed = before.replace('counting boats.', 'counting boats. Dusk.');
        await eventually(() => assert.equal(fileText(folder, MILL), typed));
        await releaseAndSettle(page);
        await editorShows(page, 'counting boats. Dusk.');
        await page.keyboard.type(' Night.');
        await eventually(() => assert.equal(fileText(folder, MILL), typed.replace('Dusk.', 'Dusk. Night.')));
        assert.equal(await notice(page).count(), 0);
        assert.deepEqual(copiesOf(folder, MILL), []);
        await closePage(page);
      })(t);
    },
  );

  test(
    'text typed when the chapter changes on disk is kept beside it, and the chapter keeps the other text',
    async (t) => {
      if (await needs(t, EDITING)) return;
      await withBook(BOOK, async (session, folder) => {
        const page = await session.openPage({ init: NO_AUTOSAVE });
        await openBook(page);
        await openRow(page, MILL);
        const before = fileText(folder, MILL);
        await cursorAfter(page, 'counting boats.');
        await page.keyboard.type(' Dusk.');
        await editorShows(page, 'counting boats. Dusk.');
        // another program rewrites the chapter before the typing is saved
        const theirs = chapter('The Mill', 1, 'The mill burned down in the night.\n');
        writeFileSync(path.join(folder, MILL), theirs);
        await eventually(() => assert.equal(copiesOf(folder, MILL).length, 1));
        const [copy] = copiesOf(folder, MILL);
        assert.equal(fileText(folder, copy), before.replace('counting boats.', 'counting boats. Dusk.'));
        assert.equal(fileText(folder, MILL), theirs);
        // the editor goes on in the copy, with the caret where it was; the message names both files
        await page.locator(`[data-prose-editor="${copy}"] .prose-editor`).waitFor();
        const told = notice(page);
        await told.filter({ hasText: `${MILL} was changed by another program. What you typed is kept in ${copy}; ${MILL} keeps the other text.` }).waitFor();
        await checkAccessibility(page, 'the notice of a change on disk');
        await page.keyboard.type(' Night.');
        // leaving writes the copy, never the chapter
        await openRow(page, FERRY);
        assert.equal(fileText(folder, copy), before.replace('counting boats.', 'counting boats. Dusk. Night.'));
        assert.equal(fileText(folder, MILL), theirs);
        // both files open from the message
        await told.getByRole('button', { name: `Open ${MILL}` }).click();
        await editorShows(page, 'The mill burned down in the night.');
        await told.getByRole('button', { name: `Open ${copy}` }).click();
        await editorShows(page, 'counting boats. Dusk. Night.');
        await told.getByRole('button', { name: 'Dismiss' }).click();
        await told.waitFor({ state: 'detached' });
        assert.deepEqual(copiesOf(folder, MILL), [copy]);
        assert.ok(await rowButton(page, copy).count(), 'the copy is listed in the tree');
        await closePage(page);
      })(t);
    },
  );
});
