// Shared by the browser tests of the Editorial Board chat: a small book, a signed-in page,
// a session with a stand-in of the managed gateway, and the panel's common steps.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { startSession } from './harness.mjs';
import { startStandInGateway } from './stand_in_gateway.mjs';

export const ACCESS_TOKEN = 'test-access-token-9f3c';
export const SESSION_KEY = 'vozododer-auth-session';

export const chapter = (title, order, body) =>
  `---\ntitle: ${title}\nunit_type: chapter\norder: ${order}\ninclude_in_manuscript: true\n---\n\n${body}`;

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

export function writeBook(home, slug, files) {
  const folder = path.join(home, 'Documents', 'Vozododer', slug);
  for (const [relative, text] of Object.entries(files)) {
    const file = path.join(folder, relative);
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, text);
  }
  return folder;
}

/** A stored sign-in session, as the sign-in client keeps it in local storage. */
export function signedIn(token) {
  return {
    fn: ([key, value]) => localStorage.setItem(key, value),
    arg: [SESSION_KEY, JSON.stringify({ access_token: token, refresh_token: 'r', token_type: 'bearer', expires_at: 4102444800, user: { id: 'u1', email: 'author@example.com' } })],
  };
}

/** A session with the book, a stand-in gateway and the page's public settings pointing at it. */
export function withChat(body, { files = BOOK } = {}) {
  return async () => {
    const gateway = await startStandInGateway();
    let folder = '';
    const session = await startSession({
      prepare(home) {
        folder = writeBook(home, 'harbour-lights', files);
      },
      settings: { aiGatewayUrl: gateway.url, authUrl: gateway.url, authPublishableKey: 'publishable-key' },
    });
    try {
      await body({ session, gateway, folder });
    } finally {
      await session.close();
      await gateway.close();
    }
  };
}

export async function openBook(page, title = 'Harbour Lights') {
  const controls = page.getByRole('complementary', { name: 'Project controls' });
  await controls.locator('[data-library-book]').filter({ hasText: title }).click();
  await page.locator('[data-tree-section="Manuscript"]').waitFor();
}

export async function openChapter(page, relativePath) {
  await page.locator(`[data-tree-row="${relativePath}"] [data-row-open]`).click();
  await page.locator(`[data-prose-editor="${relativePath}"] .prose-editor`).waitFor();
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

