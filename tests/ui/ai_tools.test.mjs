// The AI settings, token usage, Editorial Board and Editorial Assistant views against the real
// back end, a stand-in of the managed gateway and a signed-in author: what the gateway receives,
// what is stored, and what the author sees.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { checkAccessibility, closePage } from './harness.mjs';
import { gatewayError, TEXT_PATH, scriptResponses } from './stand_in_gateway.mjs';
import { assertMarkdownLaidOut, BOOK, CODE_AND_TABLE, held, markdownLayout, openChat, send, withChat } from './board_chat_helpers.mjs';
import { assertNeverFetched, startStandInImageHost } from './stand_in_image_host.mjs';
import { cursorBefore, openBook, openRow } from './writing.mjs';
import { clickHolding, eventually, HOLD_ANSWER, releaseAndSettle, wrapInvoke } from './shared.mjs';

const SETTINGS_PATH = '/v1/ai/model-settings/me';
const KEY_PATH = '/v1/ai/personal-openai-key/me';
const GOOD_KEY = 'sk-test-stand-in-0123456789abcdefWXYZ';

/** The account's settings on the gateway as its documentation describes them. */
function managedSettings(selected) {
  const model = (id, input, output) => ({ model: id, displayName: id.toUpperCase(), inputPerMillionUsd: input, cachedInputPerMillionUsd: input / 10, outputPerMillionUsd: output });
  return {
    categories: [
      {
        id: 'deep_manuscript',
        label: 'Deep manuscript',
        description: 'Whole-manuscript reading.',
        usedFor: 'Chat, review, discovery',
        models: [model('gpt-5.5', 4, 16), model('gpt-5.4', 2, 8)],
        selectedModel: selected.deep_manuscript ?? 'gpt-5.5',
        defaultModel: 'gpt-5.5',
        locked: false,
      },
      {
        id: 'quick_word_tools',
        label: 'Quick word tools',
        description: 'Definitions and synonyms.',
        usedFor: 'Word assistant',
        models: [model('gpt-5.4-nano', 0.2, 0.8)],
        selectedModel: 'gpt-5.4-nano',
        defaultModel: 'gpt-5.4-nano',
        locked: true,
      },
    ],
    featureDefaults: [
      { featureId: 'ai_review', label: 'Editorial review', categoryLabel: 'Deep manuscript', displayName: 'GPT-5.5', model: 'gpt-5.5', executionTier: 'flex' },
    ],
    executionTiers: [],
    pricing: [
      { displayName: 'GPT-5.5', model: 'gpt-5.5', inputPerMillionUsd: 4, cachedInputPerMillionUsd: 0.4, outputPerMillionUsd: 16, pricingSourceUrl: 'https://prices.example.test/table', pricingSourceCheckedAt: '2026-12-01T00:00:00Z' },
    ],
    usage: { periodStart: '2026-12-01T00:00:00Z', periodEnd: '2026-12-31T23:59:59Z', managedRequests: 7, personalRequests: 3, inputTokens: 1200, outputTokens: 300, imageCount: 2 },
    usageByModel: [{ displayName: 'GPT-5.5', model: 'gpt-5.5', keySource: 'user_personal', executionTier: 'flex', requestCount: 3, inputTokens: 1000, cachedInputTokens: 100, outputTokens: 250 }],
    usageByExecutionTier: [{ executionTier: 'flex', keySource: 'user_personal', inputTokens: 1000, outputTokens: 250 }],
    usageByKeySource: [{ keySource: 'user_personal', requestCount: 3, inputTokens: 1000, outputTokens: 250 }],
  };
}

/** The gateway's settings and key endpoints, keeping what the author saved. */
function serveAccountSettings(gateway) {
  const state = { selected: {}, key: null };
  const keyStatus = () =>
    state.key
      ? { configured: true, status: 'active', last4: state.key.slice(-4), validatedAt: '2026-12-10T09:00:00Z' }
      : { configured: false, status: 'missing', last4: null, validatedAt: null };
  gateway.route('GET', SETTINGS_PATH, () => managedSettings(state.selected));
  gateway.route('PATCH', SETTINGS_PATH, (request) => {
    for (const p of request.body?.preferences ?? []) state.selected[p.categoryId] = p.model;
    return managedSettings(state.selected);
  });
  // the key's record has a "status" of its own: sent as the body of a 200
  const keyAnswer = () => ({ status: 200, body: keyStatus() });
  gateway.route('GET', KEY_PATH, () => keyAnswer());
  gateway.route('PUT', KEY_PATH, (request) => {
    // the gateway tests the key with the provider before keeping it
    if (request.body?.apiKey !== GOOD_KEY) return gatewayError(400, 'OpenAI rejected this API key.', 'invalid_api_key');
    state.key = request.body.apiKey;
    return keyAnswer();
  });
  gateway.route('DELETE', KEY_PATH, () => {
    state.key = null;
    return keyAnswer();
  });
  return state;
}

async function openSettings(page, entry) {
  const list = page.getByRole('navigation', { name: 'Settings' });
  if ((await list.count()) === 0) await page.getByRole('button', { name: 'Settings', exact: true }).click();
  await list.getByRole('button', { name: entry }).click();
}

const textOf = (page, css) => page.locator(css).textContent();

/** Asserts that a pressed toggle looks other than one that is not (its fill and its border). */
async function assertLooksPressed(page, pressed, other) {
  assert.equal(await page.locator(pressed).getAttribute('aria-pressed'), 'true');
  assert.equal(await page.locator(other).getAttribute('aria-pressed'), 'false');
  const looks = (css) =>
    page.locator(css).evaluate((el) => {
      const style = getComputedStyle(el);
      return { background: style.backgroundColor, border: style.borderTopColor };
    });
  // a toggle just switched fades into its new looks: compare them once they are there
  await page.waitForFunction((all) => all.every((css) => document.querySelector(css).getAnimations().length === 0), [pressed, other]);
  const [on, off] = [await looks(pressed), await looks(other)];
  assert.notEqual(on.background, off.background, `${pressed} and ${other} have one fill`);
  assert.notEqual(on.border, off.border, `${pressed} and ${other} have one border`);
}

/**
 * Counts the Manuscript Intelligence chat's reads and saves; once the tab's storage holds
 * "holdChatRead", holds the answers to its reads until the test lets them go.
 */
const HOLD_CHAT_READ = wrapInvoke((invoke) => {
  const holding = Boolean(sessionStorage.getItem('holdChatRead'));
  let release;
  const released = new Promise((resolve) => (release = resolve));
  window.__releaseChatRead = release;
  window.__chatReads = 0;
  window.__chatSaves = 0;
  const ours = (args) => args?.request?.sourceDocumentId === 'manuscript/prose';
  return async (command, args) => {
    if (command === 'load_ai_chat_session' && ours(args)) {
      window.__chatReads++;
      const answer = await invoke(command, args);
      if (holding) await released;
      return answer;
    }
    const answer = await invoke(command, args);
    if (command === 'save_ai_chat_session' && ours(args)) window.__chatSaves++;
    return answer;
  };
});

/** Opens the book and waits until it has settled on its overview (opening it ends there). */
async function openBookSettled(page) {
  await openBook(page);
  await page.locator('[data-view="book-panel"]').waitFor();
  await page.locator('[data-board-row="writing-coach"]').waitFor();
}

