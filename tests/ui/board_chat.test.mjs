// The Editorial Board chat against the real back end, which runs the advisor's tool loop with a
// scripted model behind a stand-in of the managed gateway: a turn about a chapter with its
// progress, reply, evidence and a quote pin that selects the passage; the Flex to Fast retry;
// applying a canon proposal; saving a reply as a chapter note; hostile replies; signed out;
// the thread, the persona switch and clearing. Each test has a HOME and a small book of its own.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { checkAccessibility, closePage, startSession } from './harness.mjs';
import { TEXT_PATH, scriptResponses, startStandInGateway } from './stand_in_gateway.mjs';

const ACCESS_TOKEN = 'test-access-token-9f3c';
const SESSION_KEY = 'vozododer-auth-session';

const chapter = (title, order, body) =>
  `---\ntitle: ${title}\nunit_type: chapter\norder: ${order}\ninclude_in_manuscript: true\n---\n\n${body}`;

const BOOK = {
  'book.md': '---\ntype: book\ntitle: Harbour Lights\ngenre: Mystery\naudience_age_group: adult\n---\n\n# Harbour Lights\n',
  'manuscript/act-1.md': '---\ntitle: Act One\nunit_type: act\norder: 1\n---\n',
  'manuscript/act-1/chapter-1.md': chapter(
    'The Mill',
    1,
    '# The Mill\n\nThe rain kept falling on the old mill.\n\nMara waited by the river, counting boats until the ferry came.\n',
  ),
  'manuscript/act-1/chapter-2.md': chapter('The Ferry', 2, 'The ferry crossed at dawn. A lanternfish glowed under the hull.\n'),
};

function writeBook(home, slug, files) {
  const folder = path.join(home, 'Documents', 'Vozododer', slug);
  for (const [relative, text] of Object.entries(files)) {
    const file = path.join(folder, relative);
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, text);
  }
  return folder;
}

/** A stored sign-in session, as the sign-in client keeps it in local storage. */
function signedIn(token) {
  return {
    fn: ([key, value]) => localStorage.setItem(key, value),
    arg: [SESSION_KEY, JSON.stringify({ access_token: token, refresh_token: 'r', token_type: 'bearer', expires_at: 4102444800, user: { id: 'u1', email: 'author@example.com' } })],
  };
}

