// Shared by the browser tests of the Editorial Board chat: a small book, a signed-in page,
// a session with a stand-in of the managed gateway, and the panel's common steps.
import assert from 'node:assert/strict';
import { startSession } from './harness.mjs';
import { chapter, writeBook } from './shared.mjs';
import { startStandInGateway } from './stand_in_gateway.mjs';
import { startStandInSignIn } from './stand_in_sign_in.mjs';
import { sessionInit, signedInSession } from './signed_in.mjs';

export const BOOK = {
  'book.md': '---\ntype: book\ntitle: Harbour Lights\ngenre: Mystery\naudience_age_group: adult\n---\n\n# Harbour Lights\n',
  'manuscript/act-1.md': '---\ntitle: Act One\nunit_type: act\norder: 1\n---\n',
  'manuscript/act-1/chapter-1.md': chapter(
    'The Mill',
    1,
    '# The Mill\n\nThe rain kept falling on the old mill.\n\nMara waited by the river, counting boats until the ferry came.\n',
  ),
  'manuscript/act-1/chapter-2.md': chapter('The Ferry', 2, 'The ferry crossed at dawn. A lanternfish glowed under the hull.\n'),
  'codex/characters/mara.md':
    '---\ntype: character\nname: "Mara"\ntitle: "Mara"\nage: "12"\n---\n\n# Character Dossier - Mara\n\n## Identity & Admin\n- Name: Mara\n',
};

/**
 * A session with the book, a stand-in of the managed gateway and (unless `signIn` is false)
 * of the sign-in service, the page's public settings pointing at them. The body gets `signIn`,
 * the page start-up that puts the signed-in session where the page keeps it, and its
 * `accessToken`.
 */
export function withChat(body, { files = BOOK, signIn = true } = {}) {
  return async () => {
    const gateway = await startStandInGateway();
    const auth = signIn ? await startStandInSignIn() : null;
    let folder = '';
    const settings = { aiGatewayUrl: gateway.url };
    if (auth) Object.assign(settings, { authUrl: auth.url, authPublishableKey: auth.publishableKey });
    const session = await startSession({
      prepare(home) {
        folder = writeBook(home, 'harbour-lights', files);
      },
      settings,
    });
    try {
      const stored = auth ? await signedInSession(auth) : null;
      const init = stored ? sessionInit(stored) : [];
      await body({ session, gateway, folder, signIn: init, accessToken: stored?.access_token ?? '' });
    } finally {
      await session.close();
      await gateway.close();
      await auth?.close();
    }
  };
}

/** Reloads the page, which brings back the open book and document. */
export async function reopen(page, relativePath) {
  await page.reload();
  await page.locator(`[data-prose-editor="${relativePath}"] .prose-editor`).waitFor();
}

/** Opens the right panel and picks a board member when the picker is offered. */
export async function openChat(page, persona = 'developmental-editor') {
  await page.locator('[data-right-panel-toggle]').click();
  await page.locator('[data-chat-panel]').waitFor();
  const option = page.locator(`[data-persona-option="${persona}"]`);
  await option.waitFor();
  await option.click();
  await page.locator(`[data-active-persona="${persona}"]`).waitFor();
}

export async function send(page, text) {
  await page.locator('[data-chat-input]').fill(text);
  await page.locator('[data-chat-send]').click();
}

export const noteText = (page) => page.locator('[data-chat-note]').textContent();
export const waitForNote = (page, pattern) =>
  page.waitForFunction((source) => new RegExp(source).test(document.querySelector('[data-chat-note]')?.textContent ?? ''), pattern.source);

/** A promise and the function that settles it: a scripted answer waits for it. */
export function held() {
  let release;
  const promise = new Promise((resolve) => (release = resolve));
  return [promise, release];
}


/** A reply that holds a code block with one line longer than any panel, and a table. */
export const CODE_AND_TABLE =
  'Try this:\n\n```\nconst first = 1;\n' +
  `const second = "${'a very long line of code that goes on '.repeat(8).trim()}";\n` +
  'const third = 3;\n```\n\n| Column A | Column B |\n| --- | --- |\n| one | two |\n';

/**
 * How the Markdown under `css` (the one reply that holds CODE_AND_TABLE) is laid out: the code
 * block's line boxes (one block draws as one), whether the block scrolls its long line inside
 * itself, how far the conversation around it (its nearest scrolling ancestor) and the page
 * scroll sideways, and the room between the table's two header texts.
 */
export function markdownLayout(page, css) {
  return page.evaluate((selector) => {
    const root = document.querySelector(selector);
    const pre = root.querySelector('pre');
    const code = pre.querySelector('code');
    let around = root.parentElement;
    while (around && !['auto', 'scroll'].includes(getComputedStyle(around).overflowX)) around = around.parentElement;
    around ??= document.scrollingElement;
    const text = (cell) => {
      const range = document.createRange();
      range.selectNodeContents(cell);
      return range.getBoundingClientRect();
    };
    const [a, b] = [...root.querySelectorAll('th')].map(text);
    const whole = document.scrollingElement;
    return {
      codeBoxes: code.getClientRects().length,
      codeScrollsInside: pre.scrollWidth > pre.clientWidth && pre.getBoundingClientRect().right <= around.getBoundingClientRect().right + 0.5,
      sideways: around.scrollWidth - around.clientWidth,
      pageSideways: whole.scrollWidth - whole.clientWidth,
      cellGap: Math.round(b.left - a.right),
    };
  }, css);
}

/** Checks what markdownLayout found: one code block that scrolls inside itself, padded cells. */
export function assertMarkdownLaidOut(layout, where) {
  assert.deepEqual(
    { ...layout, cellGap: layout.cellGap >= 8 },
    { codeBoxes: 1, codeScrollsInside: true, sideways: 0, pageSideways: 0, cellGap: true },
    `${where}: ${JSON.stringify(layout)}`,
  );
}
