// The frame of the interface in Chromium against the real back end: the welcome screen, the
// new-book wizard, the library and Open Previous, theme and Appearance, the wastebasket and
// the workspace restored after a reload. Each test runs with a HOME of its own.
//
// A test whose back-end commands are not in the command table yet is skipped and names them.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { checkAccessibility, closePage, startSession } from './harness.mjs';
import { openBook, withBook } from './books.mjs';
import { booksFolder, commandProbe, eventually } from './shared.mjs';
import { completeNewBookWizard } from './writing.mjs';

const LIBRARY = ['list_library_projects', 'list_shelf_projects'];
const OPENING = [...LIBRARY, 'validate_vozododer_book_project', 'inspect_project'];
const CREATING = [...LIBRARY, 'create_book_project', 'inspect_project'];

// One host answers the question which commands the table holds, before any browser starts.
const { needs } = commandProbe();

/** Runs `body` with a fresh session and page, skipping when commands are missing. */
function withSession(commands, body, { prepare } = {}) {
  return async (t) => {
    if (await needs(t, commands)) return;
    const session = await startSession({ prepare });
    try {
      await body(session, t);
    } finally {
      await session.close();
    }
  };
}

async function createBookThroughWizard(page, session, { title = '', structure = null, ai = null } = {}) {
  // the welcome screen's button while the library is empty, else the File menu's item
  const welcome = page.getByRole('button', { name: /New manuscript/ });
  await page.locator('[data-listening="true"]').waitFor();
  await page.locator('[data-welcome], [data-frame] [aria-label="Project controls"]').first().waitFor();
  if (await welcome.count()) await welcome.click();
  else await session.emit('vozododer:new-book');
  await completeNewBookWizard(page, { title, structure, ai });
}

describe('fresh start', () => {
  test(
    'an empty library shows the welcome screen across the whole window',
    withSession(LIBRARY, async (session) => {
      const page = await session.openPage();
      const welcome = page.getByRole('region', { name: 'Welcome to Vozododer' });
      await welcome.waitFor();
      await welcome.getByRole('heading', { name: 'Create or import' }).waitFor();
      await welcome.getByRole('button', { name: /New manuscript.*Begin a fresh story from scratch\./ }).waitFor();
      await welcome.getByRole('button', { name: /Import Book.*Open an existing Vozododer book\./ }).waitFor();
      assert.equal(await page.getByRole('complementary', { name: 'Project controls' }).count(), 0);
      assert.equal(await page.locator('#status').count(), 0, 'no error on a fresh start');
      await checkAccessibility(page, 'the welcome screen');
      await closePage(page);
    }),
  );
});