/** A session with the book, a stand-in gateway and the page's public settings pointing at it. */
function withChat(body, { files = BOOK } = {}) {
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

async function openBook(page, title = 'Harbour Lights') {
  const controls = page.getByRole('complementary', { name: 'Project controls' });
  await controls.locator('[data-library-book]').filter({ hasText: title }).click();
  await page.locator('[data-tree-section="Manuscript"]').waitFor();
}

async function openChapter(page, relativePath) {
  await page.locator(`[data-tree-row="${relativePath}"] [data-row-open]`).click();
  await page.locator(`[data-prose-editor="${relativePath}"] .prose-editor`).waitFor();
}

/** Reloads the page, which brings back the open book and document. */
async function reopen(page, relativePath) {
  await page.reload();
  await page.locator(`[data-prose-editor="${relativePath}"] .prose-editor`).waitFor();
}

/** Opens the right panel and picks a board member when the picker is offered. */
async function openChat(page, persona = 'developmental-editor') {
  await page.locator('[data-right-panel-toggle]').click();
  await page.locator('[data-chat-panel]').waitFor();
  const option = page.locator(`[data-persona-option="${persona}"]`);
  await option.waitFor();
  await option.click();
  await page.locator(`[data-active-persona="${persona}"]`).waitFor();
}

async function send(page, text) {
  await page.locator('[data-chat-input]').fill(text);
  await page.locator('[data-chat-send]').click();
}

const noteText = (page) => page.locator('[data-chat-note]').textContent();
const waitForNote = (page, pattern) =>
  page.waitForFunction((source) => new RegExp(source).test(document.querySelector('[data-chat-note]')?.textContent ?? ''), pattern.source);

const bodies = (script) => script.requests().map((r) => r.input.body);

let release;
const held = () => new Promise((resolve) => (release = resolve));

describe('a turn about a chapter', () => {
  test(
    'shows progress while the advisor reads, then the reply with its evidence, and a quote pin selects the passage',
    withChat(async ({ session, gateway }) => {
      const hold = held();
      const script = scriptResponses(gateway, [
        { commentary: 'Reading the chapter first.', calls: [{ name: 'get_manuscript_context', arguments: { ref: 'current' } }], hold },
        {
          text: 'The opening image works.\n\n> Mara waited by the river\n\nKeep the rain [[locate:rain kept falling]] and cut nothing else.',
        },
      ]);
      const page = await session.openPage({ init: signedIn(ACCESS_TOKEN) });
      await openBook(page);
      await openChapter(page, 'manuscript/act-1/chapter-1.md');
      await openChat(page);
      await page.locator('[data-chat-greeting]').waitFor();
      await checkAccessibility(page, 'the chat panel with its greeting', '[data-chat-panel]');

      await send(page, 'Does the opening of this chapter hold?');
      await page.locator('[data-chat-progress]').waitFor();
      await page.locator('[data-progress-row]').first().waitFor();
      await checkAccessibility(page, 'the chat panel while the advisor reads', '[data-chat-panel]');
      release();

      const reply = page.locator('[data-chat-message="assistant"]');
      await reply.waitFor();
      assert.match(await reply.textContent(), /The opening image works\./);
      // the rows of the tools the back end ran went by while the turn was in flight
      await page.locator('[data-chat-progress]').waitFor({ state: 'detached' });

      // what the gateway saw: the managed envelope on the Flex tier, the persona's system message
      // first, the access token only in the header, and the tool loop continued by response id
      const [first, second] = script.requests();
      assert.equal(first.feature, 'ai_chat');
      assert.equal(first.executionTier, 'flex');
      assert.match(first.input.body.instructions, /Developmental Editor/);
      assert.equal(second.input.body.previous_response_id, 'resp_1');
      assert.equal(second.input.body.input[0].type, 'function_call_output');
      const calls = gateway.requestsTo('POST', TEXT_PATH);
      assert.ok(calls.every((c) => c.headers.authorization === `Bearer ${ACCESS_TOKEN}`));
      assert.ok(calls.every((c) => !c.text.includes(ACCESS_TOKEN)), 'the token travels only in the header');

      // evidence: one tool call that read the current chapter, and the context the turn had
      assert.match(await page.locator('[data-evidence-summary]').textContent(), /^1 tool call · (1: )?The Mill$/);
      await page.locator('[data-evidence-toggle]').click();
      await page.locator('[data-evidence-call]').waitFor();
      assert.match(await page.locator('[data-evidence]').textContent(), /get_manuscript_context\(\{ ref: "current" \}\)/);
      assert.match(await page.locator('[data-evidence]').textContent(), /Manuscript context/);

      // the explicit pin and the one inferred for the quoted line that is in the chapter
      const pins = page.locator('.ai-chat-locate-button');
      assert.equal(await pins.count(), 2);
      assert.deepEqual(
        [await pins.nth(0).getAttribute('data-ai-chat-locate'), await pins.nth(0).getAttribute('data-ai-chat-locate-source')],
        ['Mara waited by the river', 'inferred'],
      );
      await checkAccessibility(page, 'a reply with evidence and pins', '[data-chat-panel]');
      await pins.nth(1).click();
      await page.waitForFunction(() => window.getSelection()?.toString() === 'rain kept falling');
      assert.equal(await page.locator('[data-chat-note]').count(), 0);

      // the debug text names no secret
      await page.locator('[data-chat-debug]').click();
      const debug = await page.locator('[data-debug-text]').textContent();
      assert.match(debug, /Authorization: Bearer \[redacted\]/);
      assert.ok(!debug.includes(ACCESS_TOKEN));
      await checkAccessibility(page, 'the debug dialog');
      await page.keyboard.press('Escape');
      await page.locator('[data-chat-debug-dialog]').waitFor({ state: 'detached' });

      // the thread is kept: after a reload the same conversation comes back (without the failed)
      await reopen(page, 'manuscript/act-1/chapter-1.md');
      await page.locator('[data-right-panel-toggle]').click();
      await page.locator('[data-chat-message="assistant"]').waitFor();
      assert.equal(await page.locator('[data-chat-message]').count(), 2);
      await closePage(page);
    }),
  );

  test(
    'a busy Flex answer is retried once on Fast and the reply arrives',
    withChat(async ({ session, gateway }) => {
      const script = scriptResponses(gateway, [
        { error: { status: 429, message: 'Rate limit reached for gpt-5.5 on flex processing. Please try again in 2s.', type: 'requests', code: 'rate_limit_exceeded' } },
        { text: 'Answered on the fast lane.' },
      ]);
      const page = await session.openPage({ init: signedIn(ACCESS_TOKEN) });
      await openBook(page);
      await openChapter(page, 'manuscript/act-1/chapter-2.md');
      await openChat(page);
      await send(page, 'Is the dawn crossing clear?');
      await page.locator('[data-chat-message="assistant"]').waitFor();
      assert.deepEqual(
        script.requests().map((r) => r.executionTier),
        ['flex', 'fast'],
      );
      assert.equal(await page.locator('[data-chat-message][data-failed]').count(), 0);
      await page.locator('[data-chat-debug]').click();
      assert.match(await page.locator('[data-debug-text]').textContent(), /--- Retried with Fast ---/);
      await page.keyboard.press('Escape');
      await closePage(page);
    }),
  );

  test(
    'a Fast turn that fails is not retried: the message is marked failed and the text returns to the input',
    withChat(async ({ session, gateway }) => {
      const script = scriptResponses(gateway, [
        { error: { status: 503, message: 'The server is overloaded. Please try again later.', type: 'server_error', code: 'server_error' } },
      ]);
      const page = await session.openPage({ init: signedIn(ACCESS_TOKEN) });
      await openBook(page);
      await openChapter(page, 'manuscript/act-1/chapter-2.md');
      await openChat(page);
      await page.locator('[data-tier-picker]').click();
      await page.getByRole('menuitemradio', { name: 'Fast' }).click();
      await send(page, 'One question');
      await page.locator('[data-chat-message][data-failed]').waitFor();
      assert.equal(script.requests().length, 1);
      assert.equal(await page.locator('[data-chat-input]').inputValue(), 'One question');
      assert.match(await noteText(page), /overloaded/);
      await closePage(page);
    }),
  );
});

describe('what a reply may do', () => {
  test(
    'a proposed codex entry is applied on request, the file appears, and it cannot be applied twice',
    withChat(async ({ session, gateway, folder }) => {
      scriptResponses(gateway, [
        {
          calls: [
            {
              name: 'propose_codex_create',
              arguments: {
                entryType: 'character',
                name: 'Old Tomas',
                changeSummary: 'The ferryman is named but has no entry.',
                fields: [{ name: 'role', value: 'mentor' }],
                proposedMarkdown: '# Old Tomas\n\nThe ferryman who crosses at dawn.',
              },
            },
          ],
        },
        { text: 'Tomas deserves an entry; I proposed one.' },
      ]);
      const page = await session.openPage({ init: signedIn(ACCESS_TOKEN) });
      await openBook(page);
      await openChapter(page, 'manuscript/act-1/chapter-2.md');
      await openChat(page, 'continuity-editor');
      await send(page, 'Who is the ferryman?');
      const proposal = page.locator('[data-canon-proposal]');
      await proposal.waitFor();
      assert.match(await proposal.textContent(), /Proposed codex entry/);
      await checkAccessibility(page, 'a reply with a proposal', '[data-chat-panel]');
      const path_ = (await proposal.locator('.font-mono').first().textContent()).trim();
      assert.ok(!existsSync(path.join(folder, path_)));

      await proposal.locator('[data-apply-proposal]').click();
      await waitForNote(page, /^Created /);
      assert.equal(await noteText(page), `Created ${path_}`);
      const shown = (await proposal.locator('pre').textContent()).trim();
      assert.match(shown, /name: Old Tomas/);
      assert.equal(readFileSync(path.join(folder, path_), 'utf8').trim(), shown);
      assert.equal(await proposal.locator('[data-apply-proposal]').textContent().then((t) => t.trim()), 'Applied');
      assert.equal(await proposal.locator('[data-apply-proposal]').getAttribute('disabled'), '');
      await closePage(page);
    }),
  );

  test(
    'a create proposal never replaces an entry that exists',
    withChat(async ({ session, gateway, folder }) => {
      const page = await session.openPage({ init: signedIn(ACCESS_TOKEN) });
      scriptResponses(gateway, [
        { calls: [{ name: 'propose_codex_create', arguments: { entryType: 'character', name: 'Mara', changeSummary: 'x', fields: [], proposedMarkdown: '# Mara\n\nReplaced.' } }] },
        { text: 'Proposed.' },
      ]);
      await openBook(page);
      await openChapter(page, 'manuscript/act-1/chapter-1.md');
      await openChat(page, 'continuity-editor');
      await send(page, 'Make Mara an entry');
      const proposal = page.locator('[data-canon-proposal]');
      await proposal.waitFor();
      const target = path.join(folder, (await proposal.locator('.font-mono').first().textContent()).trim());
      mkdirSync(path.dirname(target), { recursive: true });
      writeFileSync(target, '---\nname: Mara\n---\n\n# Mara\n\nThe author wrote this.\n');
      await proposal.locator('[data-apply-proposal]').click();
      await waitForNote(page, /already exists/);
      assert.match(readFileSync(target, 'utf8'), /The author wrote this\./);
      assert.equal((await proposal.locator('[data-apply-proposal]').textContent()).trim(), 'Apply');
      await closePage(page);
    }),
  );

  test(
    'a reply is saved as a chapter note, opens, and is listed with the chapter\'s notes',
    withChat(async ({ session, gateway, folder }) => {
      scriptResponses(gateway, [{ text: 'Tighten the mill scene: the rain kept falling twice.' }]);
      const page = await session.openPage({ init: signedIn(ACCESS_TOKEN) });
      await openBook(page);
      await openChapter(page, 'manuscript/act-1/chapter-1.md');
      await openChat(page, 'writing-coach');
      await send(page, 'What should I tighten?');
      const save = page.getByRole('button', { name: 'Save this response as a chapter note' });
      await save.waitFor();
      await save.click();
      await waitForNote(page, /^Saved chapter note /);
      const opened = await page.evaluate(() => document.querySelector('[data-prose-editor]')?.getAttribute('data-prose-editor'));
      assert.ok(opened && opened !== 'manuscript/act-1/chapter-1.md', `the note opened (${opened})`);
      const note = readFileSync(path.join(folder, opened), 'utf8');
      assert.match(note, /board_member_id: "?writing-coach"?/);
      assert.match(note, /Tighten the mill scene/);
      const listed = await session.invoke('list_tree_entries', { projectPath: folder, section: 'Notes' });
      assert.ok(listed.some((e) => e.relativePath === opened && e.boardMemberId === 'writing-coach'), JSON.stringify(listed));
      await closePage(page);
    }),
  );

  test(
    'markup in a reply stays inert: raw HTML is text, a model image is a link, and nothing runs',
    withChat(async ({ session, gateway }) => {
      scriptResponses(gateway, [
        {
          text: 'Look: <img src=x onerror="window.__pwned=1"> and ![chart](https://example.com/c.png) and [site](javascript:window.__pwned=2)',
        },
      ]);
      const page = await session.openPage({ init: signedIn(ACCESS_TOKEN) });
      await openBook(page);
      await openChapter(page, 'manuscript/act-1/chapter-1.md');
      await openChat(page);
      await send(page, 'Show me');
      const reply = page.locator('[data-chat-message="assistant"]');
      await reply.waitFor();
      // raw HTML is shown as its text (with the reply's typographic quotes)
      assert.match(await reply.textContent(), /<img src=x onerror=.window\.__pwned=1.>/);
      assert.equal(await reply.locator('img').count(), 0);
      assert.equal(await reply.locator('a[data-model-image]').getAttribute('href'), 'https://example.com/c.png');
      assert.equal(await reply.locator('a[href^="javascript"]').count(), 0);
      assert.equal(await page.evaluate(() => window.__pwned ?? null), null);
      await closePage(page);
    }),
  );
});

describe('the panel', () => {
  test(
    'signed out, the sign-in message comes before anything is sent',
    withChat(async ({ session, gateway }) => {
      const page = await session.openPage();
      await openBook(page);
      await openChapter(page, 'manuscript/act-1/chapter-1.md');
      await openChat(page);
      await send(page, 'Hello?');
      await waitForNote(page, /Sign in is required/);
      assert.equal(gateway.requestsTo('POST', TEXT_PATH).length, 0);
      assert.equal(await page.locator('[data-chat-message]').count(), 0);
      await closePage(page);
    }),
  );

  test(
    'switching the board member keeps the draft; Clear asks once and then deletes the thread',
    withChat(async ({ session, gateway }) => {
      scriptResponses(gateway, [{ text: 'A first answer.' }]);
      const page = await session.openPage({ init: signedIn(ACCESS_TOKEN) });
      await openBook(page);
      await openChapter(page, 'manuscript/act-1/chapter-1.md');
      await openChat(page);
      await send(page, 'First question');
      await page.locator('[data-chat-message="assistant"]').waitFor();

      await page.locator('[data-chat-input]').fill('A draft I am still writing');
      await page.getByRole('button', { name: 'Choose another board member' }).click();
      await checkAccessibility(page, 'the board member picker', '[data-chat-panel]');
      await page.locator('[data-persona-option="first-time-reader"]').click();
      await page.locator('[data-active-persona="first-time-reader"]').waitFor();
      assert.equal(await page.locator('[data-chat-input]').inputValue(), 'A draft I am still writing');
      assert.equal(await page.locator('[data-chat-message]').count(), 0, "another member's thread is empty");

      // back to the editor's thread; Clear asks, Cancel keeps it
      await page.getByRole('button', { name: 'Choose another board member' }).click();
      await page.locator('[data-persona-option="developmental-editor"]').click();
      await page.locator('[data-chat-message="assistant"]').waitFor();
      await page.locator('[data-chat-clear]').click();
      await page.locator('[data-confirm-dialog]').waitFor();
      await checkAccessibility(page, 'the clear confirmation');
      await page.getByRole('button', { name: 'Cancel' }).click();
      assert.equal(await page.locator('[data-chat-message]').count(), 2);
      await page.locator('[data-chat-clear]').click();
      await page.locator('[data-confirm-dialog]').getByRole('button', { name: 'Clear' }).click();
      await page.waitForFunction(() => document.querySelectorAll('[data-chat-message]').length === 0);
      await reopen(page, 'manuscript/act-1/chapter-1.md');
      await page.locator('[data-right-panel-toggle]').click();
      await page.locator('[data-chat-greeting]').waitFor();
      assert.equal(await page.locator('[data-chat-message]').count(), 0);
      await closePage(page);
    }),
  );

  test(
    'the prompt review shows the persona, the context and the tools before anything is sent',
    withChat(async ({ session, gateway }) => {
      const page = await session.openPage({ init: signedIn(ACCESS_TOKEN) });
      await openBook(page);
      await openChapter(page, 'manuscript/act-1/chapter-1.md');
      await openChat(page, 'first-time-reader');
      await page.locator('[data-peek-prompt]').click();
      const text = await page.locator('[data-prompt-text]').textContent();
      assert.match(text, /^Persona: First-Time Reader\nContext: (?:1: )?The Mill\nManaged AI: Vozododer Managed AI \/ gpt-5\.5 \/ Flex\nTool profile: First-Time Reader/);
      assert.match(text, /Tools available:\n- get_book: [^\n]+\n- get_manuscript_context: /);
      assert.match(text, /\[Preview only: no author message entered yet\.\]$/);
      await checkAccessibility(page, 'the prompt review');
      assert.equal(gateway.requestsTo('POST', TEXT_PATH).length, 0);
      await page.getByRole('button', { name: 'Cancel' }).click();
      await closePage(page);
    }),
  );
});
