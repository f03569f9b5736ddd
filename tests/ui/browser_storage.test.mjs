// The interface in a plain browser, without the desktop shell: books kept in the browser's own
// storage, written, searched, moved out as a portable copy and in again.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { checkAccessibility, closePage, startSession, uiDir } from './harness.mjs';
import { completeNewBookWizard } from './writing.mjs';

const { unzipSync, zipSync, strToU8, strFromU8 } = createRequire(path.join(uiDir, 'package.json'))('fflate');

// Downloads and file pickers go through the page: the last download's bytes are kept, and a
// picker the page opens is answered with the bytes the test set (window.__vozPick).
const CAPTURE = {
  fn: () => {
    const create = URL.createObjectURL.bind(URL);
    URL.createObjectURL = (blob) => {
      window.__vozDownload = blob;
      return create(blob);
    };
    HTMLAnchorElement.prototype.click = new Proxy(HTMLAnchorElement.prototype.click, {
      apply(target, anchor, args) {
        if (anchor.download) {
          window.__vozDownloadName = anchor.download;
          return undefined;
        }
        return Reflect.apply(target, anchor, args);
      },
    });
    HTMLInputElement.prototype.click = new Proxy(HTMLInputElement.prototype.click, {
      apply(target, input, args) {
        if (input.type !== 'file' || !window.__vozPick) return Reflect.apply(target, input, args);
        const { name, bytes } = window.__vozPick;
        const transfer = new DataTransfer();
        transfer.items.add(new File([new Uint8Array(bytes)], name, { type: 'application/zip' }));
        input.files = transfer.files;
        setTimeout(() => input.dispatchEvent(new Event('change')), 0);
        return undefined;
      },
    });
  },
};

// The page starts without the place a test before it left (the book and document it had open).
const FORGET_PLACE = { fn: () => localStorage.removeItem('vozododer-last-workspace-location') };

let session;
before(async () => {
  session = await startSession();
});
after(() => session?.close());

async function lastDownload(page) {
  await page.waitForFunction(() => window.__vozDownloadName);
  const { name, bytes } = await page.evaluate(async () => ({
    name: window.__vozDownloadName,
    bytes: [...new Uint8Array(await window.__vozDownload.arrayBuffer())],
  }));
  return { name, files: Object.fromEntries(Object.entries(unzipSync(new Uint8Array(bytes))).map(([p, b]) => [p, strFromU8(b)])), bytes };
}

async function pick(page, name, bytes) {
  await page.evaluate(([n, b]) => (window.__vozPick = { name: n, bytes: b }), [name, [...bytes]]);
}

/**
 * The files of a book in the browser's store, once it holds the book (and `has` is there); with
 * `absent`, once it holds no such book (null then).
 */
async function storedFiles(page, id, has = null, absent = false) {
  await page.waitForFunction(
    async ([bookId, text, none]) => {
      // opened as the page opens it, so a database made here is the page's own
      const open = indexedDB.open('vozododer-browser-projects', 1);
      open.onupgradeneeded = () => open.result.createObjectStore('projects', { keyPath: 'id' });
      const db = await new Promise((resolve) => {
        open.onsuccess = () => resolve(open.result);
        open.onerror = open.onblocked = () => resolve(null);
      });
      if (!db) return false;
      const book = await new Promise((resolve) => {
        const get = db.transaction('projects').objectStore('projects').get(bookId);
        get.onsuccess = () => resolve(get.result);
        get.onerror = () => resolve(null);
      });
      db.close();
      window.__vozStored = book?.files ?? null;
      if (none) return !book;
      return book && (text === null || Object.values(book.files).some((f) => f.includes(text)));
    },
    [id, has, absent],
  );
  return page.evaluate(() => window.__vozStored);
}

const controlsOf = (page) => page.getByRole('complementary', { name: 'Project controls' });

async function openStorageView(page) {
  const controls = controlsOf(page);
  await controls.getByRole('button', { name: 'Settings' }).click();
  await controls.getByRole('navigation', { name: 'Settings' }).getByRole('button', { name: 'Browser Storage' }).click();
  return page.getByRole('region', { name: 'Browser Storage' });
}