describe('AI settings', () => {
  test(
    'load the account settings, save a model choice and a personal key the gateway validates, and say when offline or over quota',
    withChat(async ({ session, gateway, signIn, accessToken }) => {
      const account = serveAccountSettings(gateway);
      const page = await session.openPage({ init: signIn });
      await openSettings(page, 'AI');
      await page.locator('[data-view="ai-settings"]').waitFor();
      await page.waitForFunction(() => document.querySelector('[data-ai-success]')?.textContent === 'Managed AI settings are current.');

      // without a key its card has opened by itself; the others wait closed
      await page.locator('[data-personal-key]').waitFor();
      assert.equal(await textOf(page, '[data-key-chip]'), 'Not saved');
      assert.equal(await page.locator('[data-personal-key]').getAttribute('type'), 'password');
      assert.equal(await page.locator('[data-personal-key]').getAttribute('spellcheck'), 'false');
      await checkAccessibility(page, 'the AI settings with the key card open', '[data-view="ai-settings"]');

      // a key the gateway refuses: its message, the key kept in the field for another try
      await page.locator('[data-personal-key]').fill('sk-wrong');
      await page.locator('[data-save-key]').click();
      await page.getByRole('alert').filter({ hasText: 'OpenAI rejected this API key.' }).waitFor();
      assert.equal(await page.locator('[data-personal-key]').inputValue(), 'sk-wrong');

      await page.locator('[data-personal-key]').fill(GOOD_KEY);
      await page.locator('[data-save-key]').click();
      await page.waitForFunction(() => document.querySelector('[data-ai-success]')?.textContent === 'Personal OpenAI key was saved and validated.');
      const [saved] = gateway.requestsTo('PUT', KEY_PATH).slice(-1);
      assert.equal(saved.headers.authorization, `Bearer ${accessToken}`);
      // saved, the card closes and the typed key is gone from the page
      await page.locator('[data-personal-key]').waitFor({ state: 'detached' });
      assert.equal(account.key, GOOD_KEY);
      const stored = await page.evaluate(() => JSON.stringify({ ...localStorage }));
      assert.ok(!stored.includes(GOOD_KEY), 'the key never reaches local storage');

      // the model of a category, saved on the gateway; a locked category offers no choice
      await page.locator('#ai-card-request-categories').click();
      await page.locator('[data-category="deep_manuscript"]').waitFor();
      assert.equal(await page.locator('[data-model-select="quick_word_tools"]').getAttribute('disabled'), '');
      await page.locator('[data-select="model-deep_manuscript"]').click();
      await page.locator('[data-select-item][data-value="gpt-5.4"]').click();
      // its prices at the tier the gateway chose for its functions (Flex: half)
      await page.waitForFunction(() => /Input \$1\.00 \/ 1M/.test(document.querySelector('[data-category="deep_manuscript"] [data-category-prices]')?.textContent ?? ''));
      await page.locator('#ai-card-managed-ai').click();
      await page.locator('[data-save-models]').click();
      await page.waitForFunction(() => document.querySelector('[data-ai-success]')?.textContent === 'Managed AI model choices are saved.');
      const [patch] = gateway.requestsTo('PATCH', SETTINGS_PATH);
      assert.deepEqual(patch.body, {
        preferences: [
          { categoryId: 'deep_manuscript', model: 'gpt-5.4' },
          { categoryId: 'quick_word_tools', model: 'gpt-5.4-nano' },
        ],
      });
      assert.match(await textOf(page, '[data-account-usage]'), /7 Vozododer-key requests.*3 personal-key requests.*1[,.\u00a0\u202f]?500 tokens.*2 images/s);

      // the pricing table at Flex rates: every price halved
      await page.locator('#ai-card-model-pricing').click();
      await page.locator('[data-pricing-tier="flex"]').click();
      await page.waitForFunction(() => /\$2\.00 \/ 1M/.test(document.querySelector('[data-pricing] tbody')?.textContent ?? ''));
      await assertLooksPressed(page, '[data-pricing-tier="flex"]', '[data-pricing-tier="fast"]');
      assert.match(await textOf(page, '[data-pricing] tbody'), /\$8\.00 \/ 1M.*prices\.example\.test/s);
      await checkAccessibility(page, 'the AI settings with every card open', '[data-view="ai-settings"]');

      // over quota, the gateway's own words; the loaded settings stay
      gateway.routeOnce('GET', SETTINGS_PATH, () => gatewayError(429, 'Monthly managed AI quota reached.', 'quota_exceeded'));
      await page.locator('[data-refresh-managed]').click();
      await page.getByRole('alert').filter({ hasText: 'Monthly managed AI quota reached.' }).waitFor();
      assert.equal(await page.locator('[data-pricing]').count(), 1);

      // the key card stays closed on the next start
      await page.reload();
      await openSettings(page, 'AI');
      await page.waitForFunction(() => document.querySelector('[data-ai-success]')?.textContent === 'Managed AI settings are current.');
      assert.equal(await page.locator('#ai-card-personal-key').getAttribute('aria-expanded'), 'false');

      // offline, AI buttons say why they cannot run
      await page.getByRole('button', { name: 'Back to books' }).click();
      await openBook(page);
      await openRow(page, 'manuscript/act-1.md');
      const draft = page.locator('[data-draft-act-summary]');
      assert.equal(await draft.getAttribute('data-tooltip'), 'Draft act summary');
      await page.evaluate(() => window.dispatchEvent(new Event('offline')));
      await page.waitForFunction(() => document.querySelector('[data-draft-act-summary]')?.getAttribute('data-tooltip') === 'Draft act summary (internet connection unavailable)');
      await closePage(page);
    }),
  );
});

describe('AI settings, when the gateway answers with something else', () => {
  test(
    'an answer that is not the settings is an error in the author\'s words, and the settings shown stay',
    withChat(async ({ session, gateway, signIn }) => {
      serveAccountSettings(gateway);
      const page = await session.openPage({ init: signIn });
      await openSettings(page, 'AI');
      await page.waitForFunction(() => document.querySelector('[data-ai-success]')?.textContent === 'Managed AI settings are current.');
      const badges = () => page.locator('[data-view="ai-settings"] .badge').allTextContents();
      const shown = await badges();
      assert.deepEqual(shown, ['Gateway', '1 function', '2 categories', '1 model']);
      await page.locator('#ai-card-managed-ai').click();
      const cases = [
        ['a page that is not JSON', () => ({ text: '<html>oops</html>' })],
        ['JSON that is no settings record', () => ({ preferences: {} })],
        ['nothing', () => null],
      ];
      for (const [what, answer] of cases) {
        gateway.routeOnce('GET', SETTINGS_PATH, answer);
        await page.locator('[data-refresh-managed]').click();
        await page.getByRole('alert').filter({ hasText: 'Vozododer Managed AI sent an answer Vozododer could not understand.' }).waitFor();
        assert.equal(await page.locator('[data-ai-success]').count(), 0, what);
        assert.deepEqual(await badges(), shown, what);
      }
      await closePage(page);
    }),
  );
});

