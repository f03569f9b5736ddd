// Book archives in the interface, in Chromium against the real back end: a sealed archive asks
// for its passphrase, a book of the same name asks between a copy and replacing it, and the
// import lands in the library. Archives are written by the back end's own export.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { checkAccessibility, closePage, startSession } from './harness.mjs';
import { booksFolder, commandProbe, eventually, markWords } from './shared.mjs';

const COMMANDS = ['create_book_project', 'export_book_archive', 'preview_book_archive_import', 'import_book_archive'];

const { needs } = commandProbe();

/**
 * A book in the library and its archive (sealed when a passphrase is given); `prepare(book)`
 * adds to the book before it is archived.
 */
async function bookAndArchive(session, { passphrase = null, prepare = null } = {}) {
  const book = path.join(booksFolder(session.home), 'my-novel');
  await session.invoke('create_book_project', {
    request: { title: 'My Novel', bookType: 'fiction', structure: 'novel', projectPath: book },
  });
  writeFileSync(path.join(book, 'manuscript', 'from-archive.md'), 'In the archive.\n');
  await prepare?.(book);
  const out = path.join(session.scratch, 'out');
  mkdirSync(out, { recursive: true });
  const request = { projectPath: book, destinationPath: path.join(out, 'novel') };
  if (passphrase) request.encryption = { passphrase };
  const result = await session.invoke('export_book_archive', { request });
  return { book, archivePath: result.archivePath };
}

/** A page whose file dialog answers with the archive, and which has started listening. */
async function pageChoosing(session, archivePath) {
  const page = await session.openPage();
  await page.locator('[data-listening="true"]').waitFor();
  await page.evaluate((picked) => {
    const bridge = window.__VOZODODER__;
    const shell = bridge.shell;
    bridge.shell = (operation, args) => (operation === 'dialog.open' ? Promise.resolve(picked) : shell(operation, args));
  }, archivePath);
  return page;
}

/** A page whose save dialog answers with `destination`, and which has started listening. */
async function pageSaving(session, destination) {
  const page = await session.openPage();
  await page.locator('[data-listening="true"]').waitFor();
  await page.evaluate((picked) => {
    const bridge = window.__VOZODODER__;
    const shell = bridge.shell;
    bridge.shell = (operation, args) =>
      operation === 'dialog.save' ? Promise.resolve(picked) : operation.startsWith('opener.') ? Promise.resolve(null) : shell(operation, args);
  }, destination);
  return page;
}