describe('creating books', () => {
  test(
    'the wizard creates a novel with the defaults, which then is in the library and open',
    withSession(CREATING, async (session) => {
      const page = await session.openPage();
      await page.getByRole('region', { name: 'Welcome to Vozododer' }).waitFor();
      await page.getByRole('button', { name: /New manuscript/ }).click();

      const wizard = page.locator('[data-wizard]');
      await wizard.getByRole('heading', { name: 'What are you writing?' }).waitFor();
      assert.equal(await wizard.getByRole('radio', { name: /Fiction/ }).getAttribute('aria-checked'), 'true');
      await checkAccessibility(page, 'the wizard, step 1');
      await wizard.getByRole('button', { name: 'Next' }).click();
      await wizard.getByRole('heading', { name: 'Let’s start with the basics.' }).waitFor();
      await checkAccessibility(page, 'the wizard, step 2');
      await wizard.getByRole('button', { name: 'Next' }).click();
      await wizard.getByRole('heading', { name: 'How would you like to start?' }).waitFor();
      // without AI settings the wizard starts on "Skip for now"; "Blank Project" is the default
      assert.equal(await wizard.getByRole('radio', { name: 'Skip for now' }).getAttribute('aria-checked'), 'true');
      assert.equal(await wizard.getByRole('radio', { name: /Blank Project/ }).getAttribute('aria-checked'), 'true');
      assert.equal(await wizard.getByRole('radio', { name: /Import Existing Manuscript/ }).isDisabled(), true);
      await checkAccessibility(page, 'the wizard, step 3');
      await wizard.getByRole('button', { name: 'Create Book' }).click();
      await wizard.waitFor({ state: 'detached' });

      const folder = path.join(booksFolder(session.home), 'untitled-novel');
      assert.ok(existsSync(path.join(folder, 'book.md')), 'the book folder is untitled-novel');
      const controls = page.getByRole('complementary', { name: 'Project controls' });
      await controls.getByRole('button', { name: 'Open Untitled Novel' }).waitFor();
      await controls.getByRole('button', { name: 'Manuscript', expanded: true }).waitFor();
      // the book overview is the open document
      await page.locator('[data-document-path]').filter({ hasText: /^book\.md$/ }).waitFor();
      await checkAccessibility(page, 'the library with a book');
      await closePage(page);
    }),
  );

  test(
    'a titled novel starter opens with its manuscript, and a document shows as text',
    withSession(CREATING, async (session) => {
      const page = await session.openPage();
      await createBookThroughWizard(page, session, { title: "Don't Stop — Part 2", structure: 'Novel Starter' });
      const folder = path.join(booksFolder(session.home), 'dont-stop-part-2');
      assert.ok(existsSync(path.join(folder, 'book.md')));
      const controls = page.getByRole('complementary', { name: 'Project controls' });
      await controls.getByRole('button', { name: /^Open Don.t Stop/ }).waitFor();
      const sections = controls.getByRole('list', { name: 'Sections' });
      await sections.locator('[data-tree-row] [data-row-open]').first().waitFor();

      // a chapter holding raw HTML and a script link shows them as text in the editor
      const tree = await session.invoke('list_tree_entries', { projectPath: folder, section: 'Manuscript' });
      const chapter = tree.find((e) => e.isDocument && e.kind !== 'act');
      assert.ok(chapter, 'the novel starter has a chapter');
      const hostile = '# Chapter\n\n<script>window.__hacked = 1</script>\n\n<img src=x onerror="window.__hacked = 2">\n\n[click](javascript:window.__hacked=3) and [web](https://example.org)\n';
      await session.invoke('save_markdown_document', {
        request: { projectPath: folder, relativePath: chapter.relativePath, markdown: hostile },
      });
      await sections.locator(`[data-tree-row="${chapter.relativePath}"] [data-row-open]`).click();
      const body = page.locator('.prose-editor');
      await body.getByText('<script>window.__hacked = 1</script>').waitFor();
      await body.getByText('<img src=x onerror="window.__hacked = 2">').waitFor();
      assert.equal(await body.locator('script, img, a').count(), 0);
      await body.getByText('click').click();
      await body.getByText('web').click();
      assert.equal(await page.evaluate(() => window.__hacked ?? null), null);
      assert.equal(new URL(page.url()).pathname, '/');
      await closePage(page);
    }),
  );

  for (const ai of ['Configure AI now', 'Skip for now']) {
    test(
      `a novel starter made with "${ai}" lists its manuscript in the sidebar`,
      withSession(CREATING, async (session) => {
        const page = await session.openPage();
        await createBookThroughWizard(page, session, { title: 'Tide Tables', structure: 'Novel Starter', ai });
        if (ai === 'Configure AI now') await page.locator('[data-view="ai-settings"]').waitFor();
        const folder = path.join(booksFolder(session.home), 'tide-tables');
        const files = (await session.invoke('list_tree_entries', { projectPath: folder, section: 'Manuscript' })).filter((e) => e.isDocument);
        assert.ok(files.length >= 2, 'the starter has an act and a chapter');
        const controls = page.getByRole('complementary', { name: 'Project controls' });
        await controls.getByRole('button', { name: 'Manuscript', expanded: true }).waitFor();
        for (const file of files) await controls.locator(`[data-tree-row="${file.relativePath}"]`).waitFor({ timeout: 5000 });
        await closePage(page);
      }),
    );
  }

  test(
    'Enter on the first step of the wizard goes on to the details, from the dialog as it opens and from a chosen kind',
    withSession(CREATING, async (session) => {
      const page = await session.openPage();
      await page.locator('[data-listening="true"]').waitFor();
      await page.getByRole('button', { name: /New manuscript/ }).click();
      const wizard = page.locator('[data-wizard]');
      await wizard.getByRole('heading', { name: 'What are you writing?' }).waitFor();
      // the dialog has the focus as it opens, not its close button
      await page.waitForFunction(() => document.activeElement?.hasAttribute('data-wizard'));
      await page.keyboard.press('Enter');
      await wizard.getByRole('heading', { name: 'Let’s start with the basics.' }).waitFor();

      await wizard.getByRole('button', { name: 'Back' }).click();
      await wizard.getByRole('radio', { name: /Nonfiction/ }).click();
      await page.keyboard.press('Enter');
      await wizard.getByRole('heading', { name: 'Let’s start with the basics.' }).waitFor();
      await page.keyboard.press('Enter');
      await wizard.getByRole('heading', { name: 'How would you like to start?' }).waitFor();
      await wizard.getByRole('button', { name: 'Create Book' }).click();
      await wizard.waitFor({ state: 'detached' });
      // the kind chosen before Enter is the book's
      assert.ok(existsSync(path.join(booksFolder(session.home), 'untitled-nonfiction-book', 'book.md')));
      await closePage(page);
    }),
  );

  test(
    'Enter in a field of the wizard goes on to the next step and keeps what was typed',
    withSession(CREATING, async (session) => {
      const page = await session.openPage();
      await page.locator('[data-listening="true"]').waitFor();
      await page.getByRole('button', { name: /New manuscript/ }).click();
      const wizard = page.locator('[data-wizard]');
      await wizard.getByRole('radio', { name: /Nonfiction/ }).click();
      await wizard.getByRole('button', { name: 'Next' }).click();
      await wizard.getByRole('heading', { name: 'Let’s start with the basics.' }).waitFor();
      const title = wizard.getByPlaceholder('e.g. The Long Silence');
      await title.fill('Tide Tables');
      await title.press('Enter');
      await wizard.getByRole('heading', { name: 'How would you like to start?' }).waitFor();
      // the title typed on the step before is kept
      await wizard.getByRole('button', { name: 'Back' }).click();
      assert.equal(await wizard.getByPlaceholder('e.g. The Long Silence').inputValue(), 'Tide Tables');
      await wizard.getByPlaceholder('e.g. The Long Silence').press('Enter');
      await wizard.getByRole('heading', { name: 'How would you like to start?' }).waitFor();
      await wizard.getByRole('button', { name: 'Create Book' }).click();
      await wizard.waitFor({ state: 'detached' });
      const controls = page.getByRole('complementary', { name: 'Project controls' });
      await controls.getByRole('button', { name: 'Open Tide Tables' }).waitFor();
      assert.ok(existsSync(path.join(booksFolder(session.home), 'tide-tables', 'book.md')));
      await closePage(page);
    }),
  );
});

