// The Editorial Board chat against the real back end, which runs the advisor's tool loop with a
// scripted model behind a stand-in of the managed gateway: a turn about a chapter with its
// progress, reply, evidence and a quote pin that selects the passage; the Flex to Fast retry;
// no sign-in; the thread, the persona switch, clearing and the prompt review.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { checkAccessibility, closePage } from './harness.mjs';
import { wrapInvoke } from './shared.mjs';
import { TEXT_PATH, scriptResponses } from './stand_in_gateway.mjs';
import { held, openChat, noteText, reopen, send, waitForNote, withChat } from './board_chat_helpers.mjs';
import { openBook, openRow } from './writing.mjs';

/**
 * Counts the thread's saves; once the tab's storage holds "holdThreadRead", holds every answer
 * to the thread's reading until the test lets it go or the page asks the model for a reply, and
 * notes the order of the two.
 */
const HOLD_THREAD_READ = wrapInvoke((invoke) => {
  const holding = Boolean(sessionStorage.getItem('holdThreadRead'));
  let release;
  const released = new Promise((resolve) => (release = resolve));
  window.__releaseThreadRead = release;
  window.__threadEvents = [];
  window.__threadSaves = 0;
  return async (command, args) => {
    if (command === 'save_ai_chat_session') {
      const answer = await invoke(command, args);
      window.__threadSaves++;
      return answer;
    }
    if (command === 'generate_ai_chat_response') {
      window.__threadEvents.push('reply asked');
      release();
    }
    if (command !== 'load_ai_chat_session' || !holding) return invoke(command, args);
    const answer = await invoke(command, args);
    window.__threadEvents.push('thread read');
    await released;
    window.__threadEvents.push('thread answered');
    return answer;
  };
});

/** Opens a manuscript row with the chat panel open (which leaves the tree hidden at this width). */
async function openFromTree(page, relativePath) {
  if ((await page.locator('#left-pane').count()) === 0) await page.getByRole('button', { name: 'Show left panel' }).click();
  await openRow(page, relativePath);
}

