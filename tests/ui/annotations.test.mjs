// Prose annotations, image layouts and the Annotations settings view against the real back end:
// what the author marks is stored in the book's annotation database (never in the Markdown), is
// drawn on the same words after text is typed before them and after a reload, and is never
// written for another document.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { checkAccessibility, closePage } from './harness.mjs';
import { chapter, clickHolding, eventually, HOLD_ANSWER, pageSettled, releaseAndSettle, wrapInvoke } from './shared.mjs';
import { cursorBefore, openBook, openRow, rowButton, selectText, textCentre, withBook } from './writing.mjs';

const CHAPTER_1 = 'manuscript/chapter-1.md';
const CHAPTER_2 = 'manuscript/chapter-2.md';
// a one-pixel picture
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);

const BOOK = {
  'book.md': '---\ntitle: Harbour Lights\n---\n\n# Harbour Lights\n',
  [CHAPTER_1]: chapter('The Mill', 1, 'The rain kept falling on the old mill.\n\nMara waited by the *quiet river*, counting boats.\n'),
  [CHAPTER_2]: chapter('The Ferry', 2, 'The ferry crossed at dawn. The rain kept falling.\n'),
};

const listAnnotations = (session, folder, documentPath) =>
  session.invoke('list_prose_annotations', { request: { projectPath: folder, documentPath } });

/**
 * Holds the answer to the first reading of chapter 2's marks until the test lets it go; counts
 * the readings still waiting for an answer.
 */
const HOLD_MARKS_READ = wrapInvoke((invoke) => {
  const released = new Promise((resolve) => (window.__releaseMarksRead = resolve));
  window.__marksReading = 0;
  return async (command, args) => {
    if (command !== 'list_prose_annotations' || args?.request?.documentPath !== 'manuscript/chapter-2.md') return invoke(command, args);
    window.__marksReading++;
    try {
      const answer = await invoke(command, args);
      if (!window.__marksHeld) {
        window.__marksHeld = true;
        await released;
      }
      return answer;
    } finally {
      window.__marksReading--;
    }
  };
});

/**
 * Holds the first image layout write made once `window.__holdLayoutWrite` is set, before the
 * back end has it, until the test lets it go (as a back end running it after the writes that
 * follow would); counts the layout writes not answered yet.
 */
const HOLD_LAYOUT_WRITE = wrapInvoke((invoke) => {
  window.__layoutWrites = 0;
  return async (command, args) => {
    if (command !== 'upsert_image_layout') return invoke(command, args);
    window.__layoutWrites++;
    try {
      if (window.__holdLayoutWrite) {
        window.__holdLayoutWrite = false;
        await new Promise((resolve) => (window.__releaseLayoutWrite = resolve));
      }
      return await invoke(command, args);
    } finally {
      window.__layoutWrites--;
    }
  };
});

const highlight = (page) => page.locator('[data-prose-annotation-id]');
/** The text of every highlighted piece of the page's marks, joined. */
const highlighted = (page) =>
  page.evaluate(() => [...document.querySelectorAll('[data-prose-annotation-id]')].map((e) => e.textContent).join('|'));
const capsule = (page) => page.locator('[data-annotation-capsule]');

/** Opens the "@" field over the selected words and types a code and a note into it. */
async function annotate(page, words, field) {
  await selectText(page, words);
  await page.keyboard.type('@');
  const input = page.getByRole('textbox', { name: 'Add prose annotation' });
  await input.waitFor();
  assert.equal(await input.inputValue(), '@');
  await page.keyboard.type(field.slice(1));
  return input;
}