describe('AI settings, while the gateway answers', () => {
  test(
    'a model picked while the settings are fetched again stays picked and is the one saved',
    withChat(async ({ session, gateway, signIn }) => {
      serveAccountSettings(gateway);
      const page = await session.openPage({ init: signIn });
      await openSettings(page, 'AI');
      await page.waitForFunction(() => document.querySelector('[data-ai-success]')?.textContent === 'Managed AI settings are current.');
      await page.locator('#ai-card-request-categories').click();
      await page.locator('[data-category="deep_manuscript"]').waitFor();
      await page.locator('#ai-card-managed-ai').click();

      const [hold, release] = held();
      let asked = false;
      gateway.routeOnce('GET', SETTINGS_PATH, async () => {
        asked = true;
        await hold;
        return managedSettings({});
      });
      await page.locator('[data-refresh-managed]').click();
      await eventually(() => assert.ok(asked));
      await page.locator('[data-select="model-deep_manuscript"]').click();
      await page.locator('[data-select-item][data-value="gpt-5.4"]').click();
      release();
      await page.waitForFunction(() => document.querySelector('[data-ai-success]')?.textContent === 'Managed AI settings are current.');
      assert.match(await textOf(page, '[data-select="model-deep_manuscript"]'), /GPT-5\.4(?!\.)/);
      await page.locator('[data-save-models]').click();
      await page.waitForFunction(() => document.querySelector('[data-ai-success]')?.textContent === 'Managed AI model choices are saved.');
      const [patch] = gateway.requestsTo('PATCH', SETTINGS_PATH);
      assert.deepEqual(patch.body.preferences[0], { categoryId: 'deep_manuscript', model: 'gpt-5.4' });
      await closePage(page);
    }),
  );
});

describe('token usage', () => {
  test(
    "shows this month's figures of the book and stores a budget in tokens and in dollars",
    withChat(async ({ session, folder, signIn }) => {
      const month = new Date().toISOString().slice(0, 7);
      const record = (day, feature, model, input, output, cost) =>
        JSON.stringify({
          id: `u-${day}-${feature}`,
          operationId: 'op',
          createdAt: `${month}-${day}T10:00:00Z`,
          provider: 'openai',
          model,
          feature,
          stage: 'final',
          status: 'ok',
          durationMs: 1250,
          metadata: null,
          inputTokens: input,
          outputTokens: output,
          totalTokens: input + output,
          estimatedCostUsd: cost,
        });
      mkdirSync(path.join(folder, '.vozododer', 'ai'), { recursive: true });
      writeFileSync(
        path.join(folder, '.vozododer', 'ai', 'usage.jsonl'),
        [record('02', 'ai_chat', 'gpt-5.5', 9000, 3000, 0.5), record('03', 'manuscript_discovery', 'gpt-5.4', 400, 100, null), 'not a record', ''].join('\n'),
      );
      const page = await session.openPage({ init: signIn });
      await openBook(page);
      await openSettings(page, 'AI');
      await page.locator('[data-open-token-usage]').click();
      await page.locator('[data-view="token-usage"]').waitFor();
      await page.waitForFunction(() => document.querySelector('[data-usage-badge]')?.textContent === '12.5K tokens');
      assert.equal(await textOf(page, '[data-usage-total="Requests"]'), '2');
      assert.equal(await textOf(page, '[data-usage-total="Estimated cost"]'), '$0.50');
      assert.equal(await textOf(page, '[data-ledger-path]'), '.vozododer/ai/usage.jsonl');
      const features = await textOf(page, '[data-usage-table="feature"] tbody');
      assert.match(features, /Ai Chat.*\$0\.50.*Manuscript Discovery.*-/s);
      assert.match(await textOf(page, '[data-usage-table="date"] tbody'), new RegExp(`${month}-03.*${month}-02`, 's'));
      await checkAccessibility(page, 'the token usage view', '[data-view="token-usage"]');

      await assertLooksPressed(page, '[data-budget-mode="cost"]', '[data-budget-mode="tokens"]');
      await page.locator('[data-budget-mode="tokens"]').click();
      await page.locator('[data-budget-input]').fill('1500.7');
      await page.locator('[data-budget-save]').click();
      await page.waitForFunction(() => document.querySelector('[data-budget-input]')?.value === '1500');
      let stored = await session.invoke('get_editor_preferences');
      assert.equal(stored.aiUsageBudgetMode, 'tokens');
      assert.equal(stored.aiMonthlyTokenBudget, 1500);

      await page.locator('[data-budget-mode="cost"]').click();
      await page.locator('[data-budget-input]').fill('12.5');
      await page.locator('[data-budget-save]').click();
      // stored before the page goes: a reload must not cut the save short
      await eventually(async () => {
        const saved = await session.invoke('get_editor_preferences');
        assert.equal(saved.aiMonthlyBudgetUsd, 12.5);
        assert.equal(saved.aiUsageBudgetMode, 'cost');
      });
      // a new page shows what was stored, once it has reopened the book where it was left
      await page.reload();
      await page.locator('[data-view="book-panel"]').waitFor();
      await openSettings(page, 'AI');
      await page.locator('[data-open-token-usage]').click();
      await page.waitForFunction(() => document.querySelector('[data-budget-input]')?.value === '12.5');
      // a budget of 0 is no budget: once stored, the field empties
      await page.locator('[data-budget-input]').fill('0');
      await page.locator('[data-budget-save]').click();
      await page.waitForFunction(() => document.querySelector('[data-budget-input]')?.value === '');
      stored = await session.invoke('get_editor_preferences');
      assert.equal(stored.aiMonthlyBudgetUsd, null);
      assert.equal(stored.aiUsageBudgetMode, 'cost');
      await closePage(page);
    }),
  );
});

describe('token usage, with managed AI only', () => {
  test(
    'an empty ledger says what it counts and where managed AI use is, and leads there',
    withChat(async ({ session, signIn }) => {
      const page = await session.openPage({ init: signIn });
      await openBook(page);
      await openSettings(page, 'AI');
      await page.locator('[data-open-token-usage]').click();
      const empty = page.locator('[data-usage-empty]');
      await empty.waitFor();
      const said = `${await textOf(page, '[data-ledger-scope]')} ${await empty.textContent()}`;
      // no promise that managed requests will show here: they never do
      assert.doesNotMatch(said, /Usage will appear here after Vozododer makes an AI request/);
      assert.match(said, /straight to a provider/);
      assert.match(said, /Vozododer Managed AI requests are\s+counted on your account/);
      await page.locator('[data-open-ai-settings]').click();
      await page.locator('[data-view="ai-settings"]').waitFor();
      await closePage(page);
    }),
  );
});

