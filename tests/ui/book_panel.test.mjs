// The book panel against the real back end: the summary form writing book.md, the print preview
// with a real PDF drawn page by page, exported PDFs, snapshots taken, restored and removed, the
// Project Health dialog, Rebuild Index, a sealed archive out and back in from the panel, and the
// prose image picker. Each test has a HOME of its own.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { checkAccessibility, closePage, startSession, uiDir } from './harness.mjs';
import { booksFolder, clickHolding, commandProbe, eventually, HOLD_ANSWER, pageSettled, releaseAndSettle } from './shared.mjs';
import { scriptResponses, startStandInGateway } from './stand_in_gateway.mjs';
import { withSignedInBook } from './signed_in.mjs';
import { held } from './board_chat_helpers.mjs';
import { openBook, withBook as withLibraryBooksOf } from './books.mjs';

const COMMANDS = [
  'create_book_project',
  'get_book_layout_settings',
  'generate_book_preview_pdf',
  'read_pdf_file',
  'get_book_version_control_status',
  'create_book_snapshot',
  'run_project_health_check',
];

const { needs } = commandProbe();

const PDF_WAIT = { timeout: 120_000 };

/** Two small books written as files: "Harbour Lights" and "Tide Tables". */
const TWO_BOOKS = {
  'book.md': '---\ntitle: Harbour Lights\n---\n\n# Harbour Lights\n',
  'manuscript/chapter-1.md': '---\ntitle: The Mill\nunit_type: chapter\norder: 1\ninclude_in_manuscript: true\n---\n\nThe rain kept falling.\n',
  '../tide-tables/book.md': '---\ntitle: Tide Tables\n---\n\n# Tide Tables\n',
  '../tide-tables/manuscript/chapter-1.md': '---\ntitle: Low Water\nunit_type: chapter\norder: 1\n---\n\nThe sea went out.\n',
};
/** A session with one book in the library ("The Long Silence", novel structure). */
function withBook(body, { structure = 'novel', settings = {}, prepare = null } = {}) {
  return async (t) => {
    if (await needs(t, COMMANDS)) return;
    const session = await startSession({ settings });
    try {
      const book = path.join(booksFolder(session.home), 'the-long-silence');
      await session.invoke('create_book_project', {
        request: { title: 'The Long Silence', bookType: 'fiction', structure, projectPath: book },
      });
      if (prepare) await prepare(book, session);
      await body(session, book, t);
    } finally {
      await session.close();
    }
  };
}

/** A page with the book's panel open; `shell` answers shell operations the test scripts. */
async function openPanel(session, { shell = null, init = [] } = {}) {
  const page = await session.openPage({ init });
  await page.locator('[data-listening="true"]').waitFor();
  if (shell)
    await page.evaluate((answers) => {
      const bridge = window.__VOZODODER__;
      const real = bridge.shell;
      window.__shellCalls = [];
      bridge.shell = (operation, args) => {
        window.__shellCalls.push({ operation, args });
        if (operation in answers) return Promise.resolve(answers[operation]);
        if (operation.startsWith('opener.')) return Promise.resolve(null);
        return real(operation, args);
      };
    }, shell);
  const controls = page.getByRole('complementary', { name: 'Project controls' });
  await controls.getByText('The Long Silence', { exact: true }).first().click();
  await page.locator('[data-view="book-panel"]').waitFor();
  return { page, controls, panel: page.locator('[data-view="book-panel"]') };
}

/** Opens the image picker from the editor's menu over the first paragraph of Chapter 1. */
async function openImagePicker(session) {
  const { page, controls } = await openPanel(session);
  await controls.getByText('Chapter 1', { exact: true }).first().click();
  const editor = page.locator('.ProseMirror');
  await editor.waitFor();
  await editor.locator('p').first().click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Add image' }).click();
  return { page, picker: page.locator('[data-image-picker]') };
}

async function choose(page, label, option) {
  await page.getByRole('combobox', { name: label }).click();
  await page.getByRole('option', { name: option, exact: true }).click();
  await page.getByRole('listbox').waitFor({ state: 'detached' });
}

/** Switches to the dark theme with the page's own theme button, once its colours have settled. */
async function darkTheme(page) {
  const button = page.locator('[data-theme-button]');
  for (let i = 0; i < 3 && (await button.getAttribute('aria-label')) !== 'Theme: Dark mode'; i++) await button.click();
  assert.equal(await button.getAttribute('aria-label'), 'Theme: Dark mode');
  await page.evaluate(async () => {
    void getComputedStyle(document.body).color; // the colour transitions start now, not at the next frame
    await Promise.all(
      document
        .getAnimations()
        .filter((a) => a instanceof CSSTransition)
        .map((a) => a.finished.catch(() => {})),
    );
  });
}

const bookText = (book) => readFileSync(path.join(book, 'book.md'), 'utf8');

/** The [caption, reference] of every image of a Markdown file, as a CommonMark reader sees them. */
function imagesOf(markdown) {
  const MarkdownIt = createRequire(path.join(uiDir, 'package.json'))('markdown-it');
  const md = new MarkdownIt('commonmark');
  md.normalizeLink = (url) => url;
  const out = [];
  for (const block of md.parse(markdown.replace(/^---\n[\s\S]*?\n---\n/, ''), {}))
    for (const token of block.children ?? [])
      if (token.type === 'image') out.push([token.content, token.attrGet('src')]);
  return out;
}