describe('the library', () => {
  test(
    'the first screen uses the answers the entry page asked for, each asked once',
    withSession([...CREATING, 'get_editor_preferences'], async (session) => {
      await session.invoke('create_book_project', {
        request: { title: 'Harbour Lights', bookType: 'fiction', structure: 'blank', projectPath: '~/Documents/Vozododer/harbour-lights' },
      });
      const page = await session.openPage();
      await page.getByRole('complementary', { name: 'Project controls' }).getByText('Harbour Lights').first().waitFor();
      await page.locator('[data-listening="true"]').waitFor();
      // the entry page sent them before the page's code ran; the page took every answer
      assert.deepEqual(await page.evaluate(() => Object.keys(window.__vozododerStartup)), []);
      const asked = page.requests.filter((r) => r.url === '/__bridge/invoke').map((r) => JSON.parse(r.body).command);
      const count = (command) => asked.filter((c) => c === command).length;
      assert.deepEqual(
        ['list_library_projects', 'list_shelf_projects', 'get_editor_preferences'].map(count),
        [1, 1, 1],
      );
      assert.deepEqual(asked.slice(0, 3).sort(), ['get_editor_preferences', 'list_library_projects', 'list_shelf_projects']);
      await closePage(page);
    }),
  );

  test(
    "a book's actions menu, its code loaded after the first screen, opens the same from a first press or key",
    withSession(CREATING, async (session) => {
      await session.invoke('create_book_project', {
        request: { title: 'Harbour Lights', bookType: 'fiction', structure: 'blank', projectPath: '~/Documents/Vozododer/harbour-lights' },
      });
      const label = 'Book actions for Harbour Lights';
      // a page that never idles loads the menu only when it is opened; else it is in place first
      const neverIdle = { fn: () => (window.requestIdleCallback = () => 0), arg: undefined };
      for (const loaded of [false, true]) {
        for (const how of ['press', 'Enter', 'Space', 'ArrowDown']) {
          const when = `${how}, ${loaded ? 'after' : 'before'} the menu's code loaded`;
          const page = await session.openPage(loaded ? {} : { init: neverIdle });
          const controls = page.getByRole('complementary', { name: 'Project controls' });
          const trigger = controls.getByRole('button', { name: label });
          await trigger.waitFor();
          // the menu kit's own trigger carries an id
          const real = controls.locator(`button[aria-label="${label}"][id]`);
          if (loaded) await real.waitFor();
          else assert.equal(await real.count(), 0, when);
          if (how === 'press') await trigger.click();
          else {
            await trigger.focus();
            await page.keyboard.press(how);
          }
          const menu = page.getByRole('menu', { name: 'Book actions' });
          await menu.waitFor();
          const items = (await menu.getByRole('menuitem').allInnerTexts()).map((t) => t.trim());
          assert.deepEqual(items, ['Export book', 'Close book', 'Put on shelf', 'Wastebasket'], when);
          assert.equal(await trigger.getAttribute('aria-expanded'), 'true', when);
          // from the keyboard the first item takes the focus, else the menu; neither shows a ring
          // after a press (the kit moves the focus once the menu is drawn)
          await page.waitForFunction((role) => document.activeElement?.getAttribute('role') === role, how === 'press' ? 'menu' : 'menuitem');
          const focus = await page.evaluate(() => ({
            role: document.activeElement?.getAttribute('role'),
            text: document.activeElement?.textContent?.trim(),
            ring: document.activeElement?.matches(':focus-visible'),
          }));
          if (how === 'press') assert.deepEqual([focus.role, focus.ring], ['menu', false], when);
          else assert.deepEqual([focus.role, focus.text], ['menuitem', 'Export book'], when);
          await page.keyboard.press('Escape');
          await menu.waitFor({ state: 'detached' });
          assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), label, when);
          await closePage(page);
        }
      }
    }),
  );

  test(
    "the left pane's divider resizes it by dragging and from the keyboard, within its bounds, and the width stays when it is hidden",
    withSession(CREATING, async (session) => {
      await session.invoke('create_book_project', {
        request: { title: 'Harbour Lights', bookType: 'fiction', structure: 'blank', projectPath: '~/Documents/Vozododer/harbour-lights' },
      });
      const page = await session.openPage();
      const divider = page.getByRole('separator', { name: 'Resize left panel' });
      await divider.waitFor();
      const pane = page.locator('#left-pane');
      const width = async () => (await pane.boundingBox()).width;
      const share = async () => Number(await divider.getAttribute('aria-valuenow'));
      // 26 % of 1280 px; at least 220 px (17 %), at most 38 %
      assert.deepEqual(
        [await share(), await divider.getAttribute('aria-valuemin'), await divider.getAttribute('aria-valuemax')],
        [26, '17', '38'],
      );
      assert.ok(Math.abs((await width()) - 332.8) < 1, `${await width()}`);
      await divider.focus();
      // [key, shown share, width in px]
      const steps = [
        ['ArrowRight', 36, 460.8],
        ['ArrowRight', 38, 486.4],
        ['Home', 17, 220],
        ['ArrowLeft', 17, 220],
        ['End', 38, 486.4],
        ['ArrowLeft', 28, 358.4],
        ['ArrowUp', 28, 358.4],
      ];
      for (const [key, expected, px] of steps) {
        await page.keyboard.press(key);
        assert.equal(await share(), expected, key);
        assert.ok(Math.abs((await width()) - px) < 1, `${key}: ${await width()} px`);
      }
      // dragged 100 px to the left, then far to the right (held at 38 %)
      const box = await divider.boundingBox();
      const y = box.y + box.height / 2;
      await page.mouse.move(box.x + box.width / 2, y);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width / 2 - 100, y, { steps: 5 });
      await page.mouse.up();
      assert.ok(Math.abs((await width()) - (358.4 - 100)) < 2, `dragged: ${await width()} px`);
      await page.mouse.move(box.x - 100, y);
      await page.mouse.down();
      await page.mouse.move(box.x + 600, y, { steps: 5 });
      await page.mouse.up();
      assert.equal(await share(), 38);
      await page.keyboard.press('Home');
      const chosen = await width();
      // hidden and shown again: the same width
      const controls = page.getByRole('complementary', { name: 'Project controls' });
      await controls.getByRole('button', { name: 'Hide left panel' }).click();
      await pane.waitFor({ state: 'detached' });
      await page.getByRole('button', { name: 'Show left panel' }).click();
      await divider.waitFor();
      assert.equal(await width(), chosen);
      // the whole workspace as it first shows with no book chosen, the divider included
      await checkAccessibility(page, 'the workspace with no book chosen');
      await closePage(page);
    }),
  );

  test(
    "the chat panel's divider resizes it by dragging and from the keyboard, within its bounds, and the width stays when it is closed",
    withBook(
      'harbour-lights',
      {
        'book.md': '---\ntitle: Harbour Lights\n---\n\n# Harbour Lights\n',
        'manuscript/chapter-1.md': '---\ntitle: The Mill\nunit_type: chapter\norder: 1\n---\n\nThe rain kept falling.\n',
      },
      async (session) => {
        const page = await session.openPage();
        await openBook(page, 'Harbour Lights');
        await page.locator('[data-tree-row="manuscript/chapter-1.md"] [data-row-open]').click();
        await page.locator('[data-prose-editor="manuscript/chapter-1.md"] .prose-editor').waitFor();
        await page.locator('[data-right-panel-toggle]').click();
        const divider = page.getByRole('separator', { name: 'Resize chat panel' });
        await divider.waitFor();
        const pane = page.locator('#chat-pane');
        // the chat panel's share is of the main pane, which is the whole window once it opens
        const main = async () => (await page.locator('#main-pane').boundingBox()).width;
        const width = async () => (await pane.boundingBox()).width;
        const share = async () => Number(await divider.getAttribute('aria-valuenow'));
        const near = async (percent, when) => {
          const expected = ((await main()) * percent) / 100;
          assert.ok(Math.abs((await width()) - expected) < 2, `${when}: ${await width()} px, not ${expected}`);
        };
        assert.deepEqual(
          [await share(), await divider.getAttribute('aria-valuemin'), await divider.getAttribute('aria-valuemax')],
          [28, '18', '60'],
        );
        await near(28, 'at first');
        await divider.focus();
        // the divider sits on the panel's left edge: the left arrow widens the panel
        // [key, shown share]
        const steps = [
          ['ArrowLeft', 38],
          ['ArrowRight', 28],
          ['ArrowRight', 18],
          ['ArrowRight', 18],
          ['End', 60],
          ['ArrowLeft', 60],
          ['Home', 18],
          ['ArrowDown', 18],
        ];
        for (const [key, expected] of steps) {
          await page.keyboard.press(key);
          assert.equal(await share(), expected, key);
          await near(expected, key);
        }
        // dragged 200 px to the left: wider by as much
        const before = await width();
        const box = await divider.boundingBox();
        const y = box.y + box.height / 2;
        await page.mouse.move(box.x + box.width / 2, y);
        await page.mouse.down();
        await page.mouse.move(box.x + box.width / 2 - 200, y, { steps: 5 });
        await page.mouse.up();
        assert.ok(Math.abs((await width()) - (before + 200)) < 3, `dragged: ${await width()} px`);
        // far to the left: held at 60 %
        const moved = await divider.boundingBox();
        await page.mouse.move(moved.x + moved.width / 2, y);
        await page.mouse.down();
        await page.mouse.move(10, y, { steps: 5 });
        await page.mouse.up();
        assert.equal(await share(), 60);
        await divider.focus();
        await page.keyboard.press('Home');
        await page.keyboard.press('ArrowLeft');
        await page.keyboard.press('ArrowLeft');
        const chosen = await width();
        // closed and opened again: the same width
        await page.locator('[data-right-panel-toggle]').click();
        await pane.waitFor({ state: 'detached' });
        await page.locator('[data-right-panel-toggle]').click();
        await divider.waitFor();
        assert.equal(await share(), 38);
        assert.ok(Math.abs((await width()) - chosen) < 1);
        await checkAccessibility(page, 'the workspace with the chat panel open');
        await closePage(page);
      },
    ),
  );

  test(
    'Open Previous lists the recent books, removes one and opens another',
    withSession([...CREATING, 'validate_vozododer_book_project'], async (session) => {
      const page = await session.openPage();
      await createBookThroughWizard(page, session, { title: 'First Book' });
      await createBookThroughWizard(page, session, { title: 'Second Book' });
      await page.locator('[data-listening="true"]').waitFor();
      await session.emit('vozododer:open-previous');
      const dialog = page.getByRole('dialog', { name: 'Open Previous' });
      await dialog.getByText('Reopen a Vozododer book you have opened on this computer.').waitFor();
      const entries = dialog.locator('[data-recent-book]');
      await entries.nth(1).waitFor();
      const paths = await entries.evaluateAll((els) => els.map((e) => e.dataset.recentBook));
      assert.deepEqual(
        paths.map((p) => path.basename(p)),
        ['second-book', 'first-book'],
      );
      await checkAccessibility(page, 'Open Previous');
      await dialog.getByRole('button', { name: 'Remove Second Book from previous books' }).click();
      await entries.nth(1).waitFor({ state: 'detached' });
      const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('vozododer-recent-books')));
      assert.deepEqual(stored.map((b) => b.title), ['First Book']);
      await dialog.getByRole('button', { name: /^First Book/ }).click();
      await dialog.waitFor({ state: 'detached' });
      await page.getByRole('button', { name: 'Open First Book' }).waitFor();
      await closePage(page);
    }),
  );

  test(
    'a book moved to the wastebasket leaves the library and shows in the wastebasket view',
    withSession([...CREATING, 'trash_library_project', 'list_trashed_projects', 'empty_wastebasket'], async (session) => {
      const page = await session.openPage();
      await createBookThroughWizard(page, session, { title: 'Keep Me' });
      await createBookThroughWizard(page, session, { title: 'Throw Me' });
      const controls = page.getByRole('complementary', { name: 'Project controls' });
      await controls.getByRole('button', { name: 'Actions for Throw Me' }).click();
      await page.getByRole('menuitem', { name: 'Wastebasket' }).click();
      const confirm = page.getByRole('alertdialog', { name: 'Move Throw Me?' });
      await confirm.getByText('This will move the book folder into the Vozododer Wastebasket.', { exact: false }).waitFor();
      await checkAccessibility(page, 'the wastebasket confirmation');
      await confirm.getByRole('button', { name: 'Move to Wastebasket' }).click();
      await confirm.waitFor({ state: 'detached' });
      // the open book went away: the hello text, and only the other book is listed
      await page.locator('[data-hello]').getByRole('heading', { name: 'Hello Vozododer' }).waitFor();
      await controls.locator('[data-library-book]').filter({ hasText: 'Keep Me' }).waitFor();
      assert.equal(await controls.getByText('Throw Me').count(), 0);
      assert.ok(!existsSync(path.join(booksFolder(session.home), 'throw-me')));

      await controls.getByRole('button', { name: 'Settings' }).click();
      await controls.getByRole('button', { name: 'Wastebasket' }).click();
      const view = page.getByRole('region', { name: 'Wastebasket' });
      const item = view.locator('[data-trashed]');
      await item.getByText('Throw Me').waitFor();
      await item.getByText(/^book moved from .*throw-me$/).waitFor();
      await view.getByText('1 item').waitFor();
      await checkAccessibility(page, 'the wastebasket view');

      await view.getByRole('button', { name: 'Empty' }).click();
      const empty = page.getByRole('alertdialog', { name: 'Empty Wastebasket?' });
      await empty.getByText('This will permanently delete 1 project from the Vozododer Wastebasket. This cannot be undone.').waitFor();
      await empty.getByRole('button', { name: 'Empty Wastebasket' }).click();
      await view.getByText('The Wastebasket is empty.').waitFor();
      assert.equal(await view.getByRole('button', { name: 'Empty' }).isDisabled(), true);
      await closePage(page);
    }),
  );

  test(
    'after a reload the workspace reopens the last book and document',
    withSession([...CREATING, 'validate_vozododer_book_project'], async (session) => {
      const page = await session.openPage();
      await createBookThroughWizard(page, session, { title: 'Return Here', structure: 'Novel Starter' });
      await createBookThroughWizard(page, session, { title: 'Elsewhere' });
      const controls = page.getByRole('complementary', { name: 'Project controls' });
      await controls.locator('[data-library-book]').filter({ hasText: 'Return Here' }).click();
      await controls.getByRole('button', { name: 'Open Return Here' }).waitFor();
      const folder = path.join(booksFolder(session.home), 'return-here');
      const tree = await session.invoke('list_tree_entries', { projectPath: folder, section: 'Manuscript' });
      const chapter = tree.filter((e) => e.isDocument).at(-1);
      await controls.locator(`[data-tree-row="${chapter.relativePath}"] [data-row-open]`).click();
      await page.locator('[data-document-path]').filter({ hasText: chapter.relativePath }).waitFor();

      await page.reload();
      await controls.getByRole('button', { name: 'Open Return Here' }).waitFor();
      await page.locator('[data-document-path]').filter({ hasText: chapter.relativePath }).waitFor();
      await controls.locator('[aria-current="page"]').filter({ hasText: chapter.title }).waitFor();
      await closePage(page);
    }),
  );

  test(
    'a stored place in a book that left the library opens nothing and shows no error',
    withSession(LIBRARY, async (session) => {
      const page = await session.openPage();
      await page.evaluate(() =>
        localStorage.setItem(
          'vozododer-last-workspace-location',
          JSON.stringify({ bookPath: '/nowhere/gone', documentPath: 'manuscript/a.md' }),
        ),
      );
      await page.reload();
      await page.getByRole('region', { name: 'Welcome to Vozododer' }).waitFor();
      assert.equal(await page.locator('#status').count(), 0);
      await closePage(page);
    }),
  );
});

