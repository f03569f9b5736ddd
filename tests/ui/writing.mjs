// Shared steps of the browser tests of the writing workspace: a small book laid out in the
// session's HOME, opening it and its rows, and selecting text in the prose editor. Only the page
// calls that every engine's page object offers are used.
import { startSession } from './harness.mjs';
import { writeBook } from './shared.mjs';

/** A test body run with a fresh session whose HOME holds the book `files`. */
export function withBook(files, body, options = {}) {
  return async (t) => {
    let folder = '';
    const session = await startSession({
      ...options,
      prepare(home) {
        folder = writeBook(home, 'harbour-lights', files);
        options.prepare?.(home);
      },
    });
    try {
      await body(session, folder, t);
    } finally {
      await session.close();
    }
  };
}

/** Goes through the open new-book wizard: the title, the structure (a part of its name), the AI choice, Create. */
export async function completeNewBookWizard(page, { title = '', structure = null, ai = null } = {}) {
  const wizard = page.locator('[data-wizard]');
  await wizard.waitFor();
  await wizard.getByRole('button', { name: 'Next' }).click();
  if (title) await wizard.getByPlaceholder('e.g. The Long Silence').fill(title);
  await wizard.getByRole('button', { name: 'Next' }).click();
  if (structure) await wizard.getByRole('radio', { name: new RegExp(structure) }).click();
  if (ai) await wizard.getByRole('radio', { name: ai }).click();
  await wizard.getByRole('button', { name: 'Create Book' }).click();
  await wizard.waitFor({ state: 'detached' });
}

/** Opens the library's book of that title and waits for its manuscript tree; answers the controls. */
export async function openBook(page, title = 'Harbour Lights') {
  const controls = page.getByRole('complementary', { name: 'Project controls' });
  await controls.locator('[data-library-book]').filter({ hasText: title }).click();
  await controls.getByRole('button', { name: `Open ${title}` }).waitFor();
  await page.locator('[data-tree-section="Manuscript"]').waitFor();
  return controls;
}

export const rowButton = (page, relativePath) => page.locator(`[data-tree-row="${relativePath}"] [data-row-open]`);

/** Opens a manuscript row and waits for its editor. */
export async function openRow(page, relativePath) {
  await rowButton(page, relativePath).click();
  await page.locator(`[data-prose-editor="${relativePath}"] .prose-editor`).waitFor();
}

/**
 * Puts the page's selection on the `occurrence`-th appearance of `text` in the prose editor
 * (within one text node), or, with `collapse`, the cursor just before it.
 */
function placeSelection(page, text, { occurrence = 0, collapse = false } = {}) {
  return page.evaluate(
    ({ text, occurrence, collapse }) => {
      const root = document.querySelector('.prose-editor');
      root.focus({ preventScroll: true });
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      let seen = 0;
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        for (let i = node.data.indexOf(text); i >= 0; i = node.data.indexOf(text, i + text.length)) {
          if (seen++ !== occurrence) continue;
          const range = document.createRange();
          range.setStart(node, i);
          range.setEnd(node, collapse ? i : i + text.length);
          window.getSelection().removeAllRanges();
          window.getSelection().addRange(range);
          return;
        }
      }
      throw new Error(`"${text}" is not in the editor`);
    },
    { text, occurrence, collapse },
  );
}

/** Puts the cursor just after the first occurrence of `anchor` in the editor's text. */
export async function cursorAfter(page, anchor) {
  await page.evaluate(async (text) => {
    const root = document.querySelector('.prose-editor');
    root.focus({ preventScroll: true });
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const i = node.data.indexOf(text);
      if (i < 0) continue;
      const selection = window.getSelection();
      if (selection.isCollapsed && selection.anchorNode === node && selection.anchorOffset === i + text.length) return;
      // the editor reads the selection when the browser reports it, before this listener
      // (added after the editor's own) hears of it
      const reported = new Promise((resolve) => document.addEventListener('selectionchange', resolve, { once: true }));
      const range = document.createRange();
      range.setStart(node, i + text.length);
      range.collapse(true);
      selection.removeAllRanges();
      selection.addRange(range);
      await reported;
      return;
    }
    throw new Error(`"${text}" is not in the editor`);
  }, anchor);
}

/** Selects `text` in the prose editor and waits until the editor has taken the selection over. */
export async function selectText(page, text, occurrence = 0) {
  await placeSelection(page, text, { occurrence });
  // the editor marks the passage it works on once it has read the selection
  await page.waitForFunction((t) => [...document.querySelectorAll('.prose-ai-source')].map((e) => e.textContent).join('') === t, text);
}

/** Puts the cursor just before the first appearance of `text` in the prose editor. */
export async function cursorBefore(page, text) {
  // the editor drops the passage mark once it has read the collapsed selection; a popover that
  // has just closed may give the editor its focus back (and its own selection) meanwhile, so the
  // cursor is placed again until it holds
  for (let attempt = 1; ; attempt++) {
    await placeSelection(page, text, { collapse: true });
    try {
      await page.waitForFunction(() => !document.querySelector('.prose-ai-source'), undefined, { timeout: 2000 });
      return;
    } catch (error) {
      if (attempt >= 5) throw error;
    }
  }
}

/** A right-click in the middle of the page's selection, as the author makes it over selected words. */
export function rightClickSelection(page) {
  return page.evaluate(() => {
    const box = window.getSelection().getRangeAt(0).getBoundingClientRect();
    const at = { clientX: box.left + box.width / 2, clientY: box.top + box.height / 2 };
    document.elementFromPoint(at.clientX, at.clientY).dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, ...at }));
  });
}

/** The centre of the first element `css` selects, in the page's coordinates. */
export function centreOf(page, css) {
  return page.evaluate((selector) => {
    const box = document.querySelector(selector).getBoundingClientRect();
    return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
  }, css);
}

/** The centre of the first appearance of `text` in the prose editor (within one text node). */
export function textCentre(page, text) {
  return page.evaluate((t) => {
    const walker = document.createTreeWalker(document.querySelector('.prose-editor'), NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const i = node.data.indexOf(t);
      if (i < 0) continue;
      const range = document.createRange();
      range.setStart(node, i);
      range.setEnd(node, i + t.length);
      const box = range.getBoundingClientRect();
      return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
    }
    throw new Error(`"${t}" is not in the editor`);
  }, text);
}