describe('summary', () => {
  // YAML the summary form does not model: a map with a comment inside
  const NESTED = 'cover_art:\n  front: art/front.png\n  # the back is still a sketch\n  back: art/back.png';

  test(
    'a save asked for while book.md is being written writes the later words after it',
    withBook(async (session, book) => {
      const page = await session.openPage({ init: HOLD_ANSWER });
      await page.locator('[data-listening="true"]').waitFor();
      await openBook(page, 'The Long Silence');
      const panel = page.locator('[data-view="book-panel"]');
      const subtitle = panel.getByLabel('Subtitle');
      await page.evaluate(() => window.__hold('save_markdown_document'));
      await subtitle.fill('A novel');
      await subtitle.press('Enter');
      await page.waitForFunction(() => window.__holding() === 1);
      await subtitle.fill('A novel of tides');
      await subtitle.press('Enter');
      await page.evaluate(() => window.__release());
      await eventually(() => assert.match(bookText(book), /^subtitle_or_series_line: A novel of tides$/m));
      await panel.locator('[data-summary-dirty]').waitFor({ state: 'detached' });
      await closePage(page);
    }),
  );

  test(
    'Enter saves book.md; values stay on one line; keys and sections the form does not edit are kept',
    withBook(
      async (session, book) => {
        const { page, panel, controls } = await openPanel(session);
        await checkAccessibility(page, 'the summary tab', '[data-view="book-panel"]');

        await panel.getByLabel('Subtitle').fill('A novel of tides');
        await panel.getByLabel('Author name').fill('Ann "Lee": Writer #1');
        await choose(page, 'Genre', 'Fantasy');
        await choose(page, 'Audience age group', 'Teen');
        const isbn = panel.getByLabel('ISBN');
        await isbn.pressSequentially('97812345678971234');
        assert.equal(await isbn.inputValue(), '978-1-23456-789-7');
        await panel.getByLabel('Back cover blurb').fill('Line one\n---\nLine three');
        assert.equal(await panel.getByRole('button', { name: 'Save Book' }).isVisible(), true);

        await panel.getByLabel('Author name').press('Enter');
        await panel.locator('[data-summary-dirty]').waitFor({ state: 'detached' });
        await eventually(() => assert.match(bookText(book), /^subtitle_or_series_line: A novel of tides$/m));
        assert.equal(await panel.getByRole('button', { name: 'Save Book' }).count(), 0);
        const text = bookText(book);
        assert.match(text, /^author_name: "Ann \\"Lee\\": Writer #1"$/m);
        assert.match(text, /^genre: Fantasy$/m);
        assert.match(text, /^audience_age_group: teen$/m);
        assert.match(text, /^isbn_placeholder_optional: 978-1-23456-789-7$/m);
        assert.match(text, /^back_cover_blurb: "Line one\\n---\\nLine three"$/m);
        assert.match(text, /^custom_key: kept$/m);
        assert.ok(text.includes(`\n${NESTED}\n`), 'a nested key with a comment comes back as written');
        assert.match(text, /\n## Research\n\nKeep me\.\n/);
        assert.doesNotMatch(text, /^status:/m);

        // a genre of fiction does not stay with a nonfiction book
        await choose(page, 'Book type', 'Nonfiction');
        assert.equal((await page.getByRole('combobox', { name: 'Genre' }).textContent()).trim(), 'Select a genre');

        // no title, nothing written
        const before = bookText(book);
        await panel.getByLabel('Book title').fill('');
        await panel.getByLabel('Subtitle').press('Enter');
        await controls.locator('#status').getByText('Title is required.').waitFor();
        assert.equal(bookText(book), before);
        await closePage(page);
      },
      {
        prepare: (book) => {
          const text = bookText(book).replace(/^---\n/, `---\ncustom_key: kept\n${NESTED}\nstatus: draft\n`);
          writeFileSync(path.join(book, 'book.md'), `${text.trimEnd()}\n\n## Research\n\nKeep me.\n`);
        },
      },
    ),
  );

  test(
    'leaving the summary with edits asks to save, discard or stay',
    withBook(async (session, book) => {
      const { page, panel, controls } = await openPanel(session);
      await panel.getByLabel('Subtitle').fill('Stay with me');
      await controls.getByText('Chapter 1', { exact: true }).first().click();
      const guard = page.getByRole('alertdialog', { name: 'Unsaved changes' });
      await guard.waitFor();
      await guard.getByRole('button', { name: 'Cancel' }).click();
      await guard.waitFor({ state: 'detached' });
      assert.equal(await panel.getByLabel('Subtitle').inputValue(), 'Stay with me');

      await controls.getByText('Chapter 1', { exact: true }).first().click();
      await guard.getByRole('button', { name: 'Save' }).click();
      await page.locator('[data-view="book-panel"]').waitFor({ state: 'detached' });
      await eventually(() => assert.match(bookText(book), /^subtitle_or_series_line: Stay with me$/m));
      await closePage(page);
    }),
  );
});

describe('print preview', () => {
  test(
    'draws a real PDF page by page, keeps the page when it regenerates, and exports, downloads and deletes PDFs',
    withBook(
      async (session, book) => {
        const { page, panel } = await openPanel(session, { shell: {} });
        await panel.getByRole('tab', { name: 'Print Preview' }).click();
        const viewer = panel.locator('[data-pdf-viewer][data-page="1"]');
        await viewer.waitFor(PDF_WAIT);
        const pages = Number(await panel.locator('[data-pdf-viewer]').getAttribute('data-pages'));
        assert.ok(pages >= 3, `the book has ${pages} pages`);
        // the page is drawn, not blank
        const inked = await page.evaluate(() => {
          const canvas = document.querySelector('[data-pdf-viewer] canvas');
          const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
          let dark = 0;
          for (let i = 0; i < data.length; i += 4) if (data[i] < 128 && data[i + 3] > 0) dark++;
          return dark;
        });
        assert.ok(inked > 50, 'the page shows text');
        await checkAccessibility(page, 'the print preview', '[data-view="book-panel"]');

        await panel.getByRole('button', { name: 'Next PDF page' }).click();
        await panel.locator('[data-pdf-viewer][data-page="2"]').waitFor();
        const requests = () => page.requests.filter((r) => r.body?.includes('"generate_book_preview_pdf"')).length;
        const before = requests();

        // a number being typed shows as typed; leaving the field shows the stored number
        await panel.getByRole('button', { name: 'Type' }).click();
        const lineHeight = panel.getByLabel('Line height');
        await lineHeight.fill('1.');
        assert.equal(await lineHeight.inputValue(), '1.');
        await lineHeight.fill('1.8');
        await lineHeight.blur();
        assert.equal(await lineHeight.inputValue(), '1.8');
        // the live preview draws again on the page it showed
        await eventually(() => assert.ok(requests() > before));
        // the generation stores the settings it was given
        const layout = () => JSON.parse(readFileSync(path.join(book, '.vozododer', 'layout-settings.json'), 'utf8'));
        await eventually(() => assert.equal(layout().typography.lineHeight, 1.8), { tries: 2400 });
        await page.waitForFunction(() => !document.querySelector('[data-generate-pdf]')?.disabled, undefined, PDF_WAIT);
        await panel.locator('[data-pdf-viewer][data-page="2"]').waitFor(PDF_WAIT);

        await panel.getByRole('button', { name: 'Generate PDF' }).click();
        const listed = panel.locator('[data-exports]').getByRole('button', { name: 'book-preview.pdf', exact: true });
        await listed.waitFor(PDF_WAIT);
        assert.ok(existsSync(path.join(book, 'exports', 'book-preview.pdf')));
        assert.equal(await listed.getAttribute('aria-current'), 'true');
        await panel.locator('[data-pdf-viewer][data-page]').waitFor(PDF_WAIT);

        // the copy is made and shown in the file manager (the notice stands for a moment only)
        mkdirSync(path.join(session.home, 'Downloads'));
        await panel.getByRole('button', { name: 'Download to Downloads' }).click();
        const downloaded = path.join(session.home, 'Downloads', 'book-preview.pdf');
        await page.waitForFunction(
          (file) => window.__shellCalls.some((c) => c.operation === 'opener.reveal_item_in_dir' && c.args.path === file),
          downloaded,
        );
        assert.ok(existsSync(downloaded));

        await panel.getByRole('button', { name: 'Delete export' }).click();
        const confirm = page.getByRole('alertdialog');
        await confirm.getByText('Delete book-preview.pdf?').waitFor();
        await confirm.getByRole('button', { name: 'Delete Export' }).click();
        await panel.getByText('No exported PDFs yet.').waitFor();
        assert.ok(!existsSync(path.join(book, 'exports', 'book-preview.pdf')));
        await closePage(page);
      },
      {
        prepare: (book) => {
          const chapter = (n) =>
            `---\ntitle: Chapter ${n}\nunit_type: chapter\ninclude_in_manuscript: true\n---\n\n# Chapter ${n}\n\n${'The tide came in over the stones. '.repeat(120)}\n`;
          for (const n of [2, 3]) writeFileSync(path.join(book, 'manuscript', 'act-1', `chapter-${n}.md`), chapter(n));
        },
      },
    ),
  );

  test(
    'shows the stages of a preview while it is made, and reads the PDF by its address',
    withBook(async (session) => {
      const { page, panel } = await openPanel(session, { init: HOLD_ANSWER });
      await page.evaluate(() => window.__hold('generate_book_preview_pdf'));
      await panel.getByRole('tab', { name: 'Print Preview' }).click();
      // the one progress component, with the stage and the time it has taken so far
      const progress = panel.locator('[data-preview-progress] [data-progress]');
      await progress.getByText('Rendering PDF preview...').waitFor();
      await page.waitForFunction(() => window.__holding() === 1);
      await progress.getByText(/^Typesetting the book · \d+ s$/).waitFor();
      assert.equal(await progress.getByRole('progressbar', { name: 'Print preview' }).count(), 1);
      await checkAccessibility(page, 'a preview being made', '[data-view="book-panel"]');
      await page.evaluate(() => window.__release());
      await panel.locator('[data-pdf-viewer][data-page="1"]').waitFor(PDF_WAIT);
      assert.equal(await panel.locator('[data-preview-progress]').count(), 0);
      // the PDF came as it is, by its address, not as Base64 text through a command
      const reads = page.requests.filter((r) => r.body?.includes('"read_pdf_file"')).length;
      assert.equal(reads, 0);
      // the chapters of its outline come after the first page
      await panel.getByRole('combobox', { name: 'Jump to chapter' }).waitFor();
      await closePage(page);
    }),
  );

  test(
    'a setting changed while the preview is generated is stored when the tab is left',
    withBook(async (session, book) => {
      const { page, panel } = await openPanel(session, { init: HOLD_ANSWER });
      await panel.getByRole('tab', { name: 'Print Preview' }).click();
      await panel.locator('[data-pdf-viewer][data-page="1"]').waitFor(PDF_WAIT);
      await page.evaluate(() => window.__hold('generate_book_preview_pdf'));
      await panel.getByRole('button', { name: 'Type' }).click();
      const lineHeight = panel.getByLabel('Line height');
      await lineHeight.fill('1.8');
      await lineHeight.blur();
      await page.waitForFunction(() => window.__holding() === 1);
      // changed while the live preview of 1.8 is generated, and the tab left before it answers
      await lineHeight.fill('2.1');
      await lineHeight.blur();
      await panel.getByRole('tab', { name: 'Summary' }).click();
      await page.evaluate(() => window.__release());
      const layout = () => JSON.parse(readFileSync(path.join(book, '.vozododer', 'layout-settings.json'), 'utf8'));
      await eventually(() => assert.equal(layout().typography.lineHeight, 2.1));
      await pageSettled(page);
      assert.equal(layout().typography.lineHeight, 2.1);
      await closePage(page);
    }),
  );

  test(
    'a live preview answering after the author opened an export leaves the export shown',
    withBook(async (session) => {
      const { page, panel } = await openPanel(session, { init: HOLD_ANSWER });
      await panel.getByRole('tab', { name: 'Print Preview' }).click();
      await panel.locator('[data-pdf-viewer][data-page="1"]').waitFor(PDF_WAIT);
      const idle = () => page.waitForFunction(() => !document.querySelector('[data-generate-pdf]')?.disabled, undefined, PDF_WAIT);
      await idle();
      await panel.getByRole('button', { name: 'Generate PDF' }).click();
      const listed = panel.locator('[data-exports]').getByRole('button', { name: 'book-preview.pdf', exact: true });
      await listed.waitFor(PDF_WAIT);
      await idle();

      // the live preview that follows a change shows the preview again ...
      await panel.getByRole('button', { name: 'Type' }).click();
      const lineHeight = panel.getByLabel('Line height');
      await lineHeight.fill('1.8');
      await lineHeight.blur();
      await page.waitForFunction(() => document.querySelector('[data-exports] [aria-current="true"]') === null, undefined, PDF_WAIT);
      await idle();
      // ... and the next one, answering after the export was chosen, leaves it shown
      await page.evaluate(() => window.__hold('generate_book_preview_pdf'));
      await lineHeight.fill('2.1');
      await lineHeight.blur();
      await page.waitForFunction(() => window.__holding() === 1);
      await listed.click();
      await page.waitForFunction(() => document.querySelector('[data-exports] [aria-current="true"]')?.textContent?.trim() === 'book-preview.pdf');
      await page.evaluate(() => window.__release());
      await idle();
      await pageSettled(page);
      assert.equal(await listed.getAttribute('aria-current'), 'true');
      await closePage(page);
    }),
  );

  test(
    "a book with nothing to print shows the back end's words in place of the PDF",
    withBook(
      async (session) => {
        const { page, panel } = await openPanel(session);
        await panel.getByRole('tab', { name: 'Print Preview' }).click();
        await panel
          .locator('[data-preview-error]')
          .getByText('No manuscript content found. Add chapters or scenes before generating a book preview.')
          .waitFor(PDF_WAIT);
        assert.equal(await panel.locator('[data-pdf-viewer]').count(), 0);
        await closePage(page);
      },
      { prepare: (book) => rmSync(path.join(book, 'manuscript'), { recursive: true, force: true }) },
    ),
  );
});

describe('version control', () => {
  test(
    'snapshots are taken, listed, restored and their history removed',
    withBook(async (session, book) => {
      const { page, panel } = await openPanel(session);
      await panel.getByRole('tab', { name: 'Version Control' }).click();
      const card = panel.locator('[data-status-card]');
      await card.getByRole('heading', { name: 'No snapshots yet' }).waitFor();
      const create = panel.getByRole('button', { name: 'Create First Snapshot' });
      assert.equal(await create.isDisabled(), true);
      await checkAccessibility(page, 'the version control tab', '[data-view="book-panel"]');

      const message = panel.getByLabel('What changed in this snapshot?');
      await message.fill('First draft');
      // the main button, enabled, in the dark theme too (the rest of the test stays dark)
      await darkTheme(page);
      await checkAccessibility(page, 'the version control tab in the dark theme', '[data-view="book-panel"]');
      await create.click();
      await card.getByRole('heading', { name: 'Everything is captured' }).waitFor();
      const history = panel.locator('[data-history] li');
      assert.equal(await history.count(), 1);
      assert.equal(await history.first().getByRole('button', { name: 'Restore' }).count(), 0);
      assert.equal(await message.inputValue(), '');

      const chapter = path.join(book, 'manuscript', 'act-1', 'chapter-1.md');
      const original = readFileSync(chapter, 'utf8');
      writeFileSync(chapter, `${original}\nA new line.\n`);
      await panel.getByRole('button', { name: 'Refresh' }).first().click();
      await card.getByRole('heading', { name: 'New snapshot recommended' }).waitFor();
      await card.getByText('1 changed item').waitFor();
      await panel.locator('[data-changed-files]').getByText('manuscript/act-1/chapter-1.md').waitFor();
      await message.fill('A new line');
      await panel.getByRole('button', { name: 'Create Snapshot', exact: true }).click();
      await history.nth(1).waitFor();
      await card.getByRole('heading', { name: 'Everything is captured' }).waitFor();

      // unsaved summary edits count as a change, and are saved with the next snapshot
      await panel.getByRole('tab', { name: 'Summary' }).click();
      await panel.getByLabel('Subtitle').fill('Captured with the snapshot');
      await panel.getByRole('tab', { name: 'Version Control' }).click();
      await card.getByText('The open book summary has unsaved edits. They will be saved before the snapshot.').waitFor();
      await card.getByText('1 changed item').waitFor();
      const restore = history.nth(1).getByRole('button', { name: 'Restore' });
      assert.equal(await restore.isDisabled(), true);
      assert.equal(await restore.getAttribute('data-tooltip'), 'Create a snapshot before restoring');
      await message.fill('Subtitle');
      await panel.getByRole('button', { name: 'Create Snapshot', exact: true }).click();
      await history.nth(2).waitFor();
      await card.getByRole('heading', { name: 'Everything is captured' }).waitFor();
      assert.match(bookText(book), /^subtitle_or_series_line: Captured with the snapshot$/m);

      // the oldest snapshot back (listed last, however close together the snapshots were taken)
      assert.match(await history.nth(0).textContent(), /Subtitle\s*Current/);
      assert.match(await history.nth(2).textContent(), /First draft/);
      await history.nth(2).getByRole('button', { name: 'Restore' }).click();
      const dialog = page.getByRole('alertdialog');
      await dialog.getByText('Restore this snapshot?').waitFor();
      await checkAccessibility(page, 'the restore dialog', '[role="alertdialog"]');
      await dialog.getByRole('button', { name: 'Restore Snapshot' }).click();
      await dialog.waitFor({ state: 'detached' });
      assert.ok(page.requests.some((r) => r.body?.includes('"restore_book_snapshot"')), 'the restore was asked for');
      await eventually(() => assert.equal(readFileSync(chapter, 'utf8'), original));
      await card.getByRole('heading', { name: 'New snapshot recommended' }).waitFor();

      await panel.getByRole('button', { name: 'Remove History' }).click();
      await dialog.getByText('Remove snapshot history?').waitFor();
      await dialog.getByRole('button', { name: 'Remove Snapshot History' }).click();
      await dialog.waitFor({ state: 'detached' });
      await card.getByRole('heading', { name: 'No snapshots yet' }).waitFor();
      await panel.getByText('No snapshots yet.', { exact: true }).waitFor();
      assert.ok(!existsSync(path.join(book, '.git')));
      await closePage(page);
    }),
  );

  test(
    'the tab shown again reads the status anew: a chapter typed into since the snapshot asks for a new one',
    withBook(async (session, book) => {
      const { page, panel, controls } = await openPanel(session, { init: HOLD_ANSWER });
      await panel.getByRole('tab', { name: 'Version Control' }).click();
      const card = panel.locator('[data-status-card]');
      await card.getByRole('heading', { name: 'No snapshots yet' }).waitFor();
      await panel.getByLabel('What changed in this snapshot?').fill('First draft');
      await panel.getByRole('button', { name: 'Create First Snapshot' }).click();
      await card.getByRole('heading', { name: 'Everything is captured' }).waitFor();

      // words typed into a chapter, and written
      const chapter = path.join(book, 'manuscript', 'act-1', 'chapter-1.md');
      const before = readFileSync(chapter, 'utf8');
      await controls.getByText('Chapter 1', { exact: true }).first().click();
      const editor = page.locator('.ProseMirror');
      await editor.waitFor();
      await editor.locator('p').first().click();
      await page.keyboard.press('End');
      await page.keyboard.type(' Gulls.');
      await eventually(() => assert.notEqual(readFileSync(chapter, 'utf8'), before));

      // back in the tab, the status read before is not shown as the book's
      await controls.getByRole('button', { name: 'Open The Long Silence' }).click();
      await clickHolding(page, 'get_book_version_control_status', panel.getByRole('tab', { name: 'Version Control' }));
      await card.getByRole('heading', { name: 'Checking snapshots' }).waitFor();
      await releaseAndSettle(page);
      await card.getByRole('heading', { name: 'New snapshot recommended' }).waitFor();
      await panel.locator('[data-changed-files]').getByText('manuscript/act-1/chapter-1.md').waitFor();
      await panel.getByLabel('What changed in this snapshot?').fill('Gulls');
      assert.equal(await panel.getByRole('button', { name: 'Create Snapshot', exact: true }).isDisabled(), false);
      await closePage(page);
    }),
  );

  test(
    'a restored snapshot brings back the word counts of the tree',
    withBook(
      async (session, book) => {
        const { page, panel, controls } = await openPanel(session);
        const row = page.locator('[data-tree-row="manuscript/act-1/chapter-1.md"] [data-word-count]');
        await eventually(async () => assert.equal(await row.textContent(), '3'));
        await panel.getByRole('tab', { name: 'Version Control' }).click();
        const card = panel.locator('[data-status-card]');
        const message = panel.getByLabel('What changed in this snapshot?');
        await card.getByRole('heading', { name: 'No snapshots yet' }).waitFor();
        await message.fill('Three words');
        await panel.getByRole('button', { name: 'Create First Snapshot' }).click();
        await card.getByRole('heading', { name: 'Everything is captured' }).waitFor();

        // six words, snapshotted too, and counted in the tree once the chapter is opened
        const chapter = path.join(book, 'manuscript', 'act-1', 'chapter-1.md');
        writeFileSync(chapter, readFileSync(chapter, 'utf8').replace('One two three.', 'One two three four five six.'));
        await panel.getByRole('button', { name: 'Refresh' }).first().click();
        await card.getByRole('heading', { name: 'New snapshot recommended' }).waitFor();
        await message.fill('Six words');
        await panel.getByRole('button', { name: 'Create Snapshot', exact: true }).click();
        await panel.locator('[data-history] li').nth(1).waitFor();
        await controls.getByText('Chapter 1', { exact: true }).first().click();
        await page.locator('.ProseMirror').waitFor();
        await eventually(async () => assert.equal(await row.textContent(), '6'));

        await controls.getByRole('button', { name: 'Open The Long Silence' }).click();
        await panel.getByRole('tab', { name: 'Version Control' }).click();
        await card.getByRole('heading', { name: 'Everything is captured' }).waitFor();
        await panel.locator('[data-history] li').nth(1).getByRole('button', { name: 'Restore' }).click();
        const dialog = page.getByRole('alertdialog');
        await dialog.getByRole('button', { name: 'Restore Snapshot' }).click();
        await dialog.waitFor({ state: 'detached' });
        await eventually(() => assert.match(readFileSync(chapter, 'utf8'), /\nOne two three\.\n/));
        await eventually(async () => assert.equal(await row.textContent(), '3'));
        await closePage(page);
      },
      {
        prepare: (book) => {
          const file = path.join(book, 'manuscript', 'act-1', 'chapter-1.md');
          writeFileSync(file, `${readFileSync(file, 'utf8')}One two three.\n`);
        },
      },
    ),
  );

  test(
    'a message proposed for a book left meanwhile is not put into the book the tab shows now',
    withSignedInBook(
      'harbour-lights',
      TWO_BOOKS,
      async ({ session, gateway, signIn }) => {
        const [hold, release] = held();
        const script = scriptResponses(gateway, [{ text: 'Add the mill chapter', hold }]);
        const page = await session.openPage({ init: signIn });
        const panel = page.locator('[data-view="book-panel"]');
        const card = panel.locator('[data-status-card]');
        const message = panel.getByLabel('What changed in this snapshot?');
        const showBook = async (title) => {
          await openBook(page, title);
          await page.waitForFunction((t) => document.querySelector('[data-view="book-panel"] [data-book-title]')?.textContent === t, title);
          await panel.getByRole('tab', { name: 'Version Control' }).click();
          await card.getByRole('heading', { name: 'No snapshots yet' }).waitFor();
        };
        await showBook('Harbour Lights');
        await panel.getByRole('button', { name: 'Generate snapshot message' }).click();
        await eventually(() => assert.equal(script.requests().length, 1));

        await showBook('Tide Tables');
        await message.fill('Tide tables first');
        release();
        await page.waitForFunction(() => document.querySelector('[aria-label="Generate snapshot message"]')?.disabled === false);
        assert.equal(await message.inputValue(), 'Tide tables first');
        await card.getByRole('heading', { name: 'No snapshots yet' }).waitFor();
        await panel.getByRole('button', { name: 'Create First Snapshot' }).click();
        await card.getByRole('heading', { name: 'Everything is captured' }).waitFor();
        assert.match(await panel.locator('[data-history] li').first().textContent(), /Tide tables first/);
        await closePage(page);
      },
    ),
  );

  test('a snapshot message without the sign-in service says why before anything is sent to the gateway', async (t) => {
    if (await needs(t, COMMANDS)) return;
    const gateway = await startStandInGateway();
    try {
      await withBook(
        async (session) => {
          const { page, panel } = await openPanel(session);
          await panel.getByRole('tab', { name: 'Version Control' }).click();
          // the status card grows when the status arrives, moving the button below it
          await panel.locator('[data-status-card]').getByRole('heading', { name: 'No snapshots yet' }).waitFor();
          const propose = panel.getByRole('button', { name: 'Generate snapshot message' });
          await propose.click();
          await panel
            .locator('[data-status-card="error"]')
            .getByText('The Vozododer sign-in service is not configured. Sign in is required for Vozododer Managed AI.')
            .waitFor();
          assert.deepEqual(gateway.requests, []);
          await closePage(page);
        },
        { settings: { aiGatewayUrl: gateway.url } },
      )(t);
    } finally {
      await gateway.close();
    }
  });
});

/**
 * With an answer held (HOLD_ANSWER), opens "Tide Tables", lets the answer go and checks, once
 * the page has taken it, that the book chosen meanwhile is still the open one.
 */
async function openOtherBookMeanwhile(page) {
  await page.waitForFunction(() => window.__holding() === 1);
  await openBook(page, 'Tide Tables');
  await page.waitForFunction(() => document.querySelector('[data-view="book-panel"] [data-book-title]')?.textContent === 'Tide Tables');
  await page.evaluate(() => window.__release());
  await page.waitForFunction(() => window.__released === 1);
  // the answer is taken once the page has stopped asking the back end
  await pageSettled(page);
  assert.equal((await page.locator('[data-current-book]').textContent()).trim(), 'Tide Tables');
}

describe('book health and the index', () => {
  test(
    'an index rebuilt while another book was opened leaves that book the open one',
    withLibraryBooksOf('harbour-lights', TWO_BOOKS, async (session) => {
      const page = await session.openPage({ init: HOLD_ANSWER });
      await openBook(page, 'Harbour Lights');
      await page.evaluate(() => window.__hold('rebuild_project_index'));
      await session.emit('vozododer:rebuild-index');
      await openOtherBookMeanwhile(page);
      await page.locator('[data-library-book]').filter({ hasText: 'Harbour Lights' }).waitFor();
      assert.equal(await page.locator('[data-library-book]').filter({ hasText: 'Harbour Lights' }).getAttribute('aria-expanded'), 'false');
      await closePage(page);
    }),
  );

  test(
    "a health check still under way for a book left meanwhile does not stand for the book chosen",
    withLibraryBooksOf('harbour-lights', TWO_BOOKS, async (session) => {
      const page = await session.openPage({ init: HOLD_ANSWER });
      // the quiet check of the first book's overview is held; only the second book's chapter lacks its flag
      await page.evaluate(() => window.__hold('run_project_health_check'));
      await openBook(page, 'Harbour Lights');
      await openOtherBookMeanwhile(page);
      await page.locator('[data-view="book-panel"]').getByRole('button', { name: 'Project Health' }).click();
      const dialog = page.getByRole('dialog', { name: 'Project Health' });
      await dialog.locator('[data-health-issue="MANUSCRIPT_INCLUDE_FLAG_MISSING"]').waitFor();
      await closePage(page);
    }),
  );

  test(
    "a search result opened just before another book was chosen does not take that book's place",
    withLibraryBooksOf('harbour-lights', TWO_BOOKS, async (session) => {
      const page = await session.openPage({ init: HOLD_ANSWER });
      const controls = await openBook(page, 'Harbour Lights');
      await page.locator('[data-tree-row="manuscript/chapter-1.md"] [data-row-open]').click();
      await page.locator('[data-prose-editor="manuscript/chapter-1.md"] .prose-editor').waitFor();
      await controls.getByRole('button', { name: 'Search', exact: true }).click();
      const dialog = page.getByRole('dialog', { name: 'Search manuscript' });
      await dialog.getByRole('searchbox', { name: 'Search phrase' }).fill('rain');
      const result = dialog.locator('[data-search-result="manuscript/chapter-1.md"]');
      await result.locator('mark').filter({ hasText: /^rain$/ }).waitFor();
      // the open document's place is written before the result opens: held there
      await page.evaluate(() => window.__hold('save_document_position'));
      await result.click();
      await dialog.waitFor({ state: 'detached' });
      await openOtherBookMeanwhile(page);
      assert.equal(await page.locator('[data-view="book-panel"] [data-book-title]').textContent(), 'Tide Tables');
      await closePage(page);
    }),
  );

  test(
    'a health issue is found and repaired from the dialog; Rebuild Index from the menu reports',
    withBook(async (session, book) => {
      const { page, panel } = await openPanel(session);
      const index = path.join(book, '.vozododer', 'index.sqlite');
      rmSync(index, { force: true });
      await panel.getByRole('button', { name: 'Project Health' }).click();
      const dialog = page.getByRole('dialog', { name: 'Project Health' });
      await dialog.getByRole('button', { name: 'Check' }).click();
      const issue = dialog.locator('[data-health-issue="INDEX_MISSING"]');
      await issue.waitFor();
      await dialog.getByText(/^Vozododer found \d+ project issues?\./).waitFor();
      const repair = dialog.getByRole('button', { name: 'Repair Confirmed Issues' });
      assert.equal(await repair.isDisabled(), true);
      await checkAccessibility(page, 'the Project Health dialog', '[data-health-dialog]');

      await issue.getByRole('checkbox', { name: 'Confirm repair for INDEX_MISSING' }).check();
      await repair.click();
      await dialog.getByText(/^Repaired 1 confirmed issue\./).waitFor();
      await issue.waitFor({ state: 'detached' });
      assert.ok(existsSync(index));
      await dialog.getByRole('button', { name: 'Close' }).click();
      await dialog.waitFor({ state: 'detached' });

      rmSync(index, { force: true });
      await session.emit('vozododer:rebuild-index');
      await panel.locator('[data-book-notice]').getByText(/^Index rebuilt: \d+ files indexed$/).waitFor();
      assert.ok(existsSync(index));
      await closePage(page);
    }),
  );
});

describe('book archives from the panel', () => {
  test(
    'the panel exports a sealed archive, and it comes back in as a copy with progress shown',
    withBook(async (session, book) => {
      const destination = path.join(session.scratch, 'out', 'sealed.encrypted.vozododer-book');
      mkdirSync(path.dirname(destination), { recursive: true });
      const { page, panel } = await openPanel(session, {
        shell: { 'dialog.save': destination, 'dialog.open': destination },
      });
      await panel.getByRole('button', { name: 'Export Book' }).click();
      const exportDialog = page.locator('[data-export-dialog]');
      await exportDialog.getByRole('button', { name: 'Choose...' }).click();
      await exportDialog.getByLabel('Encrypt export with passphrase').check();
      const passphrase = 'salt on the window glass';
      await exportDialog.getByLabel('Passphrase', { exact: true }).fill(passphrase);
      await exportDialog.getByLabel('Confirm passphrase').fill(passphrase);
      await exportDialog.getByRole('button', { name: 'Export' }).click();
      await exportDialog.waitFor({ state: 'detached' });
      await eventually(() => assert.ok(existsSync(destination)));

      // progress of the import is shown while it runs, whatever its speed
      await page.evaluate(() => {
        window.__sawProgress = false;
        new MutationObserver(() => {
          if (document.querySelector('[data-import-dialog] [data-progress]')) window.__sawProgress = true;
        }).observe(document.body, { childList: true, subtree: true });
      });
      await session.emit('vozododer:import-book-archive');
      const dialog = page.locator('[data-import-dialog]');
      const field = dialog.getByLabel('Passphrase', { exact: true });
      await field.fill(passphrase);
      await dialog.getByRole('button', { name: 'Import', exact: true }).click();
      await dialog.getByRole('button', { name: 'Import Copy' }).click();
      await dialog.waitFor({ state: 'detached' });
      const copy = path.join(booksFolder(session.home), 'the-long-silence-2');
      await eventually(() => assert.ok(existsSync(path.join(copy, 'book.md'))));
      assert.equal(await page.evaluate(() => window.__sawProgress), true);
      assert.ok(book);
      await closePage(page);
    }),
  );
});

describe('prose image picker', () => {
  const PNG = Buffer.from(
    'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
    'base64',
  );

  test(
    'inserts a codex image whose name and reference hold brackets, spaces and parentheses',
    withBook(
      async (session, book) => {
        const { page, picker } = await openImagePicker(session);
        await picker.getByRole('heading', { name: 'Add image to prose' }).waitFor();
        await picker.getByRole('button', { name: 'Choose Ann [Lee]' }).waitFor();
        await checkAccessibility(page, 'the image picker', '[data-image-picker]');
        await picker.getByRole('button', { name: 'Insert image' }).click();
        await picker.waitFor({ state: 'detached' });
        const chapter = path.join(book, 'manuscript', 'act-1', 'chapter-1.md');
        // the file reads back as one image of that caption and that file, however it is escaped
        await eventually(() => assert.deepEqual(imagesOf(readFileSync(chapter, 'utf8')), [['Ann [Lee]', 'assets/images/ann lee (1).png']]));
        await closePage(page);
      },
      {
        prepare: (book) => {
          mkdirSync(path.join(book, 'assets', 'images'), { recursive: true });
          writeFileSync(path.join(book, 'assets', 'images', 'ann lee (1).png'), PNG);
          mkdirSync(path.join(book, 'codex', 'characters'), { recursive: true });
          writeFileSync(
            path.join(book, 'codex', 'characters', 'ann-lee.md'),
            '---\ntype: character\nname: "Ann [Lee]"\nimage: "assets/images/ann lee (1).png"\n---\n\n# Ann\n',
          );
        },
      },
    ),
  );

  test(
    "the picker opened in a second book offers that book's images while the first book's are still read",
    withLibraryBooksOf(
      'harbour-lights',
      {
        ...TWO_BOOKS,
        'assets/images/ann.png': PNG,
        'codex/characters/ann-lee.md': '---\ntype: character\nname: Ann Lee\nimage: assets/images/ann.png\n---\n\n# Ann\n',
        '../tide-tables/assets/images/bo.png': PNG,
        '../tide-tables/codex/characters/bo-crane.md': '---\ntype: character\nname: Bo Crane\nimage: assets/images/bo.png\n---\n\n# Bo\n',
      },
      async (session) => {
        const page = await session.openPage({ init: HOLD_ANSWER });
        const picker = page.locator('[data-image-picker]');
        const pickIn = async (title) => {
          await openBook(page, title);
          await page.locator('[data-tree-row="manuscript/chapter-1.md"] [data-row-open]').click();
          const editor = page.locator('.ProseMirror');
          await editor.waitFor();
          await editor.locator('p').first().click({ button: 'right' });
          await page.getByRole('menuitem', { name: 'Add image' }).click();
          await picker.getByRole('heading', { name: 'Add image to prose' }).waitFor();
        };
        // the first book's images are still being read when the picker is closed
        await page.evaluate(() => window.__hold('resolve_asset'));
        await pickIn('Harbour Lights');
        await page.waitForFunction(() => window.__holding() === 1);
        await picker.getByRole('button', { name: 'Cancel' }).click();
        await picker.waitFor({ state: 'detached' });

        await pickIn('Tide Tables');
        await page.evaluate(() => window.__release());
        await picker.getByRole('button', { name: 'Choose Bo Crane' }).waitFor();
        await pageSettled(page);
        assert.equal(await picker.getByRole('button', { name: 'Choose Ann Lee' }).count(), 0);
        assert.equal(await picker.getByRole('button', { name: 'Choose Bo Crane' }).count(), 1);
        await closePage(page);
      },
    ),
  );

  test(
    'says so when no codex entry has an image',
    withBook(async (session) => {
      const { page, picker } = await openImagePicker(session);
      await picker.getByText('No codex images found yet.').waitFor();
      assert.equal(await picker.getByRole('button', { name: 'Insert image' }).isDisabled(), true);
      await picker.getByRole('button', { name: 'Cancel' }).click();
      await picker.waitFor({ state: 'detached' });
      await closePage(page);
    }),
  );
});