describe('the Editorial Board', () => {
  test(
    "a member's changed section is stored for the book and the next turn's system message carries it",
    withChat(async ({ session, gateway, folder, signIn }) => {
      const script = scriptResponses(gateway, [{ text: 'The stakes hold.' }]);
      const page = await session.openPage({ init: signIn });
      await openBookSettled(page);
      // the sidebar lists the six members; a row opens its page, "All members" the overview
      await page.locator('[data-board-row="writing-coach"]').click();
      await page.locator('[data-member-page="writing-coach"]').waitFor();
      await page.getByRole('button', { name: 'All members' }).click();
      await page.locator('[data-view="editorial-board"] [data-board-member]').first().waitFor();
      assert.equal(await page.locator('[data-board-member]').count(), 6);
      assert.equal(await page.locator('[data-board-row]').count(), 6);
      await checkAccessibility(page, 'the board overview', '[data-view="editorial-board"]');

      await page.locator('[data-board-member="developmental-editor"]').click();
      await page.waitForFunction(() => document.querySelector('[data-board-status]')?.textContent === 'Using built-in defaults');
      assert.match(await page.locator('[data-role-prompt]').inputValue(), /Developmental Editor persona that specializes in mystery books/);
      const section = page.locator('[data-prompt-section="boundaries"]');
      await page.getByRole('button', { name: 'Edit Boundaries' }).click();
      await section.locator('textarea').fill('Hold every scene to the harbour ferry schedule.');
      await section.locator('[data-inline-done]').click();
      await page.waitForFunction(() => document.querySelector('[data-board-save]')?.disabled === false);
      await checkAccessibility(page, "a member's page with unsaved changes", '[data-view="editorial-board"]');

      // leaving with unsaved changes asks first; staying keeps them
      await page.locator('[data-tree-row="manuscript/act-1/chapter-1.md"] [data-row-open]').click();
      const ask = page.getByRole('alertdialog');
      await ask.waitFor();
      await ask.getByRole('button', { name: 'Cancel' }).click();
      await ask.waitFor({ state: 'detached' });
      assert.match(await section.textContent(), /harbour ferry schedule/);

      await page.locator('[data-board-save]').click();
      await page.waitForFunction(() => document.querySelector('[data-board-status]')?.textContent === 'Saved');
      const stored = await session.invoke('load_persona_config', { request: { projectPath: folder, personaId: 'developmental-editor' } });
      assert.equal(stored.exists, true);
      assert.equal(stored.config.promptSections.boundaries, 'Hold every scene to the harbour ferry schedule.');

      await openRow(page, 'manuscript/act-1/chapter-1.md');
      await openChat(page);
      await send(page, 'Do the stakes hold?');
      await page.locator('[data-chat-message="assistant"]').waitFor();
      const [turn] = script.requests();
      assert.match(turn.input.body.instructions, /Hold every scene to the harbour ferry schedule\./);
      await closePage(page);
    }),
  );

  // the board opened from a chapter reads the book's summary first: text typed into the chapter
  // meanwhile is written, and a chapter chosen meanwhile keeps the pane
  for (const [name, meanwhile, check] of [
    [
      'text typed into the chapter while the board opens is written',
      async (page) => {
        await cursorBefore(page, 'Mara');
        await page.keyboard.type('Dusk. ');
      },
      async (page, folder) => assert.match(readFileSync(path.join(folder, 'manuscript/act-1/chapter-1.md'), 'utf8'), /Dusk\. Mara/),
    ],
    [
      'a chapter chosen while the board opens keeps the pane',
      (page) => openRow(page, 'manuscript/act-1/chapter-2.md'),
      async (page) => {
        assert.equal(await page.locator('[data-prose-editor="manuscript/act-1/chapter-2.md"]').count(), 1);
        assert.equal(await page.locator('[data-view="editorial-board"]').count(), 0);
      },
    ],
  ]) {
    test(
      name,
      withChat(async ({ session, folder, signIn }) => {
        const page = await session.openPage({ init: [signIn, HOLD_ANSWER] });
        await openBook(page);
        await openRow(page, 'manuscript/act-1/chapter-1.md');
        await clickHolding(page, 'read_tree_entry', page.locator('[data-board-row="developmental-editor"]'));
        await meanwhile(page);
        await releaseAndSettle(page);
        await check(page, folder);
        await closePage(page);
      }),
    );
  }
});

const TINY_PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

describe('the Editorial Board, while a member is stored', () => {
  test(
    'a section finished while the member is stored stays, unsaved, and the next Save stores it',
    withChat(async ({ session, folder, signIn }) => {
      const page = await session.openPage({ init: [signIn, HOLD_ANSWER] });
      await openBookSettled(page);
      await page.locator('[data-board-row="developmental-editor"]').click();
      await page.waitForFunction(() => document.querySelector('[data-board-status]')?.textContent === 'Using built-in defaults');
      const edit = async (name, key, text) => {
        await page.getByRole('button', { name: `Edit ${name}` }).click();
        const section = page.locator(`[data-prompt-section="${key}"]`);
        await section.locator('textarea').fill(text);
        await section.locator('[data-inline-done]').click();
      };
      await edit('Boundaries', 'boundaries', 'Hold every scene to the harbour ferry schedule.');
      await page.evaluate(() => window.__hold('save_persona_config'));
      await page.locator('[data-board-save]').click();
      await page.waitForFunction(() => window.__holding() === 1);
      await page.waitForFunction(() => document.querySelector('[data-board-save]')?.disabled === true);
      await edit('Boundaries', 'boundaries', 'Keep the ferry schedule; let the tides vary.');
      await page.evaluate(() => window.__release());
      await page.waitForFunction(() => document.querySelector('[data-board-status]')?.textContent === 'Saved');
      assert.match(await page.locator('[data-prompt-section="boundaries"]').textContent(), /let the tides vary/);
      await page.waitForFunction(() => document.querySelector('[data-board-save]')?.disabled === false);
      await page.locator('[data-board-save]').click();
      await eventually(async () => {
        const stored = await session.invoke('load_persona_config', { request: { projectPath: folder, personaId: 'developmental-editor' } });
        assert.equal(stored.config.promptSections.boundaries, 'Keep the ferry schedule; let the tides vary.');
      });
      await closePage(page);
    }),
  );
});