describe('importing a book archive', () => {
  test('a sealed archive asks for its passphrase, then offers a copy beside the book of that name', async (t) => {
    if (await needs(t, COMMANDS)) return;
    const session = await startSession();
    try {
      const passphrase = 'lantern over the harbour';
      const { archivePath } = await bookAndArchive(session, { passphrase });
      const page = await pageChoosing(session, archivePath);
      await session.emit('vozododer:import-book-archive');

      const dialog = page.locator('[data-import-dialog]');
      await dialog.getByRole('heading', { name: 'Encrypted book export' }).waitFor();
      await dialog.getByText('Enter the passphrase to import this Vozododer book package.').waitFor();
      const field = dialog.getByLabel('Passphrase', { exact: true });
      assert.equal(await field.getAttribute('type'), 'password');
      assert.equal(await field.getAttribute('spellcheck'), 'false');
      assert.equal(await dialog.getByRole('button', { name: 'Import', exact: true }).isDisabled(), true);
      await checkAccessibility(page, 'the passphrase step', '[data-import-dialog]');

      await field.fill('not the passphrase');
      await dialog.getByRole('button', { name: 'Show passphrase' }).click();
      assert.equal(await field.getAttribute('type'), 'text');
      await dialog.getByRole('button', { name: 'Import', exact: true }).click();
      await dialog
        .getByRole('alert')
        .getByText('Unable to decrypt this export. The passphrase may be wrong, or the file may be damaged.')
        .waitFor();
      // a passphrase is never kept past the attempt it was typed for
      assert.equal(await field.inputValue(), '');

      await field.fill(passphrase);
      await dialog.getByRole('button', { name: 'Import', exact: true }).click();
      await dialog.getByRole('heading', { name: 'A book named my-novel already exists' }).waitFor();
      await dialog.getByText('Choose how Vozododer should handle the existing book folder.').waitFor();
      assert.equal(
        await dialog.locator('[data-existing-folder]').getByText(path.join(booksFolder(session.home), 'my-novel'), { exact: true }).count(),
        1,
      );
      assert.equal(
        await dialog.locator('[data-copy-destination]').getByText(path.join(booksFolder(session.home), 'my-novel-2'), { exact: true }).count(),
        1,
      );
      await checkAccessibility(page, 'the conflict step', '[data-import-dialog]');
      await dialog.getByRole('button', { name: 'Import Copy' }).click();
      await dialog.waitFor({ state: 'detached' });

      const copy = path.join(booksFolder(session.home), 'my-novel-2');
      await eventually(() => assert.ok(existsSync(path.join(copy, 'manuscript', 'from-archive.md'))));
      const controls = page.getByRole('complementary', { name: 'Project controls' });
      await controls.getByRole('button', { name: /^Open My Novel/ }).first().waitFor();
      // the passphrase is nowhere in the page's storage
      const stored = await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }));
      assert.ok(!stored.includes(passphrase));
      await closePage(page);
    } finally {
      await session.close();
    }
  });

  test('an imported copy and its original are told apart in the library, and the copy opens with its annotation badges', async (t) => {
    if (await needs(t, COMMANDS)) return;
    const session = await startSession();
    try {
      const { archivePath } = await bookAndArchive(session, {
        prepare: async (book) => {
          const chapter = path.join(book, 'manuscript', 'act-1', 'chapter-1.md');
          writeFileSync(chapter, `${readFileSync(chapter, 'utf8')}The rain kept falling.\n`);
          await markWords(session, book, 'manuscript/act-1/chapter-1.md', 'kept falling');
        },
      });
      const page = await pageChoosing(session, archivePath);
      const controls = page.getByRole('complementary', { name: 'Project controls' });
      // one book of that name: no folder shown
      await controls.getByText('My Novel', { exact: true }).first().waitFor();
      assert.equal(await controls.locator('[data-book-folder]').count(), 0);

      await session.emit('vozododer:import-book-archive');
      const dialog = page.locator('[data-import-dialog]');
      await dialog.getByRole('button', { name: 'Import Copy' }).click();
      await dialog.waitFor({ state: 'detached' });
      // the copy is the open book; each entry of that name shows its folder
      await controls.getByRole('button', { name: 'Open My Novel my-novel-2' }).waitFor();
      await controls.locator('[data-library-book]').filter({ hasText: 'my-novel' }).first().waitFor();
      assert.deepEqual((await controls.locator('[data-book-folder]').allTextContents()).sort(), ['my-novel', 'my-novel-2']);
      await page.locator('[data-tree-row="manuscript/act-1/chapter-1.md"] .badge').filter({ hasText: '1 annotation' }).waitFor();
      await checkAccessibility(page, 'the library with a copy beside its original', '[aria-label="Project controls"]');
      await closePage(page);
    } finally {
      await session.close();
    }
  });

  test('overwriting the book of that name puts the archive in its place', async (t) => {
    if (await needs(t, COMMANDS)) return;
    const session = await startSession();
    try {
      const { book, archivePath } = await bookAndArchive(session);
      writeFileSync(path.join(book, 'manuscript', 'written-later.md'), 'Later.\n');
      const page = await pageChoosing(session, archivePath);
      await session.emit('vozododer:import-book-archive');
      const dialog = page.locator('[data-import-dialog]');
      await dialog.getByRole('button', { name: 'Overwrite Existing' }).click();
      await dialog.waitFor({ state: 'detached' });
      await eventually(() => assert.ok(!existsSync(path.join(book, 'manuscript', 'written-later.md'))));
      assert.equal(readFileSync(path.join(book, 'manuscript', 'from-archive.md'), 'utf8'), 'In the archive.\n');
      assert.ok(!existsSync(path.join(booksFolder(session.home), 'my-novel-2')));
      await closePage(page);
    } finally {
      await session.close();
    }
  });

  test('an archive without a book of that name imports at once', async (t) => {
    if (await needs(t, COMMANDS)) return;
    const session = await startSession();
    try {
      const { archivePath } = await bookAndArchive(session);
      // the library holds no book of that name any more
      const other = path.join(session.scratch, 'moved-away');
      await import('node:fs').then((fs) => fs.renameSync(path.join(booksFolder(session.home), 'my-novel'), other));
      const page = await pageChoosing(session, archivePath);
      await session.emit('vozododer:import-book-archive');
      await eventually(() => assert.ok(existsSync(path.join(booksFolder(session.home), 'my-novel', 'book.md'))));
      await page.locator('[data-import-dialog]').waitFor({ state: 'detached' });
      await page.getByRole('complementary', { name: 'Project controls' }).getByText('My Novel', { exact: true }).first().waitFor();
      await closePage(page);
    } finally {
      await session.close();
    }
  });

  test('a damaged archive closes the import and says why in the left pane', async (t) => {
    if (await needs(t, COMMANDS)) return;
    const session = await startSession();
    try {
      await bookAndArchive(session);
      const damaged = path.join(session.scratch, 'damaged.vozododer-book');
      writeFileSync(damaged, 'not an archive at all');
      const page = await pageChoosing(session, damaged);
      await session.emit('vozododer:import-book-archive');
      const status = page.getByRole('complementary', { name: 'Project controls' }).locator('#status');
      await status.waitFor();
      assert.notEqual((await status.textContent()).trim(), '');
      assert.equal(await page.locator('[data-import-dialog]').count(), 0);
      await closePage(page);
    } finally {
      await session.close();
    }
  });

  test('the export dialog seals a book with a confirmed passphrase and forgets it afterwards', async (t) => {
    if (await needs(t, COMMANDS)) return;
    const session = await startSession();
    try {
      const { book } = await bookAndArchive(session);
      const destination = path.join(session.scratch, 'out', 'sealed.vozododer-book');
      const page = await pageSaving(session, destination);
      const controls = page.getByRole('complementary', { name: 'Project controls' });
      await controls.getByText('My Novel', { exact: true }).first().click();
      await session.emit('vozododer:export-book-archive');
      const dialog = page.locator('[data-export-dialog]');
      await dialog.getByRole('button', { name: 'Choose...' }).click();
      await dialog.getByLabel('Encrypt export with passphrase').check();
      const passphrase = 'salt on the window glass';
      await dialog.getByLabel('Passphrase', { exact: true }).fill(passphrase);
      await dialog.getByLabel('Confirm passphrase').fill(passphrase.slice(0, -1));
      assert.equal(await dialog.getByRole('button', { name: 'Export' }).isDisabled(), true);
      await dialog.getByLabel('Confirm passphrase').fill(passphrase);
      await dialog.getByRole('button', { name: 'Show passphrases' }).click();
      assert.equal(await dialog.getByLabel('Confirm passphrase').getAttribute('type'), 'text');
      await checkAccessibility(page, 'the export dialog', '[data-export-dialog]');
      // the short confirmation shown once the archive is written, caught as it comes
      await page.evaluate(() => {
        window.__notices = [];
        new MutationObserver(() => {
          for (const note of document.querySelectorAll('[role="status"]')) window.__notices.push(note.textContent.trim());
        }).observe(document.body, { childList: true, subtree: true, characterData: true });
      });
      await dialog.getByRole('button', { name: 'Export' }).click();
      await dialog.waitFor({ state: 'detached' });
      await eventually(() => assert.ok(existsSync(destination)));
      await eventually(async () => assert.ok((await page.evaluate(() => window.__notices)).includes('Book exported: sealed.vozododer-book')));
      assert.equal(readFileSync(destination).subarray(0, 13).toString('latin1'), 'VOZODODER-ENC');
      // the archive opens with that passphrase
      const preview = await session.invoke('preview_book_archive_import', {
        request: { archivePath: destination, destinationParentPath: path.join(session.scratch, 'elsewhere'), passphrase },
      });
      assert.equal(preview.archiveRoot, 'my-novel');
      assert.ok(book);
      // opened again, the dialog holds no passphrase
      await session.emit('vozododer:export-book-archive');
      await dialog.waitFor();
      assert.equal(await dialog.getByLabel('Encrypt export with passphrase').isChecked(), false);
      await closePage(page);
    } finally {
      await session.close();
    }
  });

  test('the export dialog says why a short passphrase keeps Export greyed out, and Enter in a field exports', async (t) => {
    if (await needs(t, COMMANDS)) return;
    const session = await startSession();
    try {
      await bookAndArchive(session);
      const destination = path.join(session.scratch, 'out', 'short.vozododer-book');
      const page = await pageSaving(session, destination);
      await page.getByRole('complementary', { name: 'Project controls' }).getByText('My Novel', { exact: true }).first().click();
      await session.emit('vozododer:export-book-archive');
      const dialog = page.locator('[data-export-dialog]');
      await dialog.getByRole('button', { name: 'Choose...' }).click();
      await dialog.getByLabel('Encrypt export with passphrase').check();
      const eleven = 'harbourmist';
      await dialog.getByLabel('Passphrase', { exact: true }).fill(eleven);
      const confirm = dialog.getByLabel('Confirm passphrase');
      await confirm.fill(eleven);
      await dialog.getByText('Use a passphrase of at least 12 characters.', { exact: true }).waitFor();
      assert.equal(await dialog.getByRole('button', { name: 'Export' }).isDisabled(), true);
      // Enter while Export is greyed out neither exports nor closes the dialog
      await confirm.press('Enter');
      assert.equal(await dialog.isVisible(), true);
      assert.equal(await confirm.inputValue(), eleven);

      await dialog.getByLabel('Passphrase', { exact: true }).fill(`${eleven}s`);
      await confirm.fill(`${eleven}s`);
      await dialog.getByText('Use a passphrase of at least 12 characters.', { exact: true }).waitFor({ state: 'detached' });
      await confirm.press('Enter');
      await dialog.waitFor({ state: 'detached' });
      await eventually(() => assert.ok(existsSync(destination)));
      assert.equal(readFileSync(destination).subarray(0, 13).toString('latin1'), 'VOZODODER-ENC');
      await closePage(page);
    } finally {
      await session.close();
    }
  });
});
