// The Research Desk against the real back end: a source created and linked to the chapter that
// was open, a working note, a BibTeX import with a duplicate, an attachment copied into the
// book and opened by the system (never by the page), the series canon kept apart, and the
// failures of archiving, links and notes shown in the desk's error line.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { checkAccessibility, closePage } from './harness.mjs';
import { choose, openBook, scriptDialogs, withBook } from './books.mjs';
import { eventually, HOLD_ANSWER } from './shared.mjs';

const TITLE = 'Harbour Lights';
const BOOK = {
  'book.md': `---\ntitle: ${TITLE}\n---\n\n# ${TITLE}\n`,
  'manuscript/chapter-1.md': '---\ntitle: The Mill\nunit_type: chapter\norder: 1\ninclude_in_manuscript: true\n---\n\nThe rain kept falling.\n',
};

// Three records, the third with the first one's citation key.
const BIBTEX = `@book{lee2020,
  author = {Ann Lee},
  title = {Salt Roads},
  year = {2020},
  publisher = {Harbor Press}
}

@article{park2019,
  author = {Bo Park and Cy Diaz},
  title = {Tides of Trade},
  journal = {Sea History},
  year = {2019}
}

@book{lee2020,
  author = {Ann Lee},
  title = {Salt Roads, Again},
  year = {2021}
}
`;

async function openDeskFromChapter(page) {
  await openBook(page, TITLE);
  await page.locator('[data-tree-row="manuscript/chapter-1.md"] [data-row-open]').click();
  await page.locator('[data-prose-editor="manuscript/chapter-1.md"]').waitFor();
  await page.locator('[data-section-header="Research Desk"]').click();
  const desk = page.locator('[data-view="research-desk"]');
  await desk.getByText('No research items yet').waitFor();
  return desk;
}


const notice = (desk) => desk.locator('[data-desk-notice]');