describe('books kept in the browser', () => {
  test('a new book is written, found, exported and imported again; the demo book opens', async () => {
    const page = await session.openPage({ bridge: false, init: CAPTURE });
    const controls = controlsOf(page);
    // a new book, written in
    await page.getByRole('button', { name: 'New book' }).click();
    await completeNewBookWizard(page, { title: 'Salt Roads', structure: 'Novel Starter' });
    const chapter = 'manuscript/act-1/chapter-1.md';
    // the starter's act once, its chapter named as the desktop names it
    await page.locator(`[data-tree-row="${chapter}"]`).waitFor();
    const rows = await page.locator('[data-tree-section="Manuscript"] [data-tree-row]').evaluateAll((all) =>
      all.map((row) => [row.getAttribute('data-tree-row'), row.querySelector('.truncate')?.textContent.trim()]),
    );
    assert.deepEqual(rows.filter(([, title]) => /^Act 1\b/.test(title ?? '')).length, 1, JSON.stringify(rows));
    assert.match(rows.find(([row]) => row === chapter)?.[1] ?? '', /^Chapter 1\b/, JSON.stringify(rows));
    await page.locator(`[data-tree-row="${chapter}"] [data-row-open]`).click();
    const editor = page.locator(`[data-prose-editor="${chapter}"] .prose-editor`);
    await editor.waitFor();
    assert.equal(await page.locator('[data-title-field]').inputValue(), 'Chapter 1');
    await editor.click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('The caravan crossed the saltpan at dawn.');
    assert.match((await storedFiles(page, 'browser://books/salt-roads', 'saltpan at dawn'))[chapter], /saltpan at dawn/);
    // the chapter opened and was written in without a word about annotations (the browser keeps none)
    assert.equal(await page.locator('#status').count(), 0, await page.locator('#status').textContent().catch(() => ''));

    // found by search
    await controls.getByRole('button', { name: 'Search', exact: true }).click();
    const dialog = page.locator('[data-search-dialog]');
    await dialog.getByLabel('Search phrase').fill('SALTPAN');
    await dialog.locator(`[data-search-result="${chapter}"]`).waitFor();

    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    // out as a portable copy
    const view = await openStorageView(page);
    await view.getByText('Browser projects are stored locally in this browser. Import or export a portable copy when you want to move the book.').waitFor();
    await checkAccessibility(page, 'the Browser Storage view');
    await view.getByRole('button', { name: 'Export current book' }).click();
    const copy = await lastDownload(page);
    assert.equal(copy.name, 'salt-roads.vozododer.zip');
    assert.deepEqual(Object.keys(copy.files).sort(), ['.vozododer/settings.json', 'book.md', 'manuscript/act-1.md', chapter]);
    assert.match(copy.files[chapter], /saltpan at dawn/);

    // and in again, as a second book of the same title
    await pick(page, copy.name, copy.bytes);
    await view.getByRole('button', { name: 'Import book' }).click();
    assert.deepEqual(await storedFiles(page, 'browser://books/salt-roads-2'), copy.files);
    // the import ends by opening the book it stored: another book is chosen once that is shown
    await view.waitFor({ state: 'detached' });
    await controls.getByRole('button', { name: 'Back to books' }).click();

    // a fresh browser held the demo book, and it opens
    await controls.locator('[data-library-book="browser://books/the-long-silence-demo"]').click();
    await page.locator('[data-tree-section="Manuscript"]').waitFor();
    await page.locator('[data-tree-row="manuscript/chapter-1.md"] [data-row-open]').click();
    await page.locator('[data-prose-editor="manuscript/chapter-1.md"] .prose-editor').waitFor();

    await closePage(page);
  });

  test('an archive without book.md, damaged or ambiguous is refused; hidden folders and other files stay out', async () => {
    const page = await session.openPage({ bridge: false, init: CAPTURE });
    const view = await openStorageView(page);
    const status = page.locator('#status');
    await pick(page, 'notes.zip', zipSync({ 'notes/a.md': strToU8('# A\n') }));
    await view.getByRole('button', { name: 'Import book' }).click();
    await status.getByText('Imported projects must include book.md.').waitFor();

    // two entries naming one file: the copy is refused whole, nothing of it is stored
    await pick(
      page,
      'twice.vozododer.zip',
      zipSync({
        'book.md': strToU8('---\ntype: book\ntitle: Twice\n---\n'),
        'notes/a.md': strToU8('one'),
        './notes/a.md': strToU8('two'),
      }),
    );
    await view.getByRole('button', { name: 'Import book' }).click();
    await status.getByText('This portable copy holds notes/a.md more than once; nothing was imported.').waitFor();
    assert.equal(await storedFiles(page, 'browser://books/twice', null, true), null);

    // version control and other programs' settings stay out; nothing climbs out of the book
    await pick(
      page,
      'kept.vozododer.zip',
      zipSync({
        'book.md': strToU8('---\ntype: book\ntitle: Kept Apart\n---\n'),
        '.git/HEAD.md': strToU8('ref'),
        'notes/.git/config.md': strToU8('[core]'),
        '.obsidian/x.md': strToU8('x'),
        '../escape.md': strToU8('x'),
        'notes/n.md': strToU8('# N\n'),
        'cover.png': strToU8('png'),
      }),
    );
    await view.getByRole('button', { name: 'Import book' }).click();
    const files = Object.keys(await storedFiles(page, 'browser://books/kept-apart')).sort();
    assert.deepEqual(files, ['.vozododer/settings.json', 'book.md', 'notes/n.md']);
    await closePage(page);
  });

  test("a document another tab changed is not overwritten by this tab's edit", async () => {
    // the page would come back to the book the last test left open, which may be the demo
    // book itself (then it is no row of the library): it starts with no book open instead
    const page = await session.openPage({ bridge: false, init: FORGET_PLACE });
    const controls = controlsOf(page);
    await controls.locator('[data-library-book="browser://books/the-long-silence-demo"]').click();
    const chapter = 'manuscript/chapter-1.md';
    await page.locator(`[data-tree-row="${chapter}"] [data-row-open]`).click();
    const editor = page.locator(`[data-prose-editor="${chapter}"] .prose-editor`);
    await editor.waitFor();
    // another tab writes the chapter meanwhile
    await storedFiles(page, 'browser://books/the-long-silence-demo');
    // the write waits its turn behind the page's own transactions: it is started here and
    // waited for as long as any other signal, and says what stopped it if it fails
    await page.evaluate((path) => {
      window.__vozOtherTab = null;
      const failed = (what, error) => (window.__vozOtherTab = `${what}: ${error}`);
      const open = indexedDB.open('vozododer-browser-projects', 1);
      open.onerror = () => failed('open', open.error);
      open.onsuccess = () => {
        const db = open.result;
        const tx = db.transaction('projects', 'readwrite');
        const store = tx.objectStore('projects');
        const get = store.get('browser://books/the-long-silence-demo');
        get.onsuccess = () => {
          const book = get.result;
          book.files[path] = `${book.files[path]}\nWritten in the other tab.\n`;
          book.updatedAt = Date.now();
          store.put(book);
        };
        tx.oncomplete = () => {
          db.close();
          window.__vozOtherTab = 'written';
        };
        tx.onabort = () => failed('transaction', tx.error);
      };
    }, chapter);
    assert.equal(await page.waitForFunction(() => window.__vozOtherTab), 'written');
    await editor.click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('Written in this tab.');
    await page
      .locator('#status')
      .getByText(`${chapter} was changed in another browser tab. Reload the page to see that version; this edit was not saved.`)
      .waitFor();
    const files = await storedFiles(page, 'browser://books/the-long-silence-demo');
    assert.match(files[chapter], /Written in the other tab\./);
    assert.doesNotMatch(files[chapter], /Written in this tab/);
    await page.close();
  });

  test('a command the browser does not serve says so', async () => {
    const page = await session.openPage({ bridge: false });
    const controls = controlsOf(page);
    // the demo book's menu, in the library list or, while it is the open book, at the top
    await controls.getByRole('button', { name: /^(Book actions|Actions) for The Long Silence Demo$/ }).click();
    await page.getByRole('menuitem', { name: 'Put on shelf' }).click();
    await page.locator('#status').getByText(/^\w+ is only available in the native desktop app for now\.$/).waitFor();
    await closePage(page);
  });
});