describe('a turn about a chapter', () => {
  test(
    'an answer that is not what the gateway should send is said in the author\'s words, with the question kept',
    withChat(async ({ session, gateway, signIn }) => {
      // a 200 answer without the envelope's fields
      gateway.route('POST', TEXT_PATH, () => ({ unexpected: true }));
      const page = await session.openPage({ init: signIn });
      await openBook(page);
      await openRow(page, 'manuscript/act-1/chapter-1.md');
      await openChat(page);
      await send(page, 'Does the opening of this chapter hold?');
      await waitForNote(page, /could not understand/);
      const note = await noteText(page);
      assert.doesNotMatch(note, /missing field|invalid response|`/);
      assert.equal(await page.locator('[data-chat-input]').inputValue(), 'Does the opening of this chapter hold?');
      await closePage(page);
    }),
  );

  test(
    'shows progress while the advisor reads, then the reply with its evidence, and a quote pin selects the passage',
    withChat(async ({ session, gateway, signIn, accessToken }) => {
      const [hold, release] = held();
      const script = scriptResponses(gateway, [
        { commentary: 'Reading the chapter first.', calls: [{ name: 'get_manuscript_context', arguments: { ref: 'current' } }], hold },
        {
          text: 'The opening image works.\n\n> Mara waited by the river\n\nKeep the rain [[locate:rain kept falling]] and cut nothing else.',
        },
      ]);
      const page = await session.openPage({ init: signIn });
      await openBook(page);
      await openRow(page, 'manuscript/act-1/chapter-1.md');
      await openChat(page);
      await page.locator('[data-chat-greeting]').waitFor();
      await checkAccessibility(page, 'the chat panel with its greeting', '[data-chat-panel]');

      await send(page, 'Does the opening of this chapter hold?');
      await page.locator('[data-chat-progress]').waitFor();
      await page.locator('[data-progress-row]').first().waitFor();
      await checkAccessibility(page, 'the chat panel while the advisor reads', '[data-chat-panel]');
      release();

      const reply = page.locator('[data-chat-message="assistant"]');
      // the message comes first; its text once the Markdown renderer (loaded on first use) is in
      await reply.filter({ hasText: /The opening image works\./ }).waitFor();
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
      assert.ok(calls.every((c) => c.headers.authorization === `Bearer ${accessToken}`));
      assert.ok(calls.every((c) => !c.text.includes(accessToken)), 'the token travels only in the header');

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
      assert.ok(!debug.includes(accessToken));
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
    withChat(async ({ session, gateway, signIn, accessToken }) => {
      const script = scriptResponses(gateway, [
        { error: { status: 429, message: 'Rate limit reached for gpt-5.5 on flex processing. Please try again in 2s.', type: 'requests', code: 'rate_limit_exceeded' } },
        { text: 'Answered on the fast lane.' },
      ]);
      const page = await session.openPage({ init: signIn });
      await openBook(page);
      await openRow(page, 'manuscript/act-1/chapter-2.md');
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
    withChat(async ({ session, gateway, signIn, accessToken }) => {
      const script = scriptResponses(gateway, [
        { error: { status: 503, message: 'The server is overloaded. Please try again later.', type: 'server_error', code: 'server_error' } },
      ]);
      const page = await session.openPage({ init: signIn });
      await openBook(page);
      await openRow(page, 'manuscript/act-1/chapter-2.md');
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

  test(
    'a turn sent while the thread is still being read continues the thread, and its reply stays on screen',
    withChat(async ({ session, gateway, signIn }) => {
      const script = scriptResponses(gateway, [{ text: 'The mill scene holds.' }, { text: 'Cut the second boat.' }]);
      const page = await session.openPage({ init: [signIn, HOLD_THREAD_READ] });
      await openBook(page);
      await openRow(page, 'manuscript/act-1/chapter-1.md');
      await openChat(page);
      await send(page, 'Does the mill scene hold?');
      await page.locator('[data-chat-message="assistant"]').filter({ hasText: 'The mill scene holds.' }).waitFor();
      await page.waitForFunction(() => window.__threadSaves === 1);

      // after a reload the thread's reading is held while the next question is sent
      await page.evaluate(() => sessionStorage.setItem('holdThreadRead', '1'));
      await reopen(page, 'manuscript/act-1/chapter-1.md');
      await page.locator('[data-right-panel-toggle]').click();
      await page.waitForFunction(() => window.__threadEvents.includes('thread read'));
      await send(page, 'What should I cut?');
      // a turn that does not wait asks the model at once; one that waits is let go after a while
      await page.waitForFunction(() => window.__threadEvents.includes('reply asked'), undefined, { timeout: 3000 }).catch(() => {});
      await page.evaluate(() => window.__releaseThreadRead());
      await page.locator('[data-chat-message="assistant"]').filter({ hasText: 'Cut the second boat.' }).waitFor();
      await page.waitForFunction(() => window.__threadSaves === 1);
      assert.deepEqual(await page.evaluate(() => window.__threadEvents.filter((e) => e !== 'thread read')), ['thread answered', 'reply asked']);
      assert.equal(script.requests()[1].input.body.previous_response_id, 'resp_1');
      const shown = () => page.evaluate(() => [...document.querySelectorAll('[data-chat-message]')].map((m) => m.getAttribute('data-chat-message')));
      assert.deepEqual(await shown(), ['user', 'assistant', 'user', 'assistant']);

      // the stored thread holds both turns
      await page.evaluate(() => sessionStorage.removeItem('holdThreadRead'));
      await reopen(page, 'manuscript/act-1/chapter-1.md');
      await page.locator('[data-right-panel-toggle]').click();
      await page.locator('[data-chat-message="assistant"]').filter({ hasText: 'Cut the second boat.' }).waitFor();
      assert.deepEqual(await shown(), ['user', 'assistant', 'user', 'assistant']);
      await closePage(page);
    }),
  );

  test("a reply that comes after another chapter was opened is stored with its own chapter's thread, and shown there only", withChat(async ({ session, gateway, signIn }) => {
    const holds = [held(), held()];
    scriptResponses(gateway, [
      { text: 'The mill scene holds.', hold: holds[0][0] },
      { text: 'Cut the second boat.', hold: holds[1][0] },
    ]);
    const page = await session.openPage({ init: [signIn, HOLD_THREAD_READ] });
    const shown = () => page.evaluate(() => [...document.querySelectorAll('[data-chat-message]')].map((m) => m.textContent.replace(/\s+/g, ' ').trim()));
    const first = 'manuscript/act-1/chapter-1.md';
    const second = 'manuscript/act-1/chapter-2.md';
    await openBook(page);
    await openRow(page, first);
    await openChat(page);
    await send(page, 'Does the mill scene hold?');
    await page.locator('[data-chat-message="user"]').waitFor();

    // the panel follows the document: the second chapter's thread (none yet) while the model
    // answers; the turn's progress stays with its own conversation, and a line says where the
    // reply goes, then where it went
    await openFromTree(page, second);
    await page.locator('[data-chat-greeting]').waitFor();
    assert.equal(await page.locator('[data-chat-progress]').count(), 0);
    assert.match(
      (await page.locator('[data-chat-elsewhere]').textContent()).trim(),
      /^Still answering about (?:1: )?The Mill\. The reply will be saved in that conversation\.$/,
    );
    holds[0][1]();
    await page.waitForFunction(() => window.__threadSaves === 1);
    assert.deepEqual(await shown(), []);
    await page.locator('[data-chat-greeting]').waitFor();
    await waitForNote(page, /^The reply about (?:1: )?The Mill was saved in that conversation\.$/);
    assert.equal(await page.locator('[data-chat-elsewhere]').count(), 0);

    // the first chapter's thread has the turn
    await openFromTree(page, first);
    await page.locator('[data-chat-message="assistant"]').filter({ hasText: 'The mill scene holds.' }).waitFor();
    const turn = await shown();
    assert.equal(turn.length, 2, turn.join(' | '));
    assert.match(turn[0], /Does the mill scene hold\?/);

    // away and back while the model answers: the reply comes with its question
    await send(page, 'What should I cut?');
    await page.locator('[data-chat-message="user"]').nth(1).waitFor();
    await openFromTree(page, second);
    await page.locator('[data-chat-greeting]').waitFor();
    await openFromTree(page, first);
    await page.locator('[data-chat-message="assistant"]').waitFor();
    await page.locator('[data-chat-progress]').waitFor();
    holds[1][1]();
    await page.waitForFunction(() => window.__threadSaves === 2);
    await page.locator('[data-chat-message="assistant"]').filter({ hasText: 'Cut the second boat.' }).waitFor();
    const roles = await page.evaluate(() => [...document.querySelectorAll('[data-chat-message]')].map((m) => m.getAttribute('data-chat-message')));
    assert.deepEqual(roles, ['user', 'assistant', 'user', 'assistant']);
    await closePage(page);
  }));
});

describe('the panel', () => {
  test(
    'in a conversation longer than the panel, a new question and then its reply come into view',
    withChat(async ({ session, gateway, signIn }) => {
      const long = Array.from({ length: 60 }, (_, i) => `Point ${i + 1}: the mill scene can carry more weight.`).join('\n\n');
      const [hold, release] = held();
      scriptResponses(gateway, [{ text: long }, { text: `The second answer starts here.\n\n${long}`, hold }]);
      const page = await session.openPage({ init: signIn });
      await openBook(page);
      await openRow(page, 'manuscript/act-1/chapter-1.md');
      await openChat(page);
      // where the top of the element `css` selects (the last of them) sits in the messages' view
      const inView = (css) =>
        page.waitForFunction((selector) => {
          const box = document.querySelector('[data-chat-messages]').getBoundingClientRect();
          const top = [...document.querySelectorAll(selector)].at(-1)?.getBoundingClientRect().top;
          return top !== undefined && top >= box.top - 1 && top <= box.bottom - 24;
        }, css, { timeout: 5000 });

      await send(page, 'What does the mill scene need?');
      await page.locator('[data-chat-message="assistant"]').filter({ hasText: 'Point 60' }).waitFor();
      assert.ok(await page.evaluate(() => {
        const box = document.querySelector('[data-chat-messages]');
        return box.scrollHeight > 2 * box.clientHeight;
      }), 'the conversation is longer than the panel');

      await send(page, 'And the ferry scene?');
      await inView('[data-chat-message="user"]');
      await page.locator('[data-chat-progress]').waitFor();
      await inView('[data-chat-progress]');
      release();
      await page.locator('[data-chat-message="assistant"]').filter({ hasText: 'The second answer starts here.' }).waitFor();
      await inView('[data-chat-message="assistant"]');
      await closePage(page);
    }),
  );

  test(
    'without a sign-in service, the sign-in message comes before anything is sent',
    withChat(async ({ session, gateway }) => {
      const page = await session.openPage();
      await openBook(page);
      await openRow(page, 'manuscript/act-1/chapter-1.md');
      await openChat(page);
      await send(page, 'Hello?');
      await waitForNote(page, /Sign in is required/);
      assert.equal(gateway.requestsTo('POST', TEXT_PATH).length, 0);
      assert.equal(await page.locator('[data-chat-message]').count(), 0);
      await closePage(page);
    }, { signIn: false }),
  );

  test(
    'switching the board member keeps the draft; Clear asks once and then deletes the thread',
    withChat(async ({ session, gateway, signIn, accessToken }) => {
      scriptResponses(gateway, [{ text: 'A first answer.' }]);
      const page = await session.openPage({ init: signIn });
      await openBook(page);
      await openRow(page, 'manuscript/act-1/chapter-1.md');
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
    withChat(async ({ session, gateway, signIn, accessToken }) => {
      const page = await session.openPage({ init: signIn });
      await openBook(page);
      await openRow(page, 'manuscript/act-1/chapter-1.md');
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