describe('annotations', () => {
  test(
    'an "@awk" mark is drawn with its capsule, its note edited as a draft and saved, and found on the same words after text is typed before it and after a reload',
    withBook(BOOK, async (session, folder) => {
      const page = await session.openPage();
      await openBook(page);
      await openRow(page, CHAPTER_1);
      const before = readFileSync(path.join(folder, CHAPTER_1), 'utf8');

      const input = await annotate(page, 'kept falling', '@aw');
      // the codes that begin with the typed letters are offered; Enter completes the code
      await page.locator('[data-annotation-hints] button').filter({ hasText: '@awk' }).first().waitFor();
      await page.keyboard.press('Enter');
      assert.equal(await input.inputValue(), '@awk ');
      await page.keyboard.type('clumsy verb');
      await page.keyboard.press('Enter');
      await input.waitFor({ state: 'detached' });

      await highlight(page).first().waitFor();
      assert.equal(await highlight(page).first().textContent(), 'kept falling');
      assert.equal(await capsule(page).first().textContent(), 'awk');
      assert.equal(await capsule(page).first().getAttribute('title'), 'Awkward phrasing: clumsy verb');
      assert.match(await highlight(page).first().getAttribute('style'), /--annotation-color: #B88A3A/);
      const [stored] = await listAnnotations(session, folder, CHAPTER_1);
      assert.equal(stored.mark, 'awk');
      assert.equal(stored.label, 'Awkward phrasing');
      assert.equal(stored.comment, 'clumsy verb');
      assert.equal(stored.selectedTextSnapshot, 'kept falling');
      // the Markdown file is not touched by a mark
      assert.equal(readFileSync(path.join(folder, CHAPTER_1), 'utf8'), before);
      // the chapter's row counts it
      await page.locator(`[data-tree-row="${CHAPTER_1}"] .badge`).filter({ hasText: '1 annotation' }).first().waitFor();

      // text typed before the passage: the mark stays on its words
      await cursorBefore(page, 'The rain');
      await page.keyboard.type('Softly, ');
      assert.equal(await highlight(page).first().textContent(), 'kept falling');

      // the note: typed, left by a click elsewhere, still there when the annotation opens again
      await capsule(page).first().click();
      const popover = page.locator('[data-annotation-popover]');
      await popover.waitFor();
      assert.equal(await popover.locator('[data-annotation-snapshot]').textContent(), 'kept falling');
      await checkAccessibility(page, 'the annotation popover');
      const note = page.getByRole('textbox', { name: 'Annotation note' });
      await note.fill('clumsy verb, try "drummed"');
      // in the text the popover leaves uncovered: the start of the last paragraph (its middle
      // lies a few pixels from the popover's edge, and under it when the line breaks otherwise)
      const away = await page.evaluate(() => {
        const box = document.querySelector('.prose-editor p:last-child').getBoundingClientRect();
        return { x: box.left + 4, y: box.top + box.height / 2 };
      });
      assert.equal(await page.evaluate(({ x, y }) => !!document.elementFromPoint(x, y)?.closest('[data-annotation-popover]'), away), false);
      await page.mouse.click(away.x, away.y);
      await popover.waitFor({ state: 'detached' });
      assert.equal(await capsule(page).first().getAttribute('data-draft'), 'true');
      await capsule(page).first().click();
      await popover.waitFor();
      assert.equal(await note.inputValue(), 'clumsy verb, try "drummed"');
      await popover.getByRole('button', { name: 'Save' }).click();
      await popover.locator('[data-annotation-status]').filter({ hasText: 'Saved' }).first().waitFor();
      await eventually(async () => assert.equal((await listAnnotations(session, folder, CHAPTER_1))[0].comment, 'clumsy verb, try "drummed"'));
      // saving the note keeps the mark on the words it has moved to
      assert.equal(await highlight(page).first().textContent(), 'kept falling');
      assert.equal(await capsule(page).first().getAttribute('data-draft'), null);
      await page.keyboard.press('Escape');
      await popover.waitFor({ state: 'detached' });

      // a new title makes the editor anew: the mark is placed again on the words it moved to
      const title = page.getByRole('textbox', { name: 'Document title' });
      await title.fill('The Old Mill');
      await title.press('Enter');
      await eventually(() => assert.match(readFileSync(path.join(folder, CHAPTER_1), 'utf8'), /title: "The Old Mill"/));
      await page.waitForFunction(() => !!document.querySelector('[data-prose-annotation-id]'));
      assert.equal(await highlight(page).first().textContent(), 'kept falling');

      // the typed text is saved; after a reload the mark is found on the same words again
      await eventually(() => assert.match(readFileSync(path.join(folder, CHAPTER_1), 'utf8'), /Softly, The rain kept falling/));
      await page.reload();
      await page.locator(`[data-prose-editor="${CHAPTER_1}"] .prose-editor`).waitFor();
      await highlight(page).first().waitFor();
      // a reload does not wait for the place to be saved as closing the window does: the place
      // brought back may be an older selection, whose shading then cuts the highlight in pieces
      assert.equal((await highlighted(page)).replace(/\|/g, ''), 'kept falling');
      assert.equal(await capsule(page).first().getAttribute('title'), 'Awkward phrasing: clumsy verb, try "drummed"');
      await closePage(page);
    }),
  );
});

describe('the words a mark is on', () => {
  test(
    'a double-clicked word is marked whole, and a mark that ends its paragraph adds no line under it',
    withBook(BOOK, async (session, folder) => {
      const page = await session.openPage();
      await openBook(page);
      await openRow(page, CHAPTER_1);

      // a double-click selects the word "falling"; "@cut" marks all of it
      const word = await textCentre(page, 'falling');
      await page.mouse.dblclick(word.x, word.y);
      await page.waitForFunction(() => getSelection().toString() === 'falling');
      await page.keyboard.type('@cut');
      await page.keyboard.press('Enter');
      await capsule(page).first().waitFor();
      // each mark's words (the shading of a selection may cut a highlight in pieces)
      const marked = () =>
        page.evaluate(() => {
          const words = {};
          for (const e of document.querySelectorAll('[data-prose-annotation-id]')) words[e.dataset.proseAnnotationId] = (words[e.dataset.proseAnnotationId] ?? '') + e.textContent;
          return Object.values(words).sort();
        });
      assert.deepEqual(await marked(), ['falling']);
      assert.equal((await listAnnotations(session, folder, CHAPTER_1))[0].selectedTextSnapshot, 'falling');

      // the last words of a paragraph marked: the paragraph keeps its one line
      const paragraph = page.locator('.prose-editor p').filter({ hasText: 'counting boats' }).first();
      const lines = () => paragraph.evaluate((p) => p.getBoundingClientRect().height / parseFloat(getComputedStyle(p).lineHeight));
      assert.equal(Math.round(await lines()), 1);
      await annotate(page, 'counting boats.', '@awk');
      await page.keyboard.press('Enter');
      await page.locator('[data-annotation-capsule]').nth(1).waitFor();
      assert.deepEqual(await marked(), ['counting boats.', 'falling']);
      assert.equal(Math.round(await lines()), 1);
      await closePage(page);
    }),
  );
});

describe('deleting an annotation', () => {
  test(
    'the question dims the popover behind it and has its Delete button focused: Enter deletes the mark',
    withBook(BOOK, async (session, folder) => {
      const page = await session.openPage();
      await openBook(page);
      await openRow(page, CHAPTER_2);
      await annotate(page, 'crossed at dawn', '@cut');
      await page.keyboard.press('Enter');
      await capsule(page).first().click();
      const popover = page.locator('[data-annotation-popover]');
      await popover.getByRole('button', { name: 'Delete' }).click();
      const question = page.getByRole('alertdialog', { name: 'Delete this annotation?' });
      await question.waitFor();
      await page.waitForFunction(() => document.activeElement?.closest('[role="alertdialog"]') && document.activeElement.textContent.trim() === 'Delete');
      // the dialog's backdrop covers the popover: a press there reaches the backdrop, not the popover
      const covered = await page.evaluate(() => {
        const box = document.querySelector('[data-annotation-popover]').getBoundingClientRect();
        const top = document.elementFromPoint(box.left + 8, box.top + 8);
        return !!top && !top.closest('[data-annotation-popover]');
      });
      assert.equal(covered, true);

      await page.keyboard.press('Enter');
      await question.waitFor({ state: 'detached' });
      await popover.waitFor({ state: 'detached' });
      await eventually(async () => assert.deepEqual(await listAnnotations(session, folder, CHAPTER_2), []));
      await page.waitForFunction(() => !document.querySelector('[data-prose-annotation-id]'));
      await closePage(page);
    }),
  );
});

describe('a note saved while the author types on', () => {
  for (const [name, typed] of [
    ['typing past the note sent stays a draft', 'first thought, and a second'],
    ['typing back to the stored note stays a draft', 'clumsy verb'],
  ]) {
    test(
      name,
      withBook(BOOK, async (session, folder) => {
        const page = await session.openPage({ init: [HOLD_ANSWER] });
        await openBook(page);
        await openRow(page, CHAPTER_1);
        await annotate(page, 'kept falling', '@awk clumsy verb');
        await page.keyboard.press('Enter');
        await capsule(page).first().waitFor();

        await capsule(page).first().click();
        const popover = page.locator('[data-annotation-popover]');
        await popover.waitFor();
        const note = page.getByRole('textbox', { name: 'Annotation note' });
        await note.fill('first thought');
        await clickHolding(page, 'update_prose_annotation', popover.getByRole('button', { name: 'Save' }));
        await note.fill(typed);
        await releaseAndSettle(page);

        // the answer for the note sent leaves what was typed since, unsaved and marked so
        assert.equal(await note.inputValue(), typed);
        const status = await page.evaluate(() => document.querySelector('[data-annotation-popover] [data-annotation-status]')?.textContent ?? '');
        assert.notEqual(status, 'Saved');
        assert.equal(await capsule(page).first().getAttribute('data-draft'), 'true');
        assert.equal((await listAnnotations(session, folder, CHAPTER_1))[0].comment, 'first thought');

        await popover.getByRole('button', { name: 'Save' }).click();
        await popover.locator('[data-annotation-status]').filter({ hasText: 'Saved' }).first().waitFor();
        assert.equal((await listAnnotations(session, folder, CHAPTER_1))[0].comment, typed);
        await closePage(page);
      }),
    );
  }
});

describe('the "@" field', () => {
  test(
    'keys pressed before the field has the focus go into it: Enter makes the mark, Backspace and Enter never touch the selected words',
    withBook(BOOK, async (session, folder) => {
      const page = await session.openPage();
      await openBook(page);
      await openRow(page, CHAPTER_2);
      const before = readFileSync(path.join(folder, CHAPTER_2), 'utf8');

      // "@", a code with a letter too many, Backspace and Enter, all in one task: the field is
      // drawn and focused a frame later, so the editor receives every key
      await selectText(page, 'crossed at dawn');
      await page.evaluate(() => {
        const editor = document.querySelector('.prose-editor');
        // an engine may leave the legacy key codes of a made event at 0: they are set as a key has them
        const event = (type, key, codes) => {
          const made = new KeyboardEvent(type, { key, bubbles: true, cancelable: true });
          for (const [name, value] of Object.entries(codes)) Object.defineProperty(made, name, { get: () => value });
          return made;
        };
        const press = (key, code = 0) => {
          const down = event('keydown', key, { keyCode: code || key.toUpperCase().charCodeAt(0) });
          if (editor.dispatchEvent(down) && key.length === 1) editor.dispatchEvent(event('keypress', key, { charCode: key.charCodeAt(0) }));
        };
        for (const key of ['@', 'c', 'u', 't', 'x']) press(key);
        press('Backspace', 8);
        press('Enter', 13);
      });
      await highlight(page).first().waitFor();
      assert.equal((await highlighted(page)).replace(/\|/g, ''), 'crossed at dawn');
      const [stored] = await listAnnotations(session, folder, CHAPTER_2);
      assert.equal(stored.mark, 'cut');
      const text = await page.evaluate(() => {
        const copy = document.querySelector('.prose-editor').cloneNode(true);
        for (const capsule of copy.querySelectorAll('[data-annotation-capsule]')) capsule.remove();
        return [...copy.children].map((block) => block.textContent);
      });
      assert.deepEqual(text, ['The ferry crossed at dawn. The rain kept falling.']);
      // the mark is kept beside the file, which the keys left as it was
      assert.equal(readFileSync(path.join(folder, CHAPTER_2), 'utf8'), before);
      await closePage(page);
    }),
  );

  test(
    'a mark made while the chapter\'s marks are still being read stays drawn when the reading answers',
    withBook(BOOK, async (session, folder) => {
      const page = await session.openPage({ init: HOLD_MARKS_READ });
      await openBook(page);
      await openRow(page, CHAPTER_2);
      await page.waitForFunction(() => window.__marksHeld);

      const input = await annotate(page, 'crossed at dawn', '@cut');
      await page.keyboard.press('Enter');
      await input.waitFor({ state: 'detached' });
      await highlight(page).first().waitFor();
      assert.equal((await listAnnotations(session, folder, CHAPTER_2)).length, 1);

      // the reading began before the mark was made: what it brings back has no mark
      await page.evaluate(() => window.__releaseMarksRead());
      await page.waitForFunction(() => window.__marksReading === 0);
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      assert.equal((await highlighted(page)).replace(/\|/g, ''), 'crossed at dawn');
      await closePage(page);
    }),
  );

  test(
    '"@cu" completes to "@cut " on Enter and a second Enter makes the mark; a code not in the list is refused before anything is stored',
    withBook(BOOK, async (session, folder) => {
      const page = await session.openPage();
      await openBook(page);
      await openRow(page, CHAPTER_2);

      // typed in one go: what follows the "@" goes into the field, never over the selected words
      await selectText(page, 'crossed at dawn');
      await page.keyboard.type('@zz');
      const input = page.getByRole('textbox', { name: 'Add prose annotation' });
      await input.waitFor();
      await page.waitForFunction(() => document.querySelector('[data-annotation-composer] input')?.value === '@zz');
      assert.match(await page.locator('.prose-editor').textContent(), /The ferry crossed at dawn\./);
      await page.keyboard.press('Enter');
      await page.getByRole('alert').filter({ hasText: 'Choose an annotation code.' }).first().waitFor();
      assert.deepEqual(await listAnnotations(session, folder, CHAPTER_2), []);
      await page.keyboard.press('Escape');
      await input.waitFor({ state: 'detached' });

      await annotate(page, 'crossed at dawn', '@cu');
      await page.keyboard.press('Enter');
      assert.equal(await input.inputValue(), '@cut ');
      await page.keyboard.press('Enter');
      await input.waitFor({ state: 'detached' });
      await highlight(page).first().waitFor();
      const [stored] = await listAnnotations(session, folder, CHAPTER_2);
      assert.deepEqual([stored.mark, stored.comment, stored.label], ['cut', '', 'Remove this']);
      await closePage(page);
    }),
  );

  test(
    'a passage across emphasis is found again after a reload; a passage whose words are edited is no longer drawn but stays stored',
    withBook(BOOK, async (session, folder) => {
      const page = await session.openPage();
      await openBook(page);
      await openRow(page, CHAPTER_1);

      // "by the quiet" ends inside "*quiet river*": the stored passage is the text as the file has it
      await selectText(page, 'by the ');
      for (let i = 0; i < 'quiet'.length; i++) await page.keyboard.press('Shift+ArrowRight');
      await page.waitForFunction(() => [...document.querySelectorAll('.prose-ai-source')].map((e) => e.textContent).join('') === 'by the quiet');
      await page.keyboard.type('@');
      await page.keyboard.type('pov');
      await page.keyboard.press('Enter');
      await highlight(page).first().waitFor();
      assert.equal((await highlighted(page)).replace(/\|/g, ''), 'by the quiet');
      // the selection is the place the reload brings back: once it is stored, and once it is back,
      // a new selection is not overridden by it
      await eventually(async () => {
        const place = await session.invoke('get_document_position', { request: { projectPath: folder, documentPath: CHAPTER_1 } });
        assert.notEqual(place?.selectionAnchorOffset, place?.selectionHeadOffset);
      });
      await page.reload();
      await page.locator(`[data-prose-editor="${CHAPTER_1}"] .prose-editor`).waitFor();
      await highlight(page).first().waitFor();
      assert.equal((await highlighted(page)).replace(/\|/g, ''), 'by the quiet');
      await page.waitForFunction(() => [...document.querySelectorAll('.prose-ai-source')].map((e) => e.textContent).join('') === 'by the quiet');

      // editing the marked words: the mark goes, the annotation stays in the book's database
      await selectText(page, 'by');
      await page.keyboard.type('near');
      await page.waitForFunction(() => !document.querySelector('[data-prose-annotation-id]'));
      await eventually(() => assert.match(readFileSync(path.join(folder, CHAPTER_1), 'utf8'), /Mara waited near the \*quiet/));
      await page.reload();
      await page.locator(`[data-prose-editor="${CHAPTER_1}"] .prose-editor`).waitFor();
      const [kept] = await listAnnotations(session, folder, CHAPTER_1);
      assert.equal(kept.status, 'unresolved');
      assert.equal(await highlight(page).count(), 0);
      await closePage(page);
    }),
  );
});

describe('image layouts', () => {
  const PICTURE_BOOK = {
    ...BOOK,
    [CHAPTER_1]: chapter('The Mill', 1, 'The rain kept falling.\n\n![A lamp](images/lamp.png)\n\nMara waited.\n'),
    [CHAPTER_2]: chapter('The Ferry', 2, 'The ferry crossed.\n\n![A lamp](images/lamp.png)\n'),
    'manuscript/images/lamp.png': PNG,
  };
  const figure = (page) => page.locator('.prose-figure');
  const layouts = (session, folder, documentPath) => session.invoke('list_image_layouts', { request: { projectPath: folder, documentPath } });

  test(
    'a size, a caption and an alignment chosen for an image are stored for its document and drawn again after a reload',
    withBook(PICTURE_BOOK, async (session, folder) => {
      const page = await session.openPage();
      await openBook(page);
      await openRow(page, CHAPTER_1);
      await figure(page).click();
      const popover = page.getByRole('dialog', { name: 'Image layout controls' });
      await popover.waitFor();
      await checkAccessibility(page, 'the image layout popover');

      await popover.getByRole('button', { name: 'Medium' }).click();
      await page.waitForFunction(() => document.querySelector('.prose-figure')?.dataset.size === 'medium');
      assert.equal(await figure(page).getAttribute('style'), '--prose-image-width: 60%;');
      let [stored] = await layouts(session, folder, CHAPTER_1);
      assert.deepEqual([stored.imageSrc, stored.sizePreset, stored.alignment, stored.caption], ['images/lamp.png', 'medium', 'center', null]);

      await popover.getByRole('textbox', { name: 'Caption' }).fill('The harbour lamp');
      await popover.getByRole('button', { name: 'Right' }).click();
      await page.waitForFunction(() => document.querySelector('.prose-figure figcaption')?.textContent === 'The harbour lamp');
      await popover.getByRole('textbox', { name: 'Alt text' }).fill('A brass lamp');
      await popover.getByRole('textbox', { name: 'Alt text' }).press('Enter');
      await page.getByRole('button', { name: 'Close image controls' }).click();
      await popover.waitFor({ state: 'detached' });
      await eventually(() => assert.match(readFileSync(path.join(folder, CHAPTER_1), 'utf8'), /!\[A brass lamp\]\(images\/lamp\.png\)/));
      [stored] = await layouts(session, folder, CHAPTER_1);
      assert.deepEqual([stored.sizePreset, stored.alignment, stored.caption, stored.imageAlt], ['medium', 'right', 'The harbour lamp', 'A brass lamp']);
      assert.deepEqual(await layouts(session, folder, CHAPTER_2), []);

      await page.reload();
      await page.locator(`[data-prose-editor="${CHAPTER_1}"] .prose-editor`).waitFor();
      await page.waitForFunction(() => document.querySelector('.prose-figure figcaption')?.textContent === 'The harbour lamp');
      assert.equal(await figure(page).getAttribute('data-size'), 'medium');
      assert.equal(await figure(page).getAttribute('data-alignment'), 'right');
      await closePage(page);
    }),
  );

  test(
    'an alignment chosen while the caption is still being stored is the one kept, stored and drawn',
    withBook(PICTURE_BOOK, async (session, folder) => {
      const page = await session.openPage({ init: HOLD_LAYOUT_WRITE });
      await openBook(page);
      await openRow(page, CHAPTER_1);
      await figure(page).click();
      const popover = page.getByRole('dialog', { name: 'Image layout controls' });
      await popover.waitFor();

      // the caption is stored as its field loses the focus; that write reaches the back end late
      await page.evaluate(() => (window.__holdLayoutWrite = true));
      await popover.getByRole('textbox', { name: 'Caption' }).fill('The harbour lamp');
      await popover.getByRole('textbox', { name: 'Caption' }).press('Tab');
      await page.waitForFunction(() => typeof window.__releaseLayoutWrite === 'function');
      await popover.getByRole('button', { name: 'Right' }).click();
      // every write but the held one answered (the alignment's, where nothing waits for the caption's)
      await page.waitForFunction(() => window.__layoutWrites === 1);
      await page.evaluate(() => window.__releaseLayoutWrite());

      await eventually(async () => {
        assert.equal(await page.evaluate(() => window.__layoutWrites), 0);
        const [stored] = await layouts(session, folder, CHAPTER_1);
        assert.deepEqual([stored?.alignment, stored?.caption], ['right', 'The harbour lamp']);
      });
      await page.waitForFunction(() => document.querySelector('.prose-figure figcaption')?.textContent === 'The harbour lamp');
      assert.equal(await figure(page).getAttribute('data-alignment'), 'right');
      await closePage(page);
    }),
  );

  test(
    '"Replace" opens the image picker; the chosen codex image takes the place of the old one and keeps its layout',
    withBook(
      {
        ...PICTURE_BOOK,
        'assets/images/ann.png': PNG,
        'codex/characters/ann-lee.md': '---\ntype: character\nname: Ann Lee\nimage: assets/images/ann.png\n---\n\n# Ann Lee\n',
      },
      async (session, folder) => {
        const page = await session.openPage();
        await openBook(page);
        await openRow(page, CHAPTER_1);
        await figure(page).click();
        const popover = page.getByRole('dialog', { name: 'Image layout controls' });
        await popover.getByRole('button', { name: 'Medium' }).click();
        await page.waitForFunction(() => document.querySelector('.prose-figure')?.dataset.size === 'medium');

        await popover.getByRole('button', { name: 'Replace' }).click();
        const picker = page.locator('[data-image-picker]');
        await picker.getByRole('heading', { name: 'Replace prose image' }).waitFor();
        await popover.waitFor({ state: 'detached' });
        await picker.getByRole('button', { name: 'Choose Ann Lee' }).waitFor();
        await picker.getByRole('button', { name: 'Replace image' }).click();
        await picker.waitFor({ state: 'detached' });

        await eventually(() => assert.match(readFileSync(path.join(folder, CHAPTER_1), 'utf8'), /\n!\[Ann Lee\]\(assets\/images\/ann\.png\)\n/));
        assert.doesNotMatch(readFileSync(path.join(folder, CHAPTER_1), 'utf8'), /lamp\.png/);
        const stored = await layouts(session, folder, CHAPTER_1);
        assert.deepEqual(
          stored.map((l) => [l.imageSrc, l.sizePreset]),
          [['assets/images/ann.png', 'medium']],
        );
        // the figure is drawn anew with the new source, at the size it had
        await page.waitForFunction(() => document.querySelector('.prose-figure')?.dataset.imageSrc === 'assets/images/ann.png');
        assert.equal(await figure(page).getAttribute('data-size'), 'medium');
        await closePage(page);
      },
    ),
  );

  test(
    'a caption typed for an image is stored for its own document when another chapter is opened from the tree',
    withBook(PICTURE_BOOK, async (session, folder) => {
      const page = await session.openPage();
      await openBook(page);
      await openRow(page, CHAPTER_1);
      await figure(page).click();
      const popover = page.getByRole('dialog', { name: 'Image layout controls' });
      await popover.getByRole('textbox', { name: 'Caption' }).fill('Only in the mill');
      await rowButton(page, CHAPTER_2).click();
      await page.locator(`[data-prose-editor="${CHAPTER_2}"] .prose-editor`).waitFor();
      await popover.waitFor({ state: 'detached' });
      await eventually(async () => assert.equal((await layouts(session, folder, CHAPTER_1))[0]?.caption, 'Only in the mill'));
      assert.deepEqual(await layouts(session, folder, CHAPTER_2), []);
      // the other chapter's figure draws no caption
      assert.equal(await page.locator('.prose-figure figcaption').count(), 0);
      await closePage(page);
    }),
  );
});

/**
 * How the page draws the text of the fields `css` selects: in ink (the page's text colour), and
 * whether in the face the system gives the generic "monospace": a line of text as wide in the
 * field's fonts as in that face, measured large (small sizes round faces of near alike widths to
 * the same whole pixels).
 */
const fieldText = (page, css) =>
  page.evaluate((selector) => {
    const canvas = document.createElement('canvas').getContext('2d');
    const sample = 'Wg0@#il|'.repeat(40);
    const width = (family, style) => {
      canvas.font = `${style.fontStyle} ${style.fontWeight} 1000px ${family}`;
      return canvas.measureText(sample).width;
    };
    return [...document.querySelectorAll(selector)].map((field) => {
      const style = getComputedStyle(field);
      const same = Math.abs(width(style.fontFamily, style) - width('monospace', style)) < 1;
      return { systemMonospace: same, ink: style.color === getComputedStyle(document.body).color };
    });
  }, css);

describe('the Annotations settings view', () => {
  const storedCodes = async (session) => (await session.invoke('get_editor_preferences')).proseAnnotationTypes;

  test(
    'what is typed in the "@" field and in the Code and Hex cells is drawn in ink, in the system\'s monospace face',
    withBook(BOOK, async (session) => {
      const page = await session.openPage();
      await openBook(page);
      await openRow(page, CHAPTER_2);
      await annotate(page, 'crossed at dawn', '@awk too long');
      const drawn = { systemMonospace: true, ink: true };
      assert.deepEqual(await fieldText(page, '[data-annotation-composer] input'), [drawn]);
      await page.keyboard.press('Escape');

      await page.getByRole('button', { name: 'Settings' }).click();
      await page.getByRole('navigation', { name: 'Settings' }).getByRole('button', { name: 'Annotations' }).click();
      const view = page.locator('[data-view="annotation-settings"]');
      await view.locator('[data-new-code]').pressSequentially('trim');
      const cells = '[data-new-code], [data-new-hex], [data-code-row="awk"] input[aria-label="Code 1"], [data-code-row="awk"] input[aria-label="Hex of awk"]';
      assert.deepEqual(await fieldText(page, cells), [drawn, drawn, drawn, drawn]);
      await closePage(page);
    }),
  );

  test(
    'codes are added (normalised as typed), edited, removed and reset, each change stored, and a new code is offered after "@"',
    withBook(BOOK, async (session) => {
      const page = await session.openPage();
      await openBook(page);
      await page.getByRole('button', { name: 'Settings' }).click();
      await page.getByRole('navigation', { name: 'Settings' }).getByRole('button', { name: 'Annotations' }).click();
      const view = page.locator('[data-view="annotation-settings"]');
      await view.waitFor();
      assert.equal(await view.locator('[data-code-count]').textContent(), '24 codes');
      await checkAccessibility(page, 'the Annotations settings view');

      // typed key by key: the field normalises as it goes
      await view.locator('[data-new-code]').pressSequentially('@Trim!');
      assert.equal(await view.locator('[data-new-code]').inputValue(), 'trim');
      await view.locator('[data-new-meaning]').fill('Trim it');
      await view.locator('[data-new-hex]').fill('#abc');
      await view.getByRole('button', { name: 'Add' }).click();
      await view.locator('[data-settings-notice]').filter({ hasText: 'Saved.' }).first().waitFor();
      assert.equal(await view.locator('[data-code-count]').textContent(), '25 codes');
      assert.equal(await view.locator('[data-new-hex]').inputValue(), '#B88A3A');
      await eventually(async () => assert.deepEqual((await storedCodes(session)).at(-1), { code: 'trim', meaning: 'Trim it', colorName: '', hex: '#B88A3A' }));

      // a code already in the list is not added twice
      await view.locator('[data-new-code]').fill('awk');
      await view.locator('[data-new-meaning]').fill('Again');
      await view.getByRole('button', { name: 'Add' }).click();
      await view.getByRole('alert').filter({ hasText: 'Add a unique code, meaning, and hex color.' }).first().waitFor();
      assert.equal(await view.locator('[data-settings-notice]').count(), 0);

      const hex = view.getByRole('textbox', { name: 'Hex of trim' });
      await hex.fill('#b85c5c');
      await hex.press('Tab');
      await eventually(async () => assert.equal((await storedCodes(session)).at(-1).hex, '#B85C5C'));
      assert.equal(await hex.inputValue(), '#B85C5C');

      // the new code is offered in the editor
      await page.getByRole('button', { name: 'Back to books' }).click();
      await openRow(page, CHAPTER_2);
      await annotate(page, 'crossed at dawn', '@tr');
      await page.locator('[data-annotation-hints] button').filter({ hasText: '@trim' }).first().waitFor();
      await page.keyboard.press('Escape');

      await page.getByRole('button', { name: 'Settings' }).click();
      await page.getByRole('navigation', { name: 'Settings' }).getByRole('button', { name: 'Annotations' }).click();
      await view.getByRole('button', { name: 'Remove trim' }).click();
      await eventually(async () => assert.equal((await storedCodes(session)).length, 24));
      await view.getByRole('button', { name: 'Remove awk' }).click();
      await eventually(async () => assert.equal((await storedCodes(session))[0].code, 'cut'));
      await view.getByRole('button', { name: 'Reset' }).click();
      const confirm = page.locator('[data-confirm-dialog]');
      assert.match(await confirm.textContent(), /Reset annotation codes to the Vozododer defaults\?/);
      await confirm.getByRole('button', { name: 'Reset' }).click();
      await eventually(async () => assert.equal((await storedCodes(session))[0].code, 'awk'));
      assert.equal(await view.locator('[data-code-count]').textContent(), '24 codes');
      await closePage(page);
    }),
  );

  test(
    "a code's row being typed keeps its characters when the save of the row before it answers",
    withBook(BOOK, async (session) => {
      const page = await session.openPage({ init: HOLD_ANSWER });
      await openBook(page);
      await page.getByRole('button', { name: 'Settings' }).click();
      await page.getByRole('navigation', { name: 'Settings' }).getByRole('button', { name: 'Annotations' }).click();
      const view = page.locator('[data-view="annotation-settings"]');
      await view.waitFor();
      const awk = view.getByRole('textbox', { name: 'Meaning of awk' });
      const cut = view.getByRole('textbox', { name: 'Meaning of cut' });
      const cutMeaning = await cut.inputValue();

      // the first row's change is stored; its answer waits while the next row is typed into
      await page.evaluate(() => window.__hold('save_editor_preferences'));
      await awk.fill('Clumsy phrasing');
      await awk.press('Tab');
      await page.waitForFunction(() => window.__holding() === 1);
      await cut.click();
      await cut.press('End');
      await cut.pressSequentially(' now');
      await page.evaluate(() => window.__release());
      await pageSettled(page);
      assert.equal(await cut.inputValue(), `${cutMeaning} now`);
      assert.equal(await awk.inputValue(), 'Clumsy phrasing');

      await cut.press('Tab');
      await eventually(async () => {
        const [first, second] = await storedCodes(session);
        assert.deepEqual([first.meaning, second.meaning], ['Clumsy phrasing', `${cutMeaning} now`]);
      });
      await closePage(page);
    }),
  );
});