describe('theme and appearance', () => {
  test(
    'the theme button cycles light, dark and system, and the choice is remembered',
    withSession(CREATING, async (session) => {
      const page = await session.openPage();
      await page.emulateMedia({ colorScheme: 'dark' });
      await createBookThroughWizard(page, session, { title: 'Colours' });
      const button = page.locator('[data-theme-button]');
      const html = page.locator('html');
      // nothing stored: system, and the system is dark
      assert.equal(await button.getAttribute('aria-label'), 'Theme: System mode');
      assert.equal(await html.getAttribute('data-theme'), 'system');
      assert.match((await html.getAttribute('class')) ?? '', /\bdark\b/);
      const steps = [
        ['Theme: Light mode', 'light', false],
        ['Theme: Dark mode', 'dark', true],
        ['Theme: System mode', 'system', true],
        ['Theme: Light mode', 'light', false],
      ];
      for (const [label, mode, dark] of steps) {
        await button.click();
        assert.equal(await button.getAttribute('aria-label'), label);
        assert.equal(await html.getAttribute('data-theme'), mode);
        assert.equal(/\bdark\b/.test((await html.getAttribute('class')) ?? ''), dark);
      }
      await page.reload();
      await button.waitFor();
      assert.equal(await button.getAttribute('aria-label'), 'Theme: Light mode');
      assert.equal(await page.evaluate(() => localStorage.getItem('vozododer-theme-mode')), 'light');
      // a stored value that is not a mode reads as system
      await page.evaluate(() => localStorage.setItem('vozododer-theme-mode', 'sepia'));
      await page.reload();
      await button.waitFor();
      assert.equal(await button.getAttribute('aria-label'), 'Theme: System mode');
      await closePage(page);
    }),
  );

  test(
    'the Appearance view shows and saves the document font, clamping the size',
    withSession(
      CREATING,
      async (session) => {
        const page = await session.openPage();
        await createBookThroughWizard(page, session, { title: 'Fonts' });
        const controls = page.getByRole('complementary', { name: 'Project controls' });
        await controls.getByRole('button', { name: 'Settings' }).click();
        await controls.getByRole('button', { name: 'Appearance' }).click();
        const view = page.getByRole('region', { name: 'Appearance' });
        const size = view.getByRole('spinbutton', { name: 'Document font size in pixels' });
        // the stored values, normalised: 40 px reads as 28
        assert.equal(await size.inputValue(), '28');
        await view.getByRole('combobox', { name: 'Document font' }).filter({ hasText: 'Garamond' }).waitFor();
        await view.getByRole('combobox', { name: 'Document font weight' }).filter({ hasText: 'Semibold' }).waitFor();
        await checkAccessibility(page, 'the Appearance view');

        const prefsFile = path.join(session.home, '.config', 'com.tovrel.vozododer', 'editor-preferences.json');
        const stored = () => JSON.parse(readFileSync(prefsFile, 'utf8'));
        for (const [typed, shown] of [
          ['5', '12'],
          ['40', '28'],
          ['19.6', '20'],
        ]) {
          await size.fill(typed);
          await size.press('Tab');
          assert.equal(await size.inputValue(), shown);
          await eventually(() => assert.equal(String(stored().documentFontSizePx), shown));
        }
        const sample = view.locator('[data-font-sample]');
        assert.equal(await sample.evaluate((el) => el.style.fontSize), '20px');

        await view.getByRole('combobox', { name: 'Document font', exact: true }).click();
        await page.getByRole('option', { name: 'Palatino' }).click();
        await sample.evaluate((el) => el.style.fontFamily).then((family) => assert.match(family, /^Palatino/));
        await eventually(() => assert.equal(stored().documentFontFamily, 'Palatino'));
        const rootFamily = await page.evaluate(() =>
          document.documentElement.style.getPropertyValue('--vozododer-document-font-family'),
        );
        assert.match(rootFamily, /^Palatino, "Palatino Linotype"/);

        await view.getByRole('checkbox', { name: /Show Peek Prompt button/ }).uncheck();
        await eventually(() => assert.equal(stored().showAdvisorPeekPromptButton, false));
        // fields this view does not own are sent back as they were
        assert.equal(stored().spellcheckEnabled, false);
        await closePage(page);
      },
      {
        prepare(home) {
          writeFileSync(
            path.join(home, '.config', 'com.tovrel.vozododer', 'editor-preferences.json'),
            JSON.stringify({ documentFontFamily: 'Garamond', documentFontSizePx: 40, documentFontWeight: 600, spellcheckEnabled: false }),
          );
        },
      },
    ),
  );
});


