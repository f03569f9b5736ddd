// The codex against the real back end: the overview and a section's cards, an entry created and
// edited in its form, a character dossier created, filled and read back, the image gallery
// (upload, primary choice, deletion with the generated image's prompt file), a dossier in an
// older layout saved in the one layout, and unsaved form edits asked about before they go.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { checkAccessibility, closePage } from './harness.mjs';
import { PNG, calls, choose, openBook, recordCalls, scriptDialogs, withBook } from './books.mjs';
import { clickHolding, eventually, HOLD_ANSWER, pageSettled, releaseAndSettle, wrapInvoke } from './shared.mjs';
import { scriptResponses, startStandInGateway } from './stand_in_gateway.mjs';
import { SESSION_KEY, withSignedInBook } from './signed_in.mjs';

const TITLE = 'Harbour Lights';
const chapter = '---\ntitle: The Mill\nunit_type: chapter\norder: 1\ninclude_in_manuscript: true\n---\n\nThe rain kept falling.\n';

const BOOK = {
  'book.md': `---\ntitle: ${TITLE}\n---\n\n# ${TITLE}\n`,
  'manuscript/chapter-1.md': chapter,
  'codex/locations/port-city.md': '---\nname: Port City\ntype: location\nshort_description: A walled port\n---\n\n## Summary\n\nWalls and gulls.\n',
  'codex/characters/ada.md': '---\ntype: character\nname: "Ada"\ntitle: "Ada"\n---\n\n# Character Dossier - Ada\n\n## Identity & Admin\n- Name: Ada\n',
};

const fileText = (folder, relative) => readFileSync(path.join(folder, relative), 'utf8');
const frontmatter = (text) => text.slice(0, text.indexOf('\n---', 4) + 4);

// The book opened with its manuscript listed: rows that load later would move the section
// headers from under a click.
async function openReady(page) {
  await openBook(page, TITLE);
  await page.locator('[data-tree-row="manuscript/chapter-1.md"]').waitFor();
}

async function openCodex(page) {
  await page.locator('[data-section-header="Codex"]').click();
  await page.locator('[data-view="codex-overview"]').waitFor();
}

// The first read of manuscript/chapter-1.md waits until the page calls __releaseChapterRead();
// __chapterRead says where it is ('held', then 'answered').
const HOLD_CHAPTER_READ = wrapInvoke((invoke) => {
  const released = new Promise((resolve) => (window.__releaseChapterRead = resolve));
  return async (command, args) => {
    if (command !== 'read_tree_entry' || args?.relativePath !== 'manuscript/chapter-1.md' || window.__chapterRead) return invoke(command, args);
    window.__chapterRead = 'held';
    await released;
    try {
      return await invoke(command, args);
    } finally {
      window.__chapterRead = 'answered';
    }
  };
});

// Every reading of the Characters section waits until the page calls __releaseCharacters(n) for
// it (n counts the readings from 1); window.__charactersHeld counts those asked. Each expand of
// a section the tree has finished is counted in window.__expandsDone.
const HOLD_CHARACTERS_READS = wrapInvoke((invoke) => {
  const gates = [];
  const gate = (n) => (gates[n] ??= Promise.withResolvers());
  window.__releaseCharacters = (n) => gate(n).resolve();
  window.__charactersHeld = 0;
  window.__expandsDone = 0;
  return async (command, args) => {
    if (command === 'append_sidebar_timing_log' && args?.request?.action === 'expand') {
      window.__expandsDone++;
      return invoke(command, args);
    }
    if (command !== 'list_tree_entries' || args?.section !== 'Characters') return invoke(command, args);
    const n = ++window.__charactersHeld;
    const answer = await invoke(command, args);
    await gate(n).promise;
    return answer;
  };
});

async function headerMenu(page, section, item) {
  await page.locator(`[data-section-header="${section}"]`).hover();
  await page.getByRole('button', { name: `Actions for ${section}` }).click();
  await page.getByRole('menuitem', { name: item }).click();
}


