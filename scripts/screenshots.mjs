#!/usr/bin/env node
// Takes screenshots of the interface's views at 1280 × 820, in the light and the dark theme,
// into docs/screenshots/. It drives the real interface against the real back end through the
// test host, with a HOME of its own; build first (scripts/test.sh or cmake --build build).
//
//   node scripts/screenshots.mjs [OUT_DIR]
//
// Views whose back-end commands are not in the command table yet are left out and named.
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { startSession } from '../tests/ui/harness.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const outDir = path.resolve(process.argv[2] ?? path.join(root, 'docs/screenshots'));
mkdirSync(outDir, { recursive: true });

const session = await startSession();
const written = [];
const skipped = [];

async function hasCommands(...names) {
  for (const name of names) {
    try {
      await session.invoke(name, {});
    } catch (error) {
      if (/^Command \S+ not found$/.test(error.message)) return false;
    }
  }
  return true;
}

function imagesLoaded(page) {
  return page.waitForFunction(() => [...document.images].every((img) => img.complete));
}

async function shoot(page, name) {
  for (const mode of ['light', 'dark']) {
    await page.evaluate((m) => {
      localStorage.setItem('vozododer-theme-mode', m);
      document.documentElement.classList.toggle('dark', m === 'dark');
      document.documentElement.dataset.theme = m;
    }, mode);
    await imagesLoaded(page);
    await page.waitForTimeout(150);
    const file = path.join(outDir, `${name}-${mode}.png`);
    await page.screenshot({ path: file });
    written.push(path.relative(root, file));
  }
}

const page = await session.openPage();
const controls = page.getByRole('complementary', { name: 'Project controls' });
try {
  await page.getByRole('region', { name: 'Welcome to Vozododer' }).waitFor();
  await imagesLoaded(page);
  await shoot(page, 'welcome');

  await page.getByRole('button', { name: /New manuscript/ }).click();
  const wizard = page.locator('[data-wizard]');
  await wizard.waitFor();
  await shoot(page, 'wizard-1-type');
  await wizard.getByRole('button', { name: 'Next' }).click();
  await wizard.getByPlaceholder('e.g. The Long Silence').fill('The Long Silence');
  await wizard.getByPlaceholder('Your author name').fill('Ada Marlowe');
  await shoot(page, 'wizard-2-details');
  await wizard.getByRole('button', { name: 'Next' }).click();
  await wizard.getByRole('radio', { name: /Novel Starter/ }).click();
  await shoot(page, 'wizard-3-finish');

  if (!(await hasCommands('list_library_projects', 'list_shelf_projects', 'create_book_project', 'inspect_project'))) {
    skipped.push('library, book, settings, shelf, wastebasket and dialogs (library commands missing)');
  } else {
    await wizard.getByRole('button', { name: 'Create Book' }).click();
    await wizard.waitFor({ state: 'detached' });
    await controls.getByRole('button', { name: 'Open The Long Silence' }).waitFor();
    // a second book, so the library lists more than the open one
    await page.evaluate(() =>
      window.__VOZODODER__.invoke('create_book_project', {
        request: { title: 'Harbour Lights', bookType: 'fiction', structure: 'blank', projectPath: '~/Documents/Vozododer/harbour-lights' },
      }),
    );
    await page.reload();
    await controls.getByRole('button', { name: 'Open The Long Silence' }).waitFor();
    await imagesLoaded(page);
    await shoot(page, 'library-book-overview');

    const tree = controls.getByRole('list', { name: 'Sections' });
    const chapter = tree.getByRole('button').filter({ hasText: /Chapter/ }).first();
    if (await chapter.count()) {
      await chapter.click();
      await page.locator('[data-document-body]').waitFor();
      await shoot(page, 'library-chapter');
    }

    await controls.getByRole('button', { name: 'Actions for The Long Silence' }).click();
    await page.getByRole('menu').waitFor();
    await shoot(page, 'book-actions-menu');
    await page.keyboard.press('Escape');

    await session.emit('vozododer:open-previous');
    await page.getByRole('dialog', { name: 'Open Previous' }).waitFor();
    await shoot(page, 'open-previous');
    await page.keyboard.press('Escape');

    await session.emit('vozododer:export-book-archive');
    await page.getByRole('dialog', { name: 'Export book' }).waitFor();
    await page.getByRole('checkbox', { name: /Encrypt export/ }).check();
    await shoot(page, 'export-dialog');
    await page.keyboard.press('Escape');

    await controls.getByRole('button', { name: 'Settings' }).click();
    await controls.getByRole('button', { name: 'Appearance' }).click();
    await page.getByRole('region', { name: 'Appearance' }).waitFor();
    await shoot(page, 'appearance');

    await controls.getByRole('button', { name: 'Account' }).click();
    await page.locator('[data-application-block]').waitFor();
    await shoot(page, 'account-application');

    await controls.getByRole('button', { name: 'Shelf' }).click();
    await page.getByRole('region', { name: 'Shelf' }).waitFor();
    await shoot(page, 'shelf-empty');

    if (await hasCommands('trash_library_project', 'list_trashed_projects')) {
      await controls.getByRole('button', { name: 'Back' }).click();
      await controls.getByRole('button', { name: 'Book actions for Harbour Lights' }).click();
      await page.getByRole('menuitem', { name: 'Wastebasket' }).click();
      await page.getByRole('alertdialog').waitFor();
      await shoot(page, 'wastebasket-confirm');
      await page.getByRole('button', { name: 'Move to Wastebasket' }).click();
      await page.getByRole('alertdialog').waitFor({ state: 'detached' });
      await controls.getByRole('button', { name: 'Settings' }).click();
      await controls.getByRole('button', { name: 'Wastebasket' }).click();
      await page.locator('[data-trashed]').first().waitFor();
      await shoot(page, 'wastebasket');
    } else {
      skipped.push('wastebasket (trash commands missing)');
    }

  }
} finally {
  await page.close();
  await session.close();
}

console.log(`wrote ${written.length} screenshots:\n${written.map((f) => `  ${f}`).join('\n')}`);
if (skipped.length) console.log(`left out: ${skipped.join('; ')}`);