describe('updates', () => {
  test(
    'offline, the account view says so calmly; an update server that answers with a failure is an error',
    withSession(CREATING, async (session) => {
      await session.invoke('create_book_project', {
        request: { title: 'Tide Tables', bookType: 'fiction', structure: 'novel', projectPath: path.join(booksFolder(session.home), 'tide-tables') },
      });
      const page = await session.openPage();
      await page.locator('[data-listening="true"]').waitFor();
      // the shell's updater answers as it does when the name of its server does not resolve
      await page.evaluate(() => {
        const bridge = window.__VOZODODER__;
        const shell = bridge.shell;
        window.__updateFailure = 'The update server could not be reached (Could not resolve host: downloads.vozododer.example).';
        bridge.shell = (operation, args) =>
          operation === 'updater.check' ? Promise.reject(new Error(window.__updateFailure)) : shell(operation, args);
      });
      await page.getByRole('button', { name: 'Settings', exact: true }).click();
      await page.getByRole('navigation', { name: 'Settings' }).getByRole('button', { name: 'Account' }).click();
      const status = page.locator('[data-update-status]');
      await status.filter({ hasText: 'Offline.' }).waitFor();
      assert.equal(await status.innerText(), 'Offline. Vozododer checks for updates again once it can reach the internet.');
      assert.doesNotMatch((await status.getAttribute('class')) ?? '', /text-danger/);

      await page.evaluate(() => {
        window.__updateFailure = 'The server answered with HTTP status 503 for https://downloads.vozododer.example/latest.json';
      });
      await page.getByRole('button', { name: 'Check for update' }).click();
      await status.filter({ hasText: /^Update check failed: The server answered with HTTP status 503/ }).waitFor();
      assert.match((await status.getAttribute('class')) ?? '', /text-danger/);
      await closePage(page);
    }),
  );
});