describe('codex overview and entry form', () => {
  test(
    'the overview shows the seven sections; a location is created, edited in the form and its file holds the fields',
    withBook('harbour-lights', BOOK, async (session, folder) => {
      const page = await session.openPage();
      await openReady(page);
      await openCodex(page);
      const cards = page.locator('[data-codex-card]');
      assert.deepEqual(
        await cards.evaluateAll((els) => els.map((e) => e.getAttribute('data-codex-card'))),
        ['Characters', 'Locations', 'Organizations', 'Items', 'Events', 'Concepts', 'Style'],
      );
      // a section's count is drawn once the section is read
      const count = page.locator('[data-codex-card="Locations"] [data-codex-count]');
      await count.waitFor();
      assert.equal(await count.textContent(), '1 location');
      await checkAccessibility(page, 'the codex overview');

      await page.locator('[data-codex-card="Locations"]').click();
      const collection = page.locator('[data-view="codex-collection"][data-section="Locations"]');
      await collection.locator('[data-codex-entry="codex/locations/port-city.md"]').waitFor();
      assert.match(await collection.locator('[data-codex-entry="codex/locations/port-city.md"]').textContent(), /A walled port/);
      await checkAccessibility(page, 'the locations cards');

      await collection.getByRole('button', { name: 'Add location' }).click();
      const form = page.locator('[data-view="codex-entry"]');
      await form.waitFor();
      assert.equal(await form.getByRole('button', { name: 'Create Entry' }).isDisabled(), true, 'nothing to create yet');
      await form.getByLabel('Name', { exact: true }).fill('Old Harbor District');
      await form.getByLabel('Description').fill('Salt, rope and tar.');
      await choose(page, 'parent-location', 'Port City');
      await form.getByLabel('Add or create a tag').fill('coast');
      await form.getByLabel('Add or create a tag').press('Enter');
      await form.locator('[data-section="Geography"]').fill('Cliffs over a narrow bay.');
      await checkAccessibility(page, 'the entry form');
      await form.getByRole('button', { name: 'Create Entry' }).click();

      const relative = 'codex/locations/old-harbor-district.md';
      await eventually(() => assert.match(fileText(folder, relative), /## Geography\n\nCliffs over a narrow bay\./));
      const created = fileText(folder, relative);
      assert.match(created, /^---\nid: loc\.old-harbor-district\ntype: location\nname: Old Harbor District\n/);
      assert.match(frontmatter(created), /\nshort_description: Salt, rope and tar\.\n/);
      assert.match(frontmatter(created), /\nparent_location: Port City\n/);
      assert.match(frontmatter(created), /\ntags:\n {2}- coast\n/);
      await form.getByRole('button', { name: 'Save Entry' }).waitFor();
      await page.locator(`[data-tree-row="${relative}"]`).waitFor();

      // an edit is saved into the same file; a line break in a value stays inside its value
      await form.getByLabel('Description').fill('Salt and rope.\nid: hijacked');
      await form.getByRole('button', { name: 'Revert' }).click();
      assert.equal(await form.getByLabel('Description').inputValue(), 'Salt, rope and tar.');
      await form.getByLabel('Description').fill('Salt and rope.\nid: hijacked');
      await form.getByRole('button', { name: 'Save Entry' }).click();
      await eventually(() => assert.match(fileText(folder, relative), /short_description: "Salt and rope\.\\nid: hijacked"/));
      const saved = fileText(folder, relative);
      assert.equal((frontmatter(saved).match(/^id:/gm) ?? []).length, 1, 'one id key');
      assert.match(saved, /\nid: loc\.old-harbor-district\n/);
      await closePage(page);
    }),
  );

  test(
    'the application opened again on the codex overview counts every section',
    withBook('harbour-lights', BOOK, async (session) => {
      const first = await session.openPage();
      await openReady(first);
      await openCodex(first);
      const counts = (page) =>
        page.locator('[data-codex-count]').evaluateAll((els) => els.map((e) => e.closest('[data-codex-card]').getAttribute('data-codex-card') + ': ' + e.textContent));
      const expected = ['Characters: 1 character', 'Locations: 1 location', 'Organizations: 0 organizations', 'Items: 0 items', 'Events: 0 events', 'Concepts: 0 concepts', 'Style: 0 style rules'];
      await eventually(async () => assert.deepEqual(await counts(first), expected));
      await closePage(first);

      const again = await session.openPage();
      await again.locator('[data-view="codex-overview"]').waitFor();
      await eventually(async () => assert.deepEqual(await counts(again), expected));
      await closePage(again);
    }),
  );

  test(
    'the codex overview chosen while the application still reads its last document stays shown',
    withBook('harbour-lights', BOOK, async (session) => {
      const first = await session.openPage();
      await openReady(first);
      await first.locator('[data-tree-row="manuscript/chapter-1.md"]').click();
      await first.waitForFunction(() => localStorage.getItem('vozododer-last-workspace-location')?.includes('"documentPath":"manuscript/chapter-1.md"'));
      await closePage(first);

      // the page comes back to the chapter; its read is held until the author has chosen the codex
      const again = await session.openPage({ init: HOLD_CHAPTER_READ });
      await again.waitForFunction(() => window.__chapterRead === 'held');
      await openCodex(again);
      await again.evaluate(() => window.__releaseChapterRead());
      await again.waitForFunction(() => window.__chapterRead === 'answered');
      assert.equal(await again.locator('[data-view="codex-overview"]').count(), 1);
      assert.equal(await again.locator('.prose-editor').count(), 0);
      await closePage(again);
    }),
  );

  test(
    "a section's cards chosen on the overview while a chapter is read stay shown",
    withBook('harbour-lights', BOOK, async (session) => {
      const page = await session.openPage({ init: HOLD_ANSWER });
      await openReady(page);
      await openCodex(page);
      await clickHolding(page, 'read_tree_entry', page.locator('[data-tree-row="manuscript/chapter-1.md"] [data-row-open]'));
      await page.locator('[data-codex-card="Locations"]').click();
      await page.locator('[data-view="codex-collection"][data-section="Locations"]').waitFor();
      await releaseAndSettle(page);
      assert.equal(await page.locator('[data-view="codex-collection"][data-section="Locations"]').count(), 1);
      assert.equal(await page.locator('.prose-editor').count(), 0);
      await closePage(page);
    }),
  );

  test(
    'a character chosen while its section is still being read keeps the pane',
    withBook('harbour-lights', BOOK, async (session) => {
      const page = await session.openPage({ init: HOLD_CHARACTERS_READS });
      await openReady(page);
      // the book's opening reads every section; the Characters header is opened meanwhile, which
      // reads the section too
      await page.waitForFunction(() => window.__charactersHeld === 1);
      const expands = await page.evaluate(() => window.__expandsDone);
      await page.locator('[data-section-header="Characters"]').click();
      await page.waitForFunction(() => window.__charactersHeld === 2);
      // the opening's reading lists the rows first, and one is chosen
      await page.evaluate(() => window.__releaseCharacters(1));
      await page.locator('[data-tree-row="codex/characters/ada.md"] [data-row-open]').click();
      const dossier = page.locator('[data-view="dossier"]');
      await dossier.getByLabel('Character name').waitFor();
      await page.evaluate(() => window.__releaseCharacters(2));
      await page.waitForFunction((n) => window.__expandsDone > n, expands);
      assert.equal(await dossier.count(), 1);
      assert.equal(await page.locator('[data-view="codex-collection"]').count(), 0);
      await closePage(page);
    }),
  );

  test(
    'an entry whose name is taken is created in a file of its own, which the form then edits',
    withBook('harbour-lights', BOOK, async (session, folder) => {
      const page = await session.openPage();
      await openReady(page);
      await page.locator('[data-section-header="Locations"]').click();
      await page.locator('[data-tree-row="codex/locations/port-city.md"]').waitFor();
      await headerMenu(page, 'Locations', 'Add location');
      const form = page.locator('[data-view="codex-entry"]');
      await form.getByLabel('Name', { exact: true }).fill('Port City');
      await form.getByLabel('Description').fill('The new town by the quay');
      await form.getByRole('button', { name: 'Create Entry' }).click();
      await form.getByRole('button', { name: 'Save Entry' }).waitFor();

      const files = () => readdirSync(path.join(folder, 'codex/locations')).sort();
      await eventually(() => assert.equal(files().length, 2));
      const created = `codex/locations/${files().find((f) => f !== 'port-city.md')}`;
      assert.equal(fileText(folder, 'codex/locations/port-city.md'), BOOK['codex/locations/port-city.md'], 'the first entry is untouched');
      assert.match(fileText(folder, created), /\nshort_description: The new town by the quay\n/);

      // the form now edits the new file
      await form.getByLabel('Description').fill('The new town by the quay, rebuilt');
      await form.getByRole('button', { name: 'Save Entry' }).click();
      await eventually(() => assert.match(fileText(folder, created), /\nshort_description: The new town by the quay, rebuilt\n/));
      assert.equal(fileText(folder, 'codex/locations/port-city.md'), BOOK['codex/locations/port-city.md']);
      await closePage(page);
    }),
  );

  test(
    'edits of a form are asked about before another document replaces them',
    withBook('harbour-lights', BOOK, async (session, folder) => {
      const page = await session.openPage();
      await openReady(page);
      await page.locator('[data-section-header="Locations"]').click();
      await page.locator('[data-tree-row="codex/locations/port-city.md"] [data-row-open]').click();
      const form = page.locator('[data-view="codex-entry"]');
      await form.getByLabel('Description').fill('Changed, not saved');
      await page.locator('[data-tree-row="manuscript/chapter-1.md"] [data-row-open]').click();
      const guard = page.locator('[data-unsaved-guard]');
      await guard.getByText('The codex entry has changes that are not saved yet.').waitFor();
      await guard.getByRole('button', { name: 'Cancel' }).click();
      assert.equal(await form.getByLabel('Description').inputValue(), 'Changed, not saved', 'Cancel keeps the edits');

      await page.locator('[data-tree-row="manuscript/chapter-1.md"] [data-row-open]').click();
      await guard.getByRole('button', { name: 'Save' }).click();
      await page.locator('[data-prose-editor="manuscript/chapter-1.md"]').waitFor();
      assert.match(fileText(folder, 'codex/locations/port-city.md'), /short_description: "?Changed, not saved"?/);
      await closePage(page);
    }),
  );
});

describe('character dossier', () => {
  test(
    'a character begun while the next book is still being read is kept when the reading answers, and is written into that book',
    withBook(
      'harbour-lights',
      {
        ...BOOK,
        '../tide-tables/book.md': '---\ntitle: Tide Tables\n---\n\n# Tide Tables\n',
        '../tide-tables/manuscript/chapter-1.md': chapter,
      },
      async (session, folder) => {
        const page = await session.openPage({ init: HOLD_ANSWER });
        await openReady(page);
        await page.evaluate(() => window.__hold('inspect_project'));
        const controls = page.getByRole('complementary', { name: 'Project controls' });
        await controls.locator('[data-library-book]').filter({ hasText: 'Tide Tables' }).first().click();
        await page.waitForFunction(() => window.__holding() === 1);
        await headerMenu(page, 'Characters', 'Add character');
        const view = page.locator('[data-view="dossier"]');
        await view.getByRole('heading', { name: 'New character dossier' }).waitFor();
        await view.getByLabel('Character name').fill('Bo Crane');
        await page.evaluate(() => window.__release());
        await pageSettled(page);
        assert.equal(await view.getByLabel('Character name').inputValue(), 'Bo Crane');
        await view.getByRole('button', { name: 'Create Character' }).click();
        const written = path.join(folder, '..', 'tide-tables', 'codex', 'characters', 'bo-crane.md');
        await eventually(() => assert.match(readFileSync(written, 'utf8'), /# Character Dossier - Bo Crane/));
        assert.equal(existsSync(path.join(folder, 'codex', 'characters', 'bo-crane.md')), false);
        await closePage(page);
      },
    ),
  );

  test(
    "a card's pencil puts the caret in its text area: what is typed at once goes into the card",
    withBook('harbour-lights', BOOK, async (session) => {
      const page = await session.openPage();
      await openReady(page);
      await headerMenu(page, 'Characters', 'Add character');
      const view = page.locator('[data-view="dossier"]');
      await view.getByRole('heading', { name: 'New character dossier' }).waitFor();
      await view.getByRole('button', { name: 'Edit appearance' }).click();
      await page.keyboard.type('Salt-grey coat.');
      assert.equal(await view.getByRole('textbox', { name: 'Appearance' }).inputValue(), 'Salt-grey coat.');
      await view.getByRole('button', { name: 'Done' }).click();
      await view.locator('[data-card="appearance"] .markdown').filter({ hasText: 'Salt-grey coat.' }).waitFor();
      // opened again, the text area takes the caret after what the card holds
      await view.getByRole('button', { name: 'Edit appearance' }).click();
      await page.keyboard.type(' Left-handed.');
      assert.equal(await view.getByRole('textbox', { name: 'Appearance' }).inputValue(), 'Salt-grey coat. Left-handed.');
      await closePage(page);
    }),
  );

  test(
    'a character created from the sidebar is filled, saved and read back with every field',
    withBook('harbour-lights', BOOK, async (session, folder) => {
      const page = await session.openPage();
      await openReady(page);
      await headerMenu(page, 'Characters', 'Add character');
      const view = page.locator('[data-view="dossier"]');
      await view.getByRole('heading', { name: 'New character dossier' }).waitFor();
      await checkAccessibility(page, 'a new dossier');

      const values = {
        name: 'Mara Vale',
        logline: 'Harbor heir who counts the boats',
        aliases: 'Mara, The Counter',
        age: '34',
        birth: 'Spring, year of the flood',
        citizenship: 'Harbour Free City',
        origin: 'Lower docks',
        tags: 'lead, harbor',
      };
      await view.getByLabel('Character name').fill(values.name);
      await view.getByLabel('Logline').fill(values.logline);
      for (const field of ['aliases', 'age', 'birth', 'citizenship', 'origin', 'tags'])
        await view.locator(`[data-identity="${field}"]`).fill(values[field]);
      await choose(page, 'role', 'Mentor');
      const cards = {
        'Edit description': 'Keeper of the harbour ledger.',
        'Edit appearance': 'Salt-grey coat.',
        'Edit psychological profile': 'Fears the sea.',
        'Edit motivations, goals, stakes': 'Keep the house.',
        'Edit relationships': 'Sister of Ada.',
        'Edit timeline': 'Left home at 17.',
        'Edit voice': 'Short sentences.',
        'Edit continuity notes': 'Left-handed.',
      };
      for (const [button, text] of Object.entries(cards)) {
        await view.getByRole('button', { name: button }).click();
        await view.locator('textarea').fill(text);
        await view.getByRole('button', { name: 'Done' }).click();
        // the card draws its text once the Markdown renderer (loaded on first use) is in, and
        // grows: the cards below it move then
        await view.locator('[data-card] .markdown').filter({ hasText: text }).waitFor();
      }
      assert.equal(await view.locator('[data-dossier-status]').textContent(), 'Unsaved changes');
      await checkAccessibility(page, 'a filled dossier');
      await view.getByRole('button', { name: 'Create Character' }).click();

      const relative = 'codex/characters/mara-vale.md';
      await eventually(() => assert.match(fileText(folder, relative), /# Character Dossier - Mara Vale/));
      const written = fileText(folder, relative);
      assert.match(written, /\ntitle: "Mara Vale"\n/);
      assert.match(written, /\nrole: "mentor"\n/);
      assert.match(written, /\n- Starting Age: 34\n/);
      assert.match(written, /## Voice & Dialogue\nShort sentences\./);
      // the file keeps the document id it was created with, and passes the application's own check
      assert.match(frontmatter(written), /\nid: "?char\.mara-vale"?\n/);
      const report = await page.evaluate(
        (projectPath) => window.__VOZODODER__.invoke('run_project_health_check', { projectPath }),
        folder,
      );
      assert.deepEqual(report.issues.filter((i) => i.path === relative).map((i) => i.code), []);
      await view.getByRole('heading', { name: 'Character dossier' }).waitFor();

      // away and back: every field reads back from the file
      await page.locator('[data-tree-row="codex/characters/ada.md"] [data-row-open]').click();
      await eventually(async () => assert.equal(await view.getByLabel('Character name').inputValue(), 'Ada'));
      await page.locator(`[data-tree-row="${relative}"] [data-row-open]`).click();
      await eventually(async () => assert.equal(await view.getByLabel('Character name').inputValue(), values.name));
      assert.equal(await view.getByLabel('Logline').inputValue(), values.logline);
      for (const field of ['aliases', 'age', 'birth', 'citizenship', 'origin', 'tags'])
        assert.equal(await view.locator(`[data-identity="${field}"]`).inputValue(), values[field], field);
      assert.equal((await page.locator('[data-select="role"]').textContent()).trim(), 'Mentor');
      for (const text of Object.values(cards)) await view.getByText(text).waitFor();
      assert.equal(await view.locator('[data-dossier-status]').textContent(), 'All changes saved');
      await closePage(page);
    }),
  );

  test(
    'a dossier in an older layout opens with its fields and saves in the one layout, keeping the rest',
    withBook(
      'harbour-lights',
      {
        ...BOOK,
        'characters/mara.md': [
          '---',
          'type: person',
          'birth_date: 1 May 1990',
          'pronouns: she/her',
          '---',
          '# Character Dossier — Mara Vale',
          '',
          'Grew up above the harbour.',
          '',
          '## Identity & Admin',
          '- Name: Mara Vale',
          '- Starting Age: 34',
          '- Role: spy',
          '',
          '## Secrets',
          'Keeps the ledger.',
          '',
        ].join('\n'),
      },
      async (session, folder) => {
        const page = await session.openPage();
        await openReady(page);
        await page.locator('[data-section-header="Characters"]').click();
        await page.locator('[data-tree-row="characters/mara.md"] [data-row-open]').click();

        const view = page.locator('[data-view="dossier"]');
        await eventually(async () => assert.equal(await view.getByLabel('Character name').inputValue(), 'Mara Vale'));
        assert.equal(await view.locator('[data-identity="age"]').inputValue(), '34');
        assert.equal(await view.locator('[data-identity="birth"]').inputValue(), '1 May 1990');
        assert.equal((await page.locator('[data-select="role"]').textContent()).trim(), 'spy (custom)');
        await view.getByRole('heading', { name: 'Imported notes' }).waitFor();
        await checkAccessibility(page, 'an older dossier');

        await view.getByLabel('Logline').fill('Counts the boats');
        await view.getByRole('button', { name: 'Save', exact: true }).click();
        await eventually(() => assert.match(fileText(folder, 'characters/mara.md'), /# Character Dossier - Mara Vale/));
        const written = fileText(folder, 'characters/mara.md');
        assert.match(written, /^---\ntype: character\nname: "Mara Vale"\ntitle: "Mara Vale"\nrole: "spy"\nage: "34"\nbirth: "1 May 1990"\n/);
        assert.match(frontmatter(written), /\npronouns: she\/her\n---$/);
        assert.match(written, /## Identity & Admin\n- Name: Mara Vale\n- Starting Age: 34\n- Birth: 1 May 1990\n- Role: spy\n- Logline: Counts the boats\n/);
        assert.match(written, /## Description\nGrew up above the harbour\.\n\n## Secrets\nKeeps the ledger\.\n$/);
        await view.locator('[data-dossier-status]').filter({ hasText: 'Saved' }).waitFor();
        await closePage(page);
      },
    ),
  );
});

describe('a save answered while the author types on', () => {
  const PORT_CITY = 'codex/locations/port-city.md';

  /** Port City's form, its description typed and "Save Entry" pressed, the save's answer held. */
  async function savingPortCity(page) {
    await openReady(page);
    await page.locator('[data-section-header="Locations"]').click();
    await page.locator(`[data-tree-row="${PORT_CITY}"] [data-row-open]`).click();
    const form = page.locator('[data-view="codex-entry"]');
    await form.getByLabel('Description').fill('Walls and towers');
    await clickHolding(page, 'save_markdown_document', form.getByRole('button', { name: 'Save Entry' }));
    return form;
  }
  const stored = (folder, description) =>
    assert.match(fileText(folder, PORT_CITY), new RegExp(`\\nshort_description: "?${description}"?\\n`));

  test(
    'an entry keeps what was typed after Save was pressed, unsaved until saved again',
    withBook('harbour-lights', BOOK, async (session, folder) => {
      const page = await session.openPage({ init: HOLD_ANSWER });
      const form = await savingPortCity(page);
      const description = form.getByLabel('Description');
      await description.fill('Walls, towers and a lighthouse');
      await releaseAndSettle(page);

      assert.equal(await description.inputValue(), 'Walls, towers and a lighthouse');
      stored(folder, 'Walls and towers');
      await form.getByRole('button', { name: 'Save Entry' }).click();
      await eventually(() => stored(folder, 'Walls, towers and a lighthouse'));
      await closePage(page);
    }),
  );

  test(
    'a chapter opened while an entry is saved stays open',
    withBook('harbour-lights', BOOK, async (session, folder) => {
      const page = await session.openPage({ init: HOLD_ANSWER });
      const form = await savingPortCity(page);
      // the form still reads as changed: leaving it asks, and the author lets it go
      await page.locator('[data-tree-row="manuscript/chapter-1.md"] [data-row-open]').click();
      await page.locator('[data-unsaved-guard]').getByRole('button', { name: 'Discard' }).click();
      await page.locator('[data-prose-editor="manuscript/chapter-1.md"] .prose-editor').waitFor();
      await releaseAndSettle(page);
      assert.equal(await page.locator('[data-prose-editor="manuscript/chapter-1.md"]').count(), 1);
      assert.equal(await form.count(), 0);
      stored(folder, 'Walls and towers');
      await closePage(page);
    }),
  );

  test(
    'a dossier keeps a card opened and typed into while it was saved',
    withBook('harbour-lights', BOOK, async (session, folder) => {
      const page = await session.openPage({ init: HOLD_ANSWER });
      await openReady(page);
      await page.locator('[data-section-header="Characters"]').click();
      await page.locator('[data-tree-row="codex/characters/ada.md"] [data-row-open]').click();
      const view = page.locator('[data-view="dossier"]');
      await eventually(async () => assert.equal(await view.getByLabel('Character name').inputValue(), 'Ada'));
      await view.getByLabel('Logline').fill('Keeps the lighthouse');
      await clickHolding(page, 'save_markdown_document', view.getByRole('button', { name: 'Save', exact: true }));
      await view.getByRole('button', { name: 'Edit description' }).click();
      await view.locator('textarea').fill('Typed while the logline was saved.');
      await releaseAndSettle(page);

      assert.equal(await view.locator('textarea').inputValue(), 'Typed while the logline was saved.');
      assert.match(fileText(folder, 'codex/characters/ada.md'), /- Logline: Keeps the lighthouse\n/);
      await view.getByRole('button', { name: 'Done' }).click();
      assert.equal(await view.locator('[data-dossier-status]').textContent(), 'Unsaved changes');
      await view.getByRole('button', { name: 'Save', exact: true }).click();
      await eventually(() => assert.match(fileText(folder, 'codex/characters/ada.md'), /## Description\nTyped while the logline was saved\./));
      await closePage(page);
    }),
  );
});

describe('codex images', () => {
  const GENERATED = 'assets/images/generated/2026-01-02/harbor-at-dusk.png';
  const SIDECAR = 'assets/images/generated/2026-01-02/harbor-at-dusk.prompt.md';
  const withImages = {
    ...BOOK,
    'codex/locations/old-harbor.md': `---\nname: Old Harbor\ntype: location\nimage: ${GENERATED}\n---\n\n## Summary\n\nDocks.\n`,
    [GENERATED]: PNG,
    [SIDECAR]: `---\ntype: generated_image_prompt\nprovider: openai-image\nimage: "${GENERATED}"\nimage_look_id: "watercolor"\n---\n\n# Image Prompt\n\n\`\`\`text\nThe harbor at dusk\n\`\`\`\n`,
  };

  /** Old Harbor's form with its image panel drawn; a picture to upload and the file dialogs scripted. */
  async function openOldHarbor(session, page) {
    const upload = path.join(session.scratch, 'lantern.png');
    writeFileSync(upload, PNG);
    await openReady(page);
    const dialogs = await scriptDialogs(page);
    await page.locator('[data-section-header="Locations"]').click();
    await page.locator('[data-tree-row="codex/locations/old-harbor.md"] [data-row-open]').click();
    const panel = page.locator('[data-image-panel]');
    await panel.locator(`[data-primary-image="${GENERATED}"]`).waitFor();
    return { upload, dialogs, panel };
  }

  test(
    'an image is uploaded, chosen as primary and deleted with its prompt file',
    withBook('harbour-lights', withImages, async (session, folder) => {
      const page = await session.openPage();
      const { upload, dialogs, panel } = await openOldHarbor(session, page);
      await checkAccessibility(page, 'the image panel');

      await dialogs.answer(upload);
      await panel.getByRole('button', { name: 'Upload image' }).click();
      const uploaded = 'assets/images/locations/old-harbor/lantern.png';
      await panel.locator(`[data-primary-image="${uploaded}"]`).waitFor();
      assert.deepEqual((await dialogs.asked())[0], {
        title: 'Choose a location image',
        multiple: false,
        filters: [{ name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'webp', 'gif'] }],
      });
      assert.ok(existsSync(path.join(folder, uploaded)));
      await eventually(() => assert.match(fileText(folder, 'codex/locations/old-harbor.md'), new RegExp(`\\nimage: ${uploaded}\\n[\\s\\S]*\\ngallery:\\n  - ${uploaded}\\n  - ${GENERATED}\\n---`)));

      // the older image made primary again, through the preview
      await panel.getByRole('button', { name: 'Show image 2' }).click();
      const preview = page.locator('[data-image-preview]');
      await preview.locator(`[data-preview-image="${GENERATED}"]`).waitFor();
      await checkAccessibility(page, 'the image preview');
      await preview.getByRole('button', { name: 'Set as primary' }).click();
      await eventually(() => assert.match(fileText(folder, 'codex/locations/old-harbor.md'), new RegExp(`image: ${GENERATED}\\n`)));
      assert.equal(await preview.getByRole('button', { name: 'Set as primary' }).isDisabled(), true);

      // a copy goes to the Desktop and is shown in the file manager
      const desktop = path.join(session.home, 'Desktop');
      mkdirSync(desktop);
      await preview.getByRole('button', { name: 'Download' }).click();
      const copy = path.join(desktop, 'harbor-at-dusk.png');
      await eventually(async () => assert.deepEqual(await dialogs.opened(), [{ operation: 'opener.reveal_item_in_dir', path: copy }]));
      assert.deepEqual(readFileSync(copy), PNG);
      await preview.getByRole('button', { name: 'Close preview' }).click();

      // deleting the primary removes the file and its prompt, and the next image takes its place
      await panel.getByRole('button', { name: 'Delete', exact: true }).click();
      const confirm = page.locator('[data-confirm-dialog]');
      await confirm.getByText('Remove codex image?').waitFor();
      assert.equal(await confirm.locator('[data-confirm-detail]').textContent(), GENERATED);
      await checkAccessibility(page, 'the delete question');
      await confirm.getByRole('button', { name: 'Remove image' }).click();
      await panel.locator(`[data-primary-image="${uploaded}"]`).waitFor();
      assert.equal(existsSync(path.join(folder, GENERATED)), false, 'the image is gone');
      assert.equal(existsSync(path.join(folder, SIDECAR)), false, 'its prompt file is gone');
      await eventually(() => {
        const text = fileText(folder, 'codex/locations/old-harbor.md');
        assert.match(text, new RegExp(`image: ${uploaded}\\n`));
        assert.doesNotMatch(text, /gallery/);
      });
      await closePage(page);
    }),
  );

  test(
    'an image uploaded for one entry is not given to the entry opened while it was copied',
    withBook('harbour-lights', withImages, async (session, folder) => {
      const page = await session.openPage({ init: HOLD_ANSWER });
      const { upload, dialogs, panel } = await openOldHarbor(session, page);
      await dialogs.answer(upload);
      await clickHolding(page, 'import_codex_asset', panel.getByRole('button', { name: 'Upload image' }));
      await page.locator('[data-tree-row="codex/locations/port-city.md"] [data-row-open]').click();
      const form = page.locator('[data-view="codex-entry"]');
      await eventually(async () => assert.equal(await form.getByLabel('Name', { exact: true }).inputValue(), 'Port City'));
      await releaseAndSettle(page);
      assert.equal(await panel.locator('[data-primary-image]').count(), 0);
      assert.equal(fileText(folder, 'codex/locations/port-city.md'), BOOK['codex/locations/port-city.md']);
      assert.doesNotMatch(fileText(folder, 'codex/locations/old-harbor.md'), /lantern/);
      await closePage(page);
    }),
  );
});

describe('codex AI actions', () => {
  let gateway;
  const withItem = {
    ...BOOK,
    'codex/items/brass-key.md': '---\nname: Brass Key\ntype: item\n---\n\n## Function\n\nOpens the sea gate.\n',
  };

  for (const [setting, message] of [
    ['no gateway', 'Set PUBLIC_VOZODODER_AI_GATEWAY_URL to use Vozododer Managed AI.'],
    ['a gateway and no sign-in service', 'Sign in is required for Vozododer Managed AI.'],
  ]) {
    test(
      `with ${setting}, the item description and image generation say why they cannot run and send nothing`,
      withBook(
        'harbour-lights',
        withItem,
        async (session) => {
          try {
            const page = await session.openPage();
            await openReady(page);
            await recordCalls(page);
            await page.locator('[data-section-header="Items"]').click();
            await page.locator('[data-tree-row="codex/items/brass-key.md"] [data-row-open]').click();
            const form = page.locator('[data-view="codex-entry"]');
            const draft = form.getByRole('button', { name: 'Draft description from manuscript' });
            assert.equal(await draft.isDisabled(), false, 'AI buttons stay enabled');
            assert.match(await draft.getAttribute('data-tooltip'), /^Draft description from manuscript \(personal OpenAI key required\)$/);
            await draft.click();
            await page.locator('#status').filter({ hasText: message }).waitFor();

            await form.getByRole('button', { name: 'Generate', exact: true }).click();
            const dialog = page.locator('[data-image-generate]');
            await dialog.getByText('Generate new codex image').waitFor();
            await checkAccessibility(page, 'the image generation dialog');
            await dialog.getByLabel('Description').fill('The key on a velvet cloth');
            await dialog.getByRole('button', { name: 'Generate image' }).click();
            await page.locator('#status').filter({ hasText: message }).waitFor();

            assert.deepEqual(await calls(page, 'generate_codex_item_description'), []);
            assert.deepEqual(await calls(page, 'generate_openai_image'), []);
            assert.deepEqual(gateway?.requests ?? [], []);
            await closePage(page);
          } finally {
            await gateway?.close();
            gateway = undefined;
          }
        },
        {
          settings: async () => {
            if (setting === 'no gateway') return {};
            gateway = await startStandInGateway();
            return { aiGatewayUrl: gateway.url };
          },
        },
      ),
    );
  }
});

describe('codex AI actions, signed in', () => {
  const ITEM = 'codex/items/brass-key.md';
  const withItem = {
    ...BOOK,
    'manuscript/chapter-1.md': chapter.replace('The rain kept falling.', 'The rain kept falling. Ada turned the brass key in the sea gate.'),
    [ITEM]: '---\nname: Brass Key\ntype: item\n---\n\n## Function\n\nOpens the sea gate.\n',
  };

  /** Records every short confirmation the codex shows (each stays 1.6 s). */
  const watchNotices = (page) =>
    page.evaluate(() => {
      window.__notices = [];
      new MutationObserver(() => {
        const text = document.querySelector('[data-codex-notice]')?.textContent;
        if (text && window.__notices.at(-1) !== text) window.__notices.push(text);
      }).observe(document.body, { childList: true, subtree: true, characterData: true });
    });
  const noticeShown = (page, text) => page.waitForFunction((t) => window.__notices.includes(t), text);

  async function openItem(page) {
    await openReady(page);
    await page.locator('[data-section-header="Items"]').click();
    await page.locator(`[data-tree-row="${ITEM}"] [data-row-open]`).click();
    const form = page.locator('[data-view="codex-entry"]');
    await form.getByLabel('Description').waitFor();
    return form;
  }

  test(
    'the item description is drafted from the manuscript through the gateway and lands in the form',
    withSignedInBook('harbour-lights', withItem, async ({ session, gateway, folder, signIn, accessToken }) => {
      const model = scriptResponses(gateway, [{ text: '```text\n"A heavy brass key that opens the sea gate of the harbour."\n```' }]);
      const page = await session.openPage({ init: signIn });
      const form = await openItem(page);
      await watchNotices(page);
      await form.getByRole('button', { name: 'Draft description from manuscript' }).click();
      await eventually(async () => assert.equal(await form.getByLabel('Description').inputValue(), 'A heavy brass key that opens the sea gate of the harbour.'));
      await noticeShown(page, 'Drafted item description from manuscript prose.');

      // what the gateway was sent: the signed-in author's token, the feature, the manuscript
      const [envelope] = model.requests();
      assert.equal(model.left(), 0);
      const [call] = gateway.requestsTo('POST', '/v1/ai/responses/raw');
      assert.equal(call.headers.authorization, `Bearer ${accessToken}`);
      assert.equal(envelope.feature, 'codex_item_description');
      assert.match(JSON.stringify(envelope.input.body.input), /What is Brass Key\b/);
      assert.match(JSON.stringify(envelope.input.body.input), /Ada turned the brass key in the sea gate\./);

      // the drafted text is the form's to save
      await form.getByRole('button', { name: 'Save Entry' }).click();
      await eventually(() => assert.match(fileText(folder, ITEM), /\nshort_description: A heavy brass key that opens the sea gate of the harbour\.\n/));
      await closePage(page);
    }),
  );

  test(
    'a description typed while one is drafted is kept',
    withSignedInBook('harbour-lights', withItem, async ({ session, gateway, folder, signIn }) => {
      scriptResponses(gateway, [{ text: 'A heavy brass key.' }]);
      const page = await session.openPage({ init: [signIn, HOLD_ANSWER] });
      const form = await openItem(page);
      await clickHolding(page, 'generate_codex_item_description', form.getByRole('button', { name: 'Draft description from manuscript' }));
      await form.getByLabel('Description').fill('The key the harbour master lost');
      await releaseAndSettle(page);
      assert.equal(await form.getByLabel('Description').inputValue(), 'The key the harbour master lost');
      await page.locator('#status').filter({ hasText: 'the draft was not used' }).waitFor();
      await form.getByRole('button', { name: 'Save Entry' }).click();
      await eventually(() => assert.match(fileText(folder, ITEM), /\nshort_description: The key the harbour master lost\n/));
      await closePage(page);
    }),
  );

  test(
    'an image asked for while the sign-in is refreshed is asked for once',
    withSignedInBook('harbour-lights', withItem, async ({ session, gateway, auth, folder, signIn }) => {
      gateway.route('POST', '/v1/ai/images', () => ({
        id: 'gw_img_3',
        response: { created: Math.floor(Date.now() / 1000), data: [{ b64_json: PNG.toString('base64') }] },
        usage: { inputTokens: 0, outputTokens: 0, cachedInputTokens: 0 },
      }));
      const page = await session.openPage({ init: signIn });
      const form = await openItem(page);
      // the session is about to run out: asking for the credentials refreshes it, slowly
      await page.evaluate((key) => {
        const stored = JSON.parse(localStorage.getItem(key));
        localStorage.setItem(key, JSON.stringify({ ...stored, expires_at: Math.floor(Date.now() / 1000) + 30 }));
      }, SESSION_KEY);
      const release = auth.hold('POST', '/auth/v1/token');
      const since = auth.requests.length;
      await form.getByRole('button', { name: 'Generate', exact: true }).click();
      const dialog = page.locator('[data-image-generate]');
      await dialog.getByLabel('Description').fill('The brass key on a velvet cloth');
      const generate = dialog.getByRole('button', { name: 'Generate image' });
      await generate.click();
      await auth.waitForRequest((r) => r.method === 'POST' && r.path === '/auth/v1/token', { since });
      assert.equal(await generate.isDisabled(), true, 'a second request waits for the first');
      release();
      await form.locator('[data-primary-image] img').waitFor();
      const ref = await form.locator('[data-primary-image]').getAttribute('data-primary-image');
      await eventually(() => assert.match(fileText(folder, ITEM), new RegExp(`\\nimage: ${ref}\\n`)));
      assert.equal(gateway.requestsTo('POST', '/v1/ai/images').length, 1);
      await closePage(page);
    }),
  );

  test(
    'an image generated while its entry is saved lands in that entry',
    withSignedInBook('harbour-lights', withItem, async ({ session, gateway, folder, signIn }) => {
      gateway.route('POST', '/v1/ai/images', () => ({
        id: 'gw_img_2',
        response: { created: Math.floor(Date.now() / 1000), data: [{ b64_json: PNG.toString('base64') }] },
        usage: { inputTokens: 0, outputTokens: 0, cachedInputTokens: 0 },
      }));
      const page = await session.openPage({ init: [signIn, HOLD_ANSWER] });
      const form = await openItem(page);
      await page.evaluate(() => window.__hold('generate_openai_image'));
      await form.getByRole('button', { name: 'Generate', exact: true }).click();
      const dialog = page.locator('[data-image-generate]');
      await dialog.getByLabel('Description').fill('The brass key on a velvet cloth');
      await dialog.getByRole('button', { name: 'Generate image' }).click();
      await page.waitForFunction(() => window.__holding() === 1);
      await form.getByLabel('Description').fill('Opens the sea gate');
      await form.getByRole('button', { name: 'Save Entry' }).click();
      await eventually(() => assert.match(fileText(folder, ITEM), /\nshort_description: Opens the sea gate\n/));
      await pageSettled(page);
      await page.evaluate(() => window.__release());
      await page.waitForFunction(() => window.__released === 1);

      await form.locator('[data-primary-image] img').waitFor();
      const ref = await form.locator('[data-primary-image]').getAttribute('data-primary-image');
      assert.match(ref, /^assets\/images\/generated\//);
      await eventually(() => assert.match(fileText(folder, ITEM), new RegExp(`\nimage: ${ref}\n`)));
      assert.match(fileText(folder, ITEM), /\nshort_description: Opens the sea gate\n/);
      await closePage(page);
    }),
  );

  test(
    'a generated image is saved in the book and becomes the entry\'s primary image',
    withSignedInBook('harbour-lights', withItem, async ({ session, gateway, folder, signIn, accessToken }) => {
      gateway.route('POST', '/v1/ai/images', () => ({
        id: 'gw_img_1',
        response: { created: Math.floor(Date.now() / 1000), data: [{ b64_json: PNG.toString('base64') }] },
        usage: { inputTokens: 0, outputTokens: 0, cachedInputTokens: 0 },
      }));
      const page = await session.openPage({ init: signIn });
      const form = await openItem(page);
      await watchNotices(page);
      await form.getByRole('button', { name: 'Generate', exact: true }).click();
      const dialog = page.locator('[data-image-generate]');
      await dialog.getByText('Generate new codex image').waitFor();
      await dialog.getByLabel('Description').fill('The brass key on a velvet cloth');
      await dialog.getByRole('button', { name: 'Generate image' }).click();

      const primary = form.locator('[data-primary-image] img');
      await primary.waitFor();
      const ref = await form.locator('[data-primary-image]').getAttribute('data-primary-image');
      assert.match(ref, /^assets\/images\/generated\/\d{4}-\d{2}-\d{2}\/[a-z0-9-]+\.png$/);
      // a real file, drawn in the gallery
      assert.deepEqual(readFileSync(path.join(folder, ref)), PNG);
      await page.waitForFunction(() => {
        const img = document.querySelector('[data-view="codex-entry"] [data-primary-image] img');
        return img?.complete && img.naturalWidth > 0;
      });
      assert.ok(existsSync(path.join(folder, ref.replace(/\.png$/, '.prompt.md'))), 'its prompt is kept beside it');
      // the entry is saved with it
      await eventually(() => assert.match(fileText(folder, ITEM), new RegExp(`\nimage: ${ref}\n`)));
      await noticeShown(page, `Saved ${ref}`);

      const [call] = gateway.requestsTo('POST', '/v1/ai/images');
      assert.equal(call.headers.authorization, `Bearer ${accessToken}`);
      assert.equal(call.body.feature, 'image_generation');
      assert.equal(call.body.documentId, ITEM);
      assert.equal(call.body.input.endpoint, 'images-generations-api');
      assert.match(call.body.input.body.prompt, /^The brass key on a velvet cloth/);
      await closePage(page);
    }),
  );
});