describe('Research Desk', () => {
  test(
    'a source is created, linked to the open chapter, given a note, and sources are imported from BibTeX',
    withBook('harbour-lights', BOOK, async (session, folder) => {
      const bib = path.join(session.scratch, 'sources.bib');
      writeFileSync(bib, BIBTEX);
      const page = await session.openPage();
      const desk = await openDeskFromChapter(page);
      const dialogs = await scriptDialogs(page);
      await checkAccessibility(page, 'the empty Research Desk');

      await desk.getByRole('button', { name: 'New' }).click();
      await desk.getByRole('heading', { name: 'New Research Item' }).waitFor();
      await desk.getByRole('button', { name: 'Save', exact: true }).click();
      await desk.getByRole('alert').filter({ hasText: 'Title is required.' }).waitFor();

      await desk.getByLabel('Title').fill('Harbour Registers');
      await choose(page, 'kind', 'Source');
      await desk.getByLabel('Authors').fill('Ann Lee; ; Bo Park');
      await desk.getByLabel('Summary').fill('Ship arrivals, 1890s');
      await checkAccessibility(page, 'a new source');
      await desk.getByRole('button', { name: 'Save', exact: true }).click();
      await notice(desk).filter({ hasText: 'Saved Research Desk item.' }).waitFor();
      await desk.getByRole('heading', { name: 'Edit Research Item' }).waitFor();
      const items = await session.invoke('list_research_items', { request: { projectPath: folder } });
      assert.equal(items.length, 1);
      const detail = await session.invoke('get_research_item', { request: { projectPath: folder, id: items[0].id } });
      assert.deepEqual(detail.sourceMetadata.authors, ['Ann Lee', 'Bo Park']);
      assert.equal(detail.item.scopeType, 'book');

      // the chapter that was open when the desk opened
      const { title } = await session.invoke('read_tree_entry', { projectPath: folder, relativePath: 'manuscript/chapter-1.md' });
      await desk.getByRole('button', { name: 'Current document' }).click();
      await desk.locator('[data-research-link="manuscript/chapter-1.md"]').filter({ hasText: `related: ${title}` }).waitFor();
      // a link typed in the row, then taken away again
      await desk.getByLabel('Target id or name').fill('Mara Vale');
      await choose(page, 'link-relationship', 'supports');
      await desk.getByRole('button', { name: 'Add link' }).click();
      await desk.getByRole('button', { name: 'Remove link supports: Mara Vale' }).click();
      await desk.getByRole('button', { name: 'Remove link supports: Mara Vale' }).waitFor({ state: 'detached' });

      await desk.getByLabel('Add a working note').fill('Check the 1893 ledger.');
      await desk.getByRole('button', { name: 'Add note' }).click();
      await desk.locator('[data-research-note]').filter({ hasText: 'Check the 1893 ledger.' }).waitFor();
      const linked = await session.invoke('get_research_item', { request: { projectPath: folder, id: items[0].id } });
      assert.deepEqual(
        linked.links.map((l) => [l.targetType, l.targetId, l.targetPath, l.targetLabel, l.relationshipType]),
        [['chapter', 'manuscript/chapter-1.md', 'manuscript/chapter-1.md', title, 'related']],
      );
      assert.deepEqual(linked.notes.map((n) => n.body), ['Check the 1893 ledger.']);
      await checkAccessibility(page, 'an item with a link and a note');

      await dialogs.answer(bib);
      await desk.getByRole('button', { name: 'Import' }).click();
      await notice(desk).filter({ hasText: 'Imported 2; skipped 1.' }).waitFor();
      assert.deepEqual((await dialogs.asked())[0].filters, [{ name: 'Research sources', extensions: ['bib', 'json', 'ris'] }]);
      const last = desk.locator('[data-last-import]');
      await last.getByText('Skipped duplicate citation key lee2020.').waitFor();
      await desk.locator('[data-research-item="Salt Roads"]').waitFor();
      await eventually(async () => assert.equal(await desk.getByLabel('Title').inputValue(), 'Salt Roads', 'the first imported item is selected'));
      await desk.locator('[data-research-item="Salt Roads"]').getByText('@lee2020').waitFor();

      // an edit is asked about before another item replaces it
      await desk.getByLabel('Title').fill('Salt Roads (edited)');
      await desk.locator('[data-research-item="Tides of Trade"]').click();
      const guard = page.locator('[data-unsaved-guard]');
      await guard.getByText('The research item has changes that are not saved yet.').waitFor();
      await guard.getByRole('button', { name: 'Cancel' }).click();
      assert.equal(await desk.getByLabel('Title').inputValue(), 'Salt Roads (edited)');
      await desk.locator('[data-research-item="Tides of Trade"]').click();
      await guard.getByRole('button', { name: 'Discard' }).click();
      await eventually(async () => assert.equal(await desk.getByLabel('Title').inputValue(), 'Tides of Trade'));
      await desk.locator('[data-research-item="Salt Roads"]').waitFor();

      // the sidebar lists the book's items
      await page.locator('[data-tree-section="Research Desk"]').getByText('Tides of Trade').waitFor();
      await closePage(page);
    }),
  );

  test(
    'what the author types while an item is saved, a note is added or sources are imported stays',
    withBook('harbour-lights', BOOK, async (session, folder) => {
      const bib = path.join(session.scratch, 'sources.bib');
      writeFileSync(bib, BIBTEX);
      const page = await session.openPage({ init: HOLD_ANSWER });
      const desk = await openDeskFromChapter(page);
      const dialogs = await scriptDialogs(page);
      const stored = async () => {
        const [item] = await session.invoke('list_research_items', { request: { projectPath: folder } });
        return session.invoke('get_research_item', { request: { projectPath: folder, id: item.id } });
      };
      await desk.getByRole('button', { name: 'New' }).click();
      await desk.getByLabel('Title').fill('Harbour Registers');
      await page.evaluate(() => window.__hold('save_research_item'));
      await desk.getByRole('button', { name: 'Save', exact: true }).click();
      await page.waitForFunction(() => window.__holding() === 1);
      await desk.getByLabel('Summary').fill('Ship arrivals, 1890s');
      await page.evaluate(() => window.__release());
      await notice(desk).filter({ hasText: 'Saved Research Desk item.' }).waitFor();
      await desk.getByRole('heading', { name: 'Edit Research Item' }).waitFor();
      assert.equal(await desk.getByLabel('Summary').inputValue(), 'Ship arrivals, 1890s');
      assert.equal((await stored()).item.summary ?? '', '');
      // still unsaved: a second Save writes it
      await desk.getByRole('button', { name: 'Save', exact: true }).click();
      await eventually(async () => assert.equal((await stored()).item.summary, 'Ship arrivals, 1890s'));

      // a note typed while the one before it is added stays in the box
      const noteBox = desk.getByLabel('Add a working note');
      await page.evaluate(() => window.__hold('add_research_note'));
      await noteBox.fill('Check the 1893 ledger.');
      await desk.getByRole('button', { name: 'Add note' }).click();
      await page.waitForFunction(() => window.__holding() === 1);
      await noteBox.fill('Ask the harbour master.');
      await page.evaluate(() => window.__release());
      await desk.locator('[data-research-note]').filter({ hasText: 'Check the 1893 ledger.' }).waitFor();
      assert.equal(await noteBox.inputValue(), 'Ask the harbour master.');

      // a new item begun while sources are imported is not replaced by the first of them
      await dialogs.answer(bib);
      await page.evaluate(() => window.__hold('import_research_sources'));
      await desk.getByRole('button', { name: 'Import' }).click();
      await page.waitForFunction(() => window.__holding() === 1);
      await desk.getByRole('button', { name: 'New' }).click();
      await desk.getByRole('heading', { name: 'New Research Item' }).waitFor();
      await desk.getByLabel('Title').fill('Ferry timetable');
      await page.evaluate(() => window.__release());
      await notice(desk).filter({ hasText: 'Imported 2; skipped 1.' }).waitFor();
      await desk.locator('[data-research-item="Salt Roads"]').waitFor();
      assert.equal(await desk.getByLabel('Title').inputValue(), 'Ferry timetable');
      await desk.getByRole('heading', { name: 'New Research Item' }).waitFor();
      await closePage(page);
    }),
  );

  test(
    'an attachment is copied into the book and opened by the system, and a series item stays in the series canon',
    withBook('harbour-lights', BOOK, async (session, folder) => {
      const source = path.join(session.scratch, 'ledger.html');
      writeFileSync(source, '<script>document.title = "ran"</script><p>ledger</p>');
      const page = await session.openPage();
      const desk = await openDeskFromChapter(page);
      const dialogs = await scriptDialogs(page);
      await desk.getByRole('button', { name: 'New' }).click();
      await desk.getByLabel('Title').fill('Customs ledger');
      await desk.getByRole('button', { name: 'Save', exact: true }).click();
      await desk.getByRole('heading', { name: 'Edit Research Item' }).waitFor();

      await dialogs.answer(source);
      await desk.getByRole('button', { name: 'Add file' }).click();
      await notice(desk).filter({ hasText: 'Copied attachment into this book.' }).waitFor();
      const attachment = desk.locator('[data-research-attachment]');
      await attachment.filter({ hasText: 'ledger.html' }).waitFor();
      const stored = await attachment.getAttribute('data-research-attachment');
      assert.ok(existsSync(path.join(folder, stored)), 'the copy lies in the book');
      assert.equal((await dialogs.asked())[0].filters, undefined, 'any file may be attached');

      const before = page.url();
      await attachment.click();
      await eventually(async () => assert.equal((await dialogs.opened()).length, 1));
      const [opened] = await dialogs.opened();
      assert.equal(opened.operation, 'opener.open_path');
      assert.ok(opened.path.endsWith(`/${stored}`) && opened.path.includes('/harbour-lights/'), opened.path);
      assert.equal(page.url(), before, 'the page did not go to the file');
      assert.notEqual(await page.title(), 'ran');

      // the series canon lists its own items and saves new ones into it
      await page.getByRole('button', { name: 'Series Canon' }).click();
      await desk.getByText('No research items yet').waitFor();
      await desk.getByRole('button', { name: 'New' }).click();
      await desk.getByLabel('Title').fill('Shared sea charts');
      await desk.getByRole('button', { name: 'Save', exact: true }).click();
      await desk.locator('[data-research-item="Shared sea charts"]').waitFor();
      assert.equal(await desk.locator('[data-research-item]').count(), 1);
      const series = await session.invoke('list_research_items', { request: { projectPath: folder, scopeType: 'series' } });
      assert.deepEqual(series.map((i) => i.title), ['Shared sea charts']);
      await page.getByRole('button', { name: 'This Book' }).click();
      await desk.locator('[data-research-item="Customs ledger"]').waitFor();
      assert.equal(await desk.locator('[data-research-item]').count(), 1);
      await closePage(page);
    }),
  );

  test(
    'the sidebar adds a collection and a source inside it, and opens the desk on each',
    withBook('harbour-lights', BOOK, async (session, folder) => {
      const page = await session.openPage();
      await openBook(page, TITLE);
      await page.locator('[data-tree-row="manuscript/chapter-1.md"]').waitFor();
      await page.locator('[data-section-header="Research Desk"]').hover();
      await page.getByRole('button', { name: 'Actions for Research Desk' }).click();
      await page.getByRole('menuitem', { name: 'Add Collection' }).click();
      const desk = page.locator('[data-view="research-desk"]');
      await eventually(async () => assert.equal(await desk.getByLabel('Title').inputValue(), 'Untitled Collection'));
      const sidebar = page.locator('[data-tree-section="Research Desk"]');
      await sidebar.getByRole('button', { name: 'Actions for Untitled Collection' }).click();
      await page.getByRole('menuitem', { name: 'Add Source' }).click();
      await eventually(async () => assert.equal(await desk.getByLabel('Title').inputValue(), 'Untitled Source'));
      assert.equal((await page.locator('[data-select="collection"]').textContent()).trim(), 'Untitled Collection');

      const items = await session.invoke('list_research_items', { request: { projectPath: folder } });
      const collection = items.find((i) => i.kind === 'collection');
      const member = items.find((i) => i.kind === 'source');
      assert.deepEqual(
        [member.title, member.collectionId, member.sourceType, member.scopeType, member.status],
        ['Untitled Source', collection.id, 'book', 'book', 'active'],
      );
      // the member is listed under its collection; Open takes the desk back to the collection
      await eventually(async () =>
        assert.deepEqual(
          await sidebar
            .locator('[data-research-row]')
            .evaluateAll((rows) => rows.map((r) => [r.textContent.replace(/\s+/g, ' ').trim(), parseFloat(r.style.paddingLeft)])),
          [
            ['Untitled Collection Collection', 0.25],
            ['Untitled Source Source', 1.1],
          ],
        ),
      );
      await sidebar.getByRole('button', { name: 'Actions for Untitled Collection' }).click();
      await page.getByRole('menuitem', { name: 'Open' }).click();
      await eventually(async () => assert.equal(await desk.getByLabel('Title').inputValue(), 'Untitled Collection'));
      assert.equal(await page.locator('[data-select="collection"]').count(), 0, 'a collection has no collection of its own');
      await closePage(page);
    }),
  );

  test(
    'archiving, links and notes that the back end refuses show its error, and the typed note stays',
    withBook('harbour-lights', BOOK, async (session, folder) => {
      const page = await session.openPage();
      const desk = await openDeskFromChapter(page);
      await desk.getByRole('button', { name: 'New' }).click();
      await desk.getByLabel('Title').fill('Tide tables');
      await desk.getByRole('button', { name: 'Save', exact: true }).click();
      await desk.getByRole('heading', { name: 'Edit Research Item' }).waitFor();

      // the book's research database is taken away; a folder stands in its place
      const metadata = path.join(folder, '.vozododer');
      const databases = readdirSync(metadata).filter((f) => /^research.*\.sqlite$/.test(f));
      assert.equal(databases.length, 1, `one research database in ${readdirSync(metadata)}`);
      const database = path.join(metadata, databases[0]);
      renameSync(database, `${database}.away`);
      mkdirSync(database);
      try {
        await desk.getByLabel('Add a working note').fill('Kept when refused');
        await desk.getByRole('button', { name: 'Add note' }).click();
        const error = desk.getByRole('alert');
        await error.waitFor();
        assert.match(await error.textContent(), /\S/);
        assert.equal(await desk.getByLabel('Add a working note').inputValue(), 'Kept when refused');

        await desk.getByLabel('Target id or name').fill('Mara');
        await desk.getByRole('button', { name: 'Add link' }).click();
        await eventually(async () => assert.equal(await desk.getByRole('button', { name: 'Add link' }).isDisabled(), false));
        await error.waitFor();
        assert.equal(await desk.getByLabel('Target id or name').inputValue(), 'Mara');

        await desk.getByRole('button', { name: 'Archive' }).click();
        await eventually(async () => assert.equal(await desk.getByRole('button', { name: 'Archive' }).isDisabled(), false));
        await error.waitFor();
        assert.equal(await notice(desk).count(), 0, 'no success notice after a failure');
        await checkAccessibility(page, 'the desk with an error');
      } finally {
        rmSync(database, { recursive: true, force: true });
        renameSync(`${database}.away`, database);
      }
      await closePage(page);
    }),
  );
});