describe('act summary and the Editorial Assistant', () => {
  test(
    'an act summary drafted while the author writes goes where the cursor was, moved with the text',
    withChat(
      async ({ session, gateway, folder, signIn }) => {
        const [hold, release] = held();
        gateway.route('POST', '/v1/ai/responses', async () => {
          await hold;
          return { output: { markdown: 'Mara crosses the river.' }, usage: { inputTokens: 120, outputTokens: 30 } };
        });
        const page = await session.openPage({ init: signIn });
        await openBook(page);
        await openRow(page, 'manuscript/act-1.md');
        await cursorBefore(page, 'The boats came home late.');
        await page.locator('[data-draft-act-summary]').click();
        await eventually(() => assert.equal(gateway.requestsTo('POST', '/v1/ai/responses').length, 1));
        // the author writes on, before the cursor, while the summary is drafted
        await page.locator('[data-prose-editor="manuscript/act-1.md"] .prose-editor').focus();
        await page.keyboard.press('Control+Home');
        await page.keyboard.type('At dawn. ');
        await page.waitForFunction(() => /At dawn\. The tide/.test(document.querySelector('.prose-editor')?.textContent ?? ''));
        release();
        await page.waitForFunction(() => /Mara crosses the river/.test(document.querySelector('.prose-editor')?.textContent ?? ''));
        await eventually(() =>
          assert.equal(
            readFileSync(path.join(folder, 'manuscript/act-1.md'), 'utf8').split('\n---\n')[1],
            '\nAt dawn. The tide turned at noon.\n\n## Act Summary\n\nMara crosses the river.\n\nThe boats came home late.\n',
          ),
        );
        await closePage(page);
      },
      { files: { ...BOOK, 'manuscript/act-1.md': '---\ntitle: Act One\nunit_type: act\norder: 1\n---\n\nThe tide turned at noon.\n\nThe boats came home late.\n' } },
    ),
  );

  test(
    'drafts an act summary at the cursor as text, reviews the chapter and makes an image',
    withChat(async ({ session, gateway, folder, signIn, accessToken }) => {
      gateway.route('POST', '/v1/ai/responses', () => ({
        output: { markdown: '```markdown\nMara crosses the river. <img src=x onerror="window.__pwned=1">\n```' },
        usage: { inputTokens: 120, outputTokens: 30 },
      }));
      const page = await session.openPage({ init: signIn });
      await openBook(page);
      await openRow(page, 'manuscript/act-1.md');
      // the button names its model and its tier
      assert.match(await page.locator('[data-draft-act-summary] [data-model-chip]').textContent(), /Flex.*gpt-5\.4/s);
      await page.locator('[data-draft-act-summary]').click();
      const editor = page.locator('[data-prose-editor="manuscript/act-1.md"] .prose-editor');
      await page.waitForFunction(() => /Mara crosses the river/.test(document.querySelector('.prose-editor')?.textContent ?? ''));
      const [call] = gateway.requestsTo('POST', '/v1/ai/responses');
      assert.equal(call.headers.authorization, `Bearer ${accessToken}`);
      assert.equal(call.body.feature, 'act_summary');
      assert.equal(call.body.documentId, 'manuscript/act-1.md');
      assert.equal(call.body.input.actTitle, 'Act One');
      assert.equal(call.body.input.chapterCount, 2);
      assert.match(call.body.input.chapterContext, /The rain kept falling/);
      // the heading once, the raw HTML as the words it is
      assert.equal(await editor.locator('h2').first().textContent(), 'Act Summary');
      assert.match(await editor.textContent(), /<img src=x onerror="window.__pwned=1">/);
      assert.equal(await editor.locator('img').count(), 0);
      assert.equal(await page.evaluate(() => window.__pwned ?? null), null);

      // the Editorial Assistant: a review of the open chapter in a chosen mode
      const script = scriptResponses(gateway, [{ text: '- The river image works.' }]);
      await openRow(page, 'manuscript/act-1/chapter-1.md');
      await page.locator('[data-open-assistant]').click();
      const dialog = page.locator('[data-editorial-assistant]');
      await dialog.waitFor();
      // the act summary's note waits here
      assert.match(await dialog.locator('[data-ai-note]').textContent(), /^Drafted act summary from 2 chapters through Managed AI \(150 tokens\)\.$/);
      await checkAccessibility(page, 'the Editorial Assistant', '[data-editorial-assistant]');
      await dialog.locator('[data-select="review-mode"]').click();
      await page.locator('[data-select-item][data-value="line-editor"]').click();
      await dialog.locator('[data-review-passage]').click();
      await dialog.locator('[data-review-output]').waitFor();
      assert.match(await dialog.locator('[data-review-label]').textContent(), /^Line editor via Vozododer Managed AI /);
      const [review] = script.requests();
      const sent = JSON.stringify(review.input.body);
      assert.match(sent, /Review this passage as a line editor\./);
      assert.match(sent, /Selected passage:\\n# The Mill/);
      assert.ok(!sent.includes('unit_type'), 'the frontmatter stays out of the passage');

      // an image from a prompt and a look, saved into the book's assets
      gateway.route('POST', '/v1/ai/images', () => ({ id: 'img_1', response: { data: [{ b64_json: TINY_PNG }] }, usage: { inputTokens: 10, outputTokens: 0, cachedInputTokens: 0 } }));
      await dialog.getByRole('tab', { name: 'Images' }).click();
      await dialog.locator('[data-image-prompt]').fill('The old mill in the rain');
      await dialog.locator('[data-generate-image]').click();
      const image = dialog.locator('[data-generated-image]');
      await image.waitFor();
      const saved = await image.getAttribute('data-generated-image');
      assert.ok(existsSync(path.join(folder, saved)), `${saved} is in the book`);
      assert.match(await dialog.locator('[data-ai-note]').textContent(), new RegExp(`^Saved ${saved.replace(/[.]/g, '\\.')}$`));
      const [imageCall] = gateway.requestsTo('POST', '/v1/ai/images');
      assert.match(JSON.stringify(imageCall.body), /The old mill in the rain.*Apply this selected visual look:.*Look: /s);
      await checkAccessibility(page, 'the Editorial Assistant with an image', '[data-editorial-assistant]');
      await closePage(page);
    }),
  );
});

describe('act summary and the Editorial Assistant, when the gateway answers with something else', () => {
  test(
    'an answer that is not a summary or a reply inserts nothing and says so in the author\'s words',
    withChat(async ({ session, gateway, folder, signIn }) => {
      const act = path.join(folder, 'manuscript/act-1.md');
      const before = readFileSync(act, 'utf8');
      const page = await session.openPage({ init: signIn });
      await openBook(page);
      await openRow(page, 'manuscript/act-1.md');
      const editor = page.locator('[data-prose-editor="manuscript/act-1.md"] .prose-editor');
      const status = page.locator('#status');
      const NOT_UNDERSTOOD = 'Vozododer Managed AI sent an answer Vozododer could not understand. Nothing was changed.';
      const cases = [
        ['a page that is not JSON', () => ({ text: '<html>oops</html>' })],
        ['JSON without the summary', () => ({ output: {}, usage: { inputTokens: 1, outputTokens: 1 } })],
        ['an empty summary', () => ({ output: { markdown: '```markdown\n```' }, usage: { inputTokens: 1, outputTokens: 1 } })],
      ];
      for (const [what, answer] of cases) {
        gateway.routeOnce('POST', '/v1/ai/responses', answer);
        const asked = gateway.requestsTo('POST', '/v1/ai/responses').length;
        await page.locator('[data-draft-act-summary]').click();
        await eventually(() => assert.equal(gateway.requestsTo('POST', '/v1/ai/responses').length, asked + 1));
        await page.waitForFunction(() => document.querySelector('[data-draft-act-summary]')?.getAttribute('aria-busy') === 'false');
        assert.equal(await status.textContent(), NOT_UNDERSTOOD, what);
        assert.equal(await editor.locator('h2').count(), 0, what);
      }
      assert.equal(readFileSync(act, 'utf8'), before);

      // a reply the back end could not read: the reader's words stay out of the page
      gateway.route('POST', TEXT_PATH, () => ({ text: '<html>oops</html>' }));
      await openRow(page, 'manuscript/act-1/chapter-1.md');
      await page.locator('[data-open-assistant]').click();
      const dialog = page.locator('[data-editorial-assistant]');
      await dialog.locator('[data-review-passage]').click();
      await page.waitForFunction((text) => document.querySelector('[data-ai-note]')?.textContent === text, NOT_UNDERSTOOD);
      assert.doesNotMatch(await dialog.textContent(), /missing field|invalid response/);
      await closePage(page);
    }),
  );
});

/** Opens the book's Manuscript Intelligence and runs the characters' analysis once. */
async function analyseCharacters(page) {
  await openBookSettled(page);
  await page.locator('[data-section-header="Manuscript"]').click();
  await page.locator('[data-view="manuscript-intelligence"]').waitFor();
  await page.locator('[data-intelligence-tab="characters"]').click();
  await page.locator('[data-run-discovery]').click();
  await page.locator('[data-candidate="MARA"]').waitFor();
}

/**
 * What keeps the author from using Manuscript Intelligence as it stands: sideways scrolling, a
 * control drawn outside the view or under something else, the list and the inspector over each
 * other, a row's button over the candidate's name, and text with each word on a line of its own.
 */
function intelligenceLayoutProblems(page) {
  return page.evaluate(() => {
    const problems = [];
    const view = document.querySelector('[data-view="manuscript-intelligence"]');
    const bounds = view.getBoundingClientRect();
    const name = (e) => e.getAttribute('aria-label') || e.textContent.replace(/\s+/g, ' ').trim().slice(0, 40);
    const overlap = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
    const whole = document.scrollingElement;
    if (whole.scrollWidth > whole.clientWidth) problems.push(`the page scrolls sideways by ${whole.scrollWidth - whole.clientWidth}px`);
    for (const e of [view, ...view.querySelectorAll('*')]) {
      if (['auto', 'scroll'].includes(getComputedStyle(e).overflowX) && e.scrollWidth > e.clientWidth + 1)
        problems.push(`${e.tagName.toLowerCase()}${e.getAttribute('data-kind-panel') ? '[data-kind-panel]' : ''} scrolls sideways by ${e.scrollWidth - e.clientWidth}px`);
    }
    const controls = view.querySelectorAll('[role="tab"], [data-run-discovery], [data-candidate] button, [data-inspector-add], [data-intelligence-draft]');
    for (const control of controls) {
      const r = control.getBoundingClientRect();
      if (r.width < 1 || r.height < 1) {
        problems.push(`${name(control)} is not drawn`);
        continue;
      }
      if (r.left < bounds.left - 0.5 || r.right > bounds.right + 0.5) problems.push(`${name(control)} is outside the view`);
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      if (!hit || !control.contains(hit)) problems.push(`${name(control)} is covered by ${hit ? hit.tagName.toLowerCase() + ' ' + name(hit) : 'nothing'}`);
    }
    const inspector = view.querySelector('[data-inspector]')?.getBoundingClientRect();
    for (const row of view.querySelectorAll('[data-candidate]')) {
      const label = row.getAttribute('data-candidate').slice(0, 20);
      if (inspector && overlap(row.getBoundingClientRect(), inspector)) problems.push(`the inspector is over the row of ${label}`);
      const add = row.querySelector('[data-candidate-add]').getBoundingClientRect();
      if (overlap(add, row.querySelector('[data-candidate-name]').getBoundingClientRect())) problems.push(`the row's button is over the name ${label}`);
      for (const text of row.querySelectorAll('[data-candidate-name], [data-candidate-add], span.block')) {
        const words = text.textContent.trim().split(/\s+/).length;
        const range = document.createRange();
        range.selectNodeContents(text);
        const lines = new Set([...range.getClientRects()].map((b) => Math.round(b.top))).size;
        if (words > 1 && lines >= words) problems.push(`each word of "${text.textContent.trim().slice(0, 30)}" is on a line of its own`);
      }
    }
    return problems;
  });
}

describe('Manuscript Intelligence', () => {
  const discovered = {
    summary: 'Two characters carry the opening.',
    contextSummary: 'Read the two chapters of act one.',
    candidates: [
      {
        id: 'mara',
        name: 'MARA',
        kind: 'protagonist',
        confidence: 0.95,
        firstSeen: 'The Mill',
        chapters: ['The Mill'],
        description: 'A girl waiting by the river.',
        coverage: ['well-grounded', 'in-codex'],
        evidence: [{ sourcePath: 'manuscript/act-1/chapter-1.md', chapter: 'The Mill', quote: 'Mara waited by the river' }],
        proposedCodexDescription: 'Mara waits for the ferry.',
        warnings: [],
        existingCodexPath: null,
      },
      {
        id: 'ferryman',
        name: 'Ives: "the #1 ferryman"\n---\ntype: item',
        kind: 'supporting',
        confidence: 0.6,
        firstSeen: 'The Ferry',
        chapters: ['The Ferry', 'The Mill'],
        description: 'Runs the dawn ferry.',
        coverage: ['thin-description'],
        evidence: [{ sourcePath: 'manuscript/act-1/chapter-2.md', chapter: 'The Ferry', quote: 'The ferry crossed at dawn.' }],
        proposedCodexDescription: 'The ferryman of the dawn crossing.',
        warnings: ['Never named outright.'],
        existingCodexPath: null,
      },
    ],
  };

  test(
    'a discovery run lists characters with evidence and one becomes a Codex entry, once; the chat asks the manuscript',
    withChat(async ({ session, gateway, folder, signIn }) => {
      const script = scriptResponses(gateway, [{ text: JSON.stringify(discovered) }, { text: 'Mara is waiting for the ferry in "The Mill".' }]);
      const page = await session.openPage({ init: signIn });
      await openBookSettled(page);
      await page.locator('[data-section-header="Manuscript"]').click();
      await page.locator('[data-view="manuscript-intelligence"]').waitFor();
      await page.locator('[data-intelligence-tab="characters"]').click();
      await page.locator('[data-candidate="Mara"]').waitFor();
      await checkAccessibility(page, 'Manuscript Intelligence before a run', '[data-view="manuscript-intelligence"]');

      await page.locator('[data-run-discovery]').click();
      await page.locator('[data-candidate="MARA"]').waitFor();
      // each tab is named by its label and its count, apart
      await page.getByRole('tab', { name: 'Characters 2', exact: true }).waitFor();
      await page.getByRole('tab', { name: 'Chat', exact: true }).waitFor();
      const names = await page.evaluate(() => [...document.querySelectorAll('[data-candidate]')].map((e) => e.getAttribute('data-candidate')));
      // the new one first; MARA matches the Codex's Mara, which is not listed twice
      assert.deepEqual(names, [discovered.candidates[1].name, 'MARA']);
      assert.match(await textOf(page, '[data-kind-status]'), /Saved local provenance|Saved for this book/);
      const [run] = script.requests();
      assert.match(JSON.stringify(run.input.body), /Mara/);

      // the inspector shows the first candidate's evidence and draft
      assert.equal(await textOf(page, '[data-inspector-name]'), discovered.candidates[1].name);
      assert.match(await textOf(page, '[data-inspector]'), /The ferry crossed at dawn\..*Never named outright\./s);
      assert.equal(await page.locator('[data-intelligence-draft]').inputValue(), 'The ferryman of the dawn crossing.');
      await checkAccessibility(page, 'Manuscript Intelligence with candidates', '[data-view="manuscript-intelligence"]');

      await page.locator('[data-intelligence-draft]').fill('The ferryman who never gives his name.');
      await page.locator('[data-inspector-add]').click();
      await page.waitForFunction(() => /^Added .* in the Codex\.$/s.test(document.querySelector('[data-kind-status]')?.textContent ?? ''));
      const created = await page.locator('[data-inspector] .font-mono').textContent();
      const file = path.join(folder, created.trim());
      const first = readFileSync(file, 'utf8');
      // the model's name stays one quoted value: the frontmatter keeps its own type
      const frontmatter = first.split('\n---\n')[0];
      assert.match(frontmatter, /^---\ntype: character\n/);
      assert.ok(!/^type: item$/m.test(frontmatter), frontmatter);
      assert.match(first, /The ferryman who never gives his name\./);
      assert.match(first, /manuscript-discovery/);
      assert.equal(first.split('Manuscript Intelligence Update').length, 2);

      // adding it again updates the same file and adds no second note
      await page.locator('[data-inspector-add]').click();
      await page.waitForFunction(() => /^Updated .* in the Codex\.$/s.test(document.querySelector('[data-kind-status]')?.textContent ?? ''));
      const second = readFileSync(file, 'utf8');
      assert.equal(second.split('Manuscript Intelligence Update').length, 2);

      // the chat: the question with the manuscript's evidence, the answer as the manuscript's
      await page.locator('[data-intelligence-tab="chat"]').click();
      await page.locator('[data-intelligence-input]').fill('Who waits by the river?');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => /Mara is waiting for the ferry/.test(document.querySelector('[data-intelligence-message="assistant"]')?.textContent ?? ''));
      const [, ask] = script.requests();
      assert.match(JSON.stringify(ask.input.body), /Who waits by the river\?/);
      await checkAccessibility(page, 'the manuscript chat', '[data-view="manuscript-intelligence"]');
      await closePage(page);
    }),
  );

  test(
    'with both side panels open, every control can be reached at 1280×820 and at 1600×1000, and nothing scrolls sideways',
    withChat(async ({ session, gateway, signIn }) => {
      scriptResponses(gateway, [{ text: JSON.stringify(discovered) }]);
      const page = await session.openPage({ init: signIn });
      // the Editorial Board panel opened beside a chapter, then the sidebar beside it
      await openBookSettled(page);
      await openRow(page, 'manuscript/act-1/chapter-1.md');
      await openChat(page);
      await page.getByRole('button', { name: 'Show left panel' }).click();
      await page.locator('#left-pane').waitFor();
      await page.locator('[data-section-header="Manuscript"]').click();
      await page.locator('[data-view="manuscript-intelligence"]').waitFor();
      await page.locator('[data-intelligence-tab="characters"]').click();
      await page.locator('[data-run-discovery]').click();
      await page.locator('[data-candidate="MARA"]').waitFor();
      for (const size of [{ width: 1600, height: 1000 }, { width: 1280, height: 820 }]) {
        await page.setViewportSize(size);
        await page.waitForFunction((width) => window.innerWidth === width, size.width);
        assert.deepEqual(await intelligenceLayoutProblems(page), [], `${size.width}×${size.height}`);
      }
      assert.equal(await page.locator('[data-chat-panel]').count(), 1);
      assert.equal(await page.locator('#left-pane').count(), 1);
      // the row's button takes the author's click (the harness's click refuses a covered element)
      await page.locator('[data-candidate]').first().locator('[data-candidate-add]').click();
      await page.waitForFunction(() => /^Added .* in the Codex\.$/s.test(document.querySelector('[data-kind-status]')?.textContent ?? ''));
      await closePage(page);
    }),
  );

  test(
    'replies in the manuscript chat and the Editorial Assistant lay out code and tables, and fetch no picture they name',
    withChat(async ({ session, gateway, signIn }) => {
      const host = await startStandInImageHost();
      try {
        const picture = `${host.url}/live.png?d=Mara+waited`;
        const reply = `${CODE_AND_TABLE}\n![Mara waited](${picture})\n`;
        scriptResponses(gateway, [{ text: reply }, { text: reply }]);
        const page = await session.openPage({ init: signIn });
        await openBookSettled(page);
        // the reply under `css`: its picture a link, its code and table laid out, nothing fetched
        const checkReply = async (css, where, scope) => {
          await page.locator(`${css} pre`).waitFor();
          assert.equal(await page.locator(`${css} a[data-model-image]`).getAttribute('href'), picture);
          assertMarkdownLaidOut(await markdownLayout(page, css), where);
          await assertNeverFetched(page, host);
          await checkAccessibility(page, `${where}, a reply with code and a table`, scope);
        };

        // the Editorial Assistant's review of a chapter
        await openRow(page, 'manuscript/act-1/chapter-1.md');
        await page.locator('[data-open-assistant]').click();
        const dialog = page.locator('[data-editorial-assistant]');
        await dialog.locator('[data-review-passage]').click();
        await checkReply('[data-editorial-assistant] [data-review-output] .markdown', 'the Editorial Assistant', '[data-editorial-assistant]');
        await page.keyboard.press('Escape');
        await dialog.waitFor({ state: 'detached' });

        // the manuscript chat
        await page.locator('[data-section-header="Manuscript"]').click();
        await page.locator('[data-view="manuscript-intelligence"]').waitFor();
        await page.locator('[data-intelligence-tab="chat"]').click();
        await page.locator('[data-intelligence-input]').fill('What does Mara wait for?');
        await page.keyboard.press('Enter');
        const answer = '[data-intelligence-message="assistant"] .markdown';
        await checkReply(answer, 'the manuscript chat', '[data-view="manuscript-intelligence"]');

        // the conversation as stored in the book, shown again
        await page.reload();
        await page.locator('[data-view="manuscript-intelligence"]').waitFor();
        await page.locator('[data-intelligence-tab="chat"]').click();
        await page.locator(`${answer} a[data-model-image]`).waitFor();
        await assertNeverFetched(page, host);
        await closePage(page);
      } finally {
        await host.close();
      }
    }),
  );

  test(
    'a run asked for before the Codex list has come waits for it: the model hears the Codex names and the first candidate is shown',
    withChat(async ({ session, gateway, signIn }) => {
      scriptResponses(gateway, [{ text: JSON.stringify(discovered) }]);
      const page = await session.openPage({ init: [signIn, HOLD_ANSWER] });
      await openBookSettled(page);
      // the characters' Codex list, the first one the view asks for, comes late
      await page.evaluate(() => window.__hold('list_codex_entries'));
      await page.locator('[data-section-header="Manuscript"]').click();
      await page.locator('[data-view="manuscript-intelligence"]').waitFor();
      await page.waitForFunction(() => window.__holding() === 1);
      await page.locator('[data-intelligence-tab="characters"]').click();
      await page.locator('[data-run-discovery]').click();
      await page.waitForFunction(() => /^Analyzing/.test(document.querySelector('[data-run-discovery]')?.textContent.trim() ?? ''));
      await page.evaluate(() => window.__release());
      await page.locator('[data-candidate="MARA"]').waitFor();

      const asked = page.requests
        .filter((r) => r.url === '/__bridge/invoke')
        .map((r) => JSON.parse(r.body))
        .filter((call) => call.command === 'generate_manuscript_character_candidates');
      assert.equal(asked.length, 1);
      assert.deepEqual(asked[0].args.request.knownCodexNames, ['Mara']);
      // the candidate in the Codex goes after the new one, and the first listed is the one shown
      assert.equal(await page.locator('[data-inspector-name]').textContent(), discovered.candidates[1].name);
      assert.equal(await page.locator('[data-intelligence-draft]').inputValue(), 'The ferryman of the dawn crossing.');
      await closePage(page);
    }),
  );

  test(
    'a Codex draft edited while the analysis runs again stays as the author wrote it',
    withChat(async ({ session, gateway, signIn }) => {
      const [hold, release] = held();
      const again = { ...discovered, contextSummary: 'Read the two chapters again.' };
      scriptResponses(gateway, [{ text: JSON.stringify(discovered) }, { text: JSON.stringify(again), hold }]);
      const page = await session.openPage({ init: [signIn, HOLD_ANSWER] });
      await analyseCharacters(page);
      const draft = page.locator('[data-intelligence-draft]');
      assert.equal(await draft.inputValue(), 'The ferryman of the dawn crossing.');

      await page.locator('[data-run-discovery]').click();
      await page.waitForFunction(() => /^Analyzing/.test(document.querySelector('[data-run-discovery]')?.textContent.trim() ?? ''));
      await draft.fill('The ferryman who never gives his name.');
      release();
      await page.waitForFunction(() => /Read the two chapters again\./.test(document.querySelector('[data-view="manuscript-intelligence"]')?.textContent ?? ''));
      assert.equal(await draft.inputValue(), 'The ferryman who never gives his name.');
      assert.equal(await page.locator('[data-inspector-name]').textContent(), discovered.candidates[1].name);

      // what is typed while the entry is written stays unsaved: leaving asks first
      await page.evaluate(() => window.__hold('save_markdown_document'));
      await page.locator('[data-inspector-add]').click();
      await page.waitForFunction(() => window.__holding() === 1);
      await draft.fill('The ferryman who never gives his name, nor takes a fare.');
      await page.evaluate(() => window.__release());
      await page.waitForFunction(() => /^Added .* in the Codex\.$/s.test(document.querySelector('[data-kind-status]')?.textContent ?? ''));
      await page.locator('[data-section-header="Codex"]').click();
      const guard = page.locator('[data-unsaved-guard]');
      await guard.getByText(/The Codex draft/).waitFor();
      await guard.getByRole('button', { name: 'Cancel' }).click();
      assert.equal(await draft.inputValue(), 'The ferryman who never gives his name, nor takes a fare.');
      await closePage(page);
    }),
  );

  test(
    'a candidate pressed Add on twice while it is written becomes one Codex entry',
    withChat(async ({ session, gateway, folder, signIn }) => {
      scriptResponses(gateway, [{ text: JSON.stringify(discovered) }]);
      const page = await session.openPage({ init: [signIn, HOLD_ANSWER] });
      await analyseCharacters(page);
      await page.evaluate(() => window.__hold('create_codex_entry'));
      await page.locator('[data-inspector-add]').click();
      await page.waitForFunction(() => window.__holding() === 1);
      // a second press, as a quick double click gives it
      await page.evaluate(() => document.querySelector('[data-inspector-add]').click());
      await page.evaluate(() => window.__release());
      await page.waitForFunction(() => /^Added .* in the Codex\.$/s.test(document.querySelector('[data-kind-status]')?.textContent ?? ''));
      await page.waitForFunction(() => document.querySelector('[data-inspector-add]')?.disabled === false);
      const characters = await session.invoke('list_codex_entries', { request: { projectPath: folder, entryType: 'characters' } });
      assert.equal(characters.length, 2, JSON.stringify(characters.map((c) => c.path ?? c.relativePath)));
      await closePage(page);
    }),
  );

  test(
    "the chat's replies stay with their own conversation: a book left or opened again while the model answers, a question sent while the thread is read",
    withChat(
      async ({ session, gateway, signIn }) => {
        const holds = [held(), held(), held(), held()];
        scriptResponses(gateway, [
          { text: 'Mara waits by the river.' },
          { text: 'The ferry crosses at dawn.', hold: holds[0][0] },
          { text: 'The mill stands in the rain.', hold: holds[1][0] },
          { error: { status: 400, message: 'The request was rejected.', type: 'invalid_request_error' }, hold: holds[3][0] },
          { text: 'The lanternfish glows under the hull.', hold: holds[2][0] },
        ]);
        const page = await session.openPage({ init: [signIn, HOLD_CHAT_READ, HOLD_ANSWER] });
        const messages = () => page.evaluate(() => [...document.querySelectorAll('[data-intelligence-message]')].map((m) => m.textContent.replace(/\s+/g, ' ').trim()));
        const ask = async (question) => {
          await page.locator('[data-intelligence-input]').fill(question);
          await page.keyboard.press('Enter');
          await page.locator('[data-intelligence-message="user"]').filter({ hasText: question }).waitFor();
        };
        const savesNow = () => page.evaluate(() => window.__chatSaves);
        const openIntelligence = async (title) => {
          await openBook(page, title);
          // the book's opening ends on its overview
          await page.waitForFunction((t) => document.querySelector('[data-view="book-panel"] [data-book-title]')?.textContent === t, title);
          await page.locator('[data-section-header="Manuscript"]').click();
          await page.locator('[data-view="manuscript-intelligence"]').waitFor();
          await page.locator('[data-intelligence-tab="chat"]').click();
        };
        const first = ['You Who waits?', 'Manuscript Mara waits by the river.'];

        await openBookSettled(page);
        await page.locator('[data-section-header="Manuscript"]').click();
        await page.locator('[data-view="manuscript-intelligence"]').waitFor();
        await page.locator('[data-intelligence-tab="chat"]').click();
        await ask('Who waits?');
        await page.locator('[data-intelligence-message="assistant"]').waitFor();
        await eventually(async () => assert.equal(await savesNow(), 1));

        // another book opened while the model answers: the reply goes to the conversation it
        // belongs to, and never into the other book's
        await ask('When does the ferry cross?');
        await openIntelligence('Tide Tables');
        assert.deepEqual(await messages(), []);
        holds[0][1]();
        await eventually(async () => assert.equal(await savesNow(), 2));
        assert.deepEqual(await messages(), [], "the other book's chat");
        await openIntelligence('Harbour Lights');
        const second = [...first, 'You When does the ferry cross?', 'Manuscript The ferry crosses at dawn.'];
        await eventually(async () => assert.deepEqual(await messages(), second));

        // the same book opened again from the tree while the model answers: the question stays,
        // and the thread read before the reply was stored, answered after it, does not take the
        // reply off the screen
        await ask('What stands in the rain?');
        await clickHolding(page, 'load_ai_chat_session', page.locator('[data-section-header="Manuscript"]'));
        holds[1][1]();
        const third = [...second, 'You What stands in the rain?', 'Manuscript The mill stands in the rain.'];
        await eventually(async () => assert.equal(await savesNow(), 3));
        await releaseAndSettle(page);
        assert.deepEqual(await messages(), third);

        // a question that fails once its book was left and opened again: the view shows the
        // conversation as stored, what went wrong, and the question back in its input
        await ask('Where does the road end?');
        await openIntelligence('Tide Tables');
        await openIntelligence('Harbour Lights');
        holds[3][1]();
        await eventually(async () => assert.equal(await page.locator('[data-intelligence-input]').inputValue(), 'Where does the road end?'));
        await eventually(async () => assert.deepEqual(await messages(), third));
        assert.match(await textOf(page, '[data-intelligence-chat-status]'), /The request was rejected/);

        // a question sent while the stored thread is still being read waits for it
        await page.evaluate(() => sessionStorage.setItem('holdChatRead', '1'));
        await page.reload();
        await page.locator('[data-view="manuscript-intelligence"]').waitFor();
        await page.locator('[data-intelligence-tab="chat"]').click();
        await page.waitForFunction(() => window.__chatReads === 1);
        await page.locator('[data-intelligence-input]').fill('What glows under the hull?');
        await page.keyboard.press('Enter');
        await page.evaluate(() => window.__releaseChatRead());
        holds[2][1]();
        const fourth = [...third, 'You What glows under the hull?', 'Manuscript The lanternfish glows under the hull.'];
        await eventually(async () => assert.equal(await savesNow(), 1));
        assert.deepEqual(await messages(), fourth);

        // as stored
        await page.evaluate(() => sessionStorage.removeItem('holdChatRead'));
        await page.reload();
        await page.locator('[data-view="manuscript-intelligence"]').waitFor();
        await page.locator('[data-intelligence-tab="chat"]').click();
        await eventually(async () => assert.deepEqual(await messages(), fourth));
        await closePage(page);
      },
      {
        files: {
          ...BOOK,
          '../tide-tables/book.md': '---\ntype: book\ntitle: Tide Tables\n---\n\n# Tide Tables\n',
          '../tide-tables/manuscript/act-1.md': '---\ntitle: Act One\nunit_type: act\norder: 1\n---\n',
        },
      },
    ),
  );
});
