#!/usr/bin/env node
// Takes screenshots of the interface's views at 1280 × 820, in the light and the dark theme,
// into docs/screenshots/. It drives the real interface against the real back end through the
// test host, with a HOME of its own, in WebKitGTK, the engine the desktop shell shows the
// interface in (VOZ_UI_ENGINE=chromium takes them in Chromium instead, to compare); build first
// (scripts/test.sh or cmake --build build).
//
//   node scripts/screenshots.mjs [OUT_DIR]
//
// Views whose back-end commands are not in the command table yet are left out and named.
import { appendFileSync, copyFileSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

process.env.VOZ_UI_ENGINE ??= 'webkit';
const { closeBrowser, engine, startSession } = await import('../tests/ui/harness.mjs');
const { scriptResponses, startStandInGateway } = await import('../tests/ui/stand_in_gateway.mjs');
const { completeNewBookWizard, rightClickSelection, selectText } = await import('../tests/ui/writing.mjs');
const { png } = await import('../tests/ui/books.mjs');
const { chapter, missingCommands, writeBook } = await import('../tests/ui/shared.mjs');

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const outDir = path.resolve(process.argv[2] ?? path.join(root, 'docs/screenshots'));
mkdirSync(outDir, { recursive: true });

const session = await startSession();
const written = [];
const skipped = [];
const notes = [];

const hasCommands = async (...names) => (await missingCommands(session, names)).length === 0;

// Waits until every picture of the page is loaded and decoded and the page has been drawn
// since (a picture that is complete can still be undrawn for a frame in WebKitGTK).
async function imagesLoaded(page) {
  await page.waitForFunction(() => [...document.images].every((img) => img.complete));
  await page.evaluate(async () => {
    await Promise.all([...document.images].map((img) => img.decode().catch(() => {})));
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  });
}

async function shoot(page, name) {
  for (const mode of ['light', 'dark']) {
    // the shot waits for the colours to settle: a shot in the middle of the change of theme
    // shows every button and text half-way between the two
    await page.evaluate(async (m) => {
      localStorage.setItem('vozododer-theme-mode', m);
      document.documentElement.classList.toggle('dark', m === 'dark');
      document.documentElement.dataset.theme = m;
      void getComputedStyle(document.body).color;
      await Promise.all(
        document
          .getAnimations()
          .filter((a) => a instanceof CSSTransition)
          .map((a) => a.finished.catch(() => {})),
      );
    }, mode);
    await imagesLoaded(page);
    const file = path.join(outDir, `${name}-${mode}.png`);
    await page.screenshot({ path: file });
    written.push(path.relative(root, file));
  }
}

// Takes the shots of `take`; when the view cannot be reached, names it among those left out
// (with what went wrong) and goes on with the next.
async function orLeaveOut(page, name, take) {
  try {
    await take();
  } catch (error) {
    skipped.push(`${name} (${error.message.split('\n')[0]})`);
    await page.keyboard.press('Escape').catch(() => {});
  }
}

// Opens the menu of a trigger with a click, or from the keyboard where a click leaves it shut.
async function openMenu(trigger) {
  await trigger.click();
  try {
    await trigger.page.getByRole('menu').waitFor({ timeout: 3000 });
  } catch {
    notes.push(`a click left the menu of ${trigger.description} shut; it was opened from the keyboard`);
    await trigger.focus();
    await trigger.page.keyboard.press('Enter');
    await trigger.page.getByRole('menu').waitFor({ timeout: 5000 });
  }
}

// A chapter of prose in the editor, its menus, focus mode, the tree's row menu and the search.
const SAMPLE_PROSE = [
  '# The Long Silence',
  '',
  'The harbour lights went out one by one, and Mara stood at the end of the pier, counting the boats that had not come back. The wind carried the smell of *salt and diesel*, and somewhere behind her the ferry horn sounded twice.',
  '',
  '> Nobody leaves the island in winter, her grandmother used to say. Not unless the sea lets them.',
  '',
  '## Scene: The Ferry',
  '',
  'She had kept the letter folded in her coat for three weeks. **Come before the thaw**, it said, and nothing else.',
  '',
  '* * *',
  '',
  'By morning the fog had lifted from the water, and the first gulls were circling the fish market.',
  '',
].join('\n');

// An AI reply with a list, a code block whose line is longer than any panel, and a table.
const CODE_REPLY = [
  'Keep one line per crossing, so that a gap stands out:',
  '',
  '```',
  'crossing  departs  arrives  passengers',
  'dawn      05:40    06:25    Mara, Old Tomas (ferryman), the letter from the mainland that nobody admits to sending',
  '```',
  '',
  '| Crossing | Who is aboard | Chapter |',
  '| --- | --- | --- |',
  '| Dawn | Mara, Old Tomas | The Mill |',
  '| Dusk | Old Tomas | The Ferry |',
  '',
  'The dusk crossing is the one the manuscript never shows.',
].join('\n');

async function shootWritingViews(page, controls) {
  const folder = path.join(session.home, 'Documents', 'Vozododer', 'the-long-silence');
  const entries = await session.invoke('list_tree_entries', { projectPath: folder, section: 'Manuscript' });
  const chapter = entries.find((e) => e.kind === 'chapter');
  if (!chapter) {
    skipped.push('the editor (the starter book has no chapter)');
    return;
  }
  const current = await session.invoke('read_tree_entry', { projectPath: folder, relativePath: chapter.relativePath });
  const frontmatter = /^---\n[\s\S]*?\n---/.exec(current.markdown)?.[0] ?? '';
  await session.invoke('save_markdown_document', {
    request: { projectPath: folder, relativePath: chapter.relativePath, markdown: `${frontmatter}\n\n${SAMPLE_PROSE}` },
  });
  const saved = (await session.invoke('list_tree_entries', { projectPath: folder, section: 'Manuscript' })).find((e) => e.relativePath === chapter.relativePath);
  await page.locator(`[data-tree-row="${chapter.relativePath}"] [data-row-open]`).click();
  const editor = page.locator('.prose-editor');
  await editor.getByText('Come before the thaw').waitFor();
  // the row shows the chapter as the editor opened it (its title and words, read anew)
  await page.locator(`[data-tree-row="${chapter.relativePath}"] [data-word-count]`).filter({ hasText: new RegExp(`^${saved.wordCount}$`) }).waitFor({ timeout: 10_000 });
  await shoot(page, 'editor-chapter');

  await editor.locator('p').last().click();
  await page.keyboard.press('End');
  await page.keyboard.press('Enter');
  await page.keyboard.type('/hea');
  await page.locator('[data-slash-menu]').waitFor();
  await shoot(page, 'editor-slash-menu');
  await page.keyboard.press('Escape');
  await page.locator('[data-slash-menu]').waitFor({ state: 'detached' });
  for (let i = 0; i < 5; i++) await page.keyboard.press('Backspace');

  // the menu's own event: after a right button pressed through WebKitWebDriver, shifted
  // characters typed later in the session arrive without their shift ("@" as "2")
  await page.evaluate(() => {
    const box = document.querySelector('.prose-editor p').getBoundingClientRect();
    const at = { clientX: box.left + box.width / 2, clientY: box.top + box.height / 2 };
    document.elementFromPoint(at.clientX, at.clientY).dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, ...at }));
  });
  await page.locator('[data-insert-menu]').waitFor();
  await shoot(page, 'editor-insert-menu');

  await orLeaveOut(page, 'image-picker', async () => {
    await page.getByRole('menuitem', { name: 'Add image' }).click();
    const picker = page.locator('[data-image-picker]');
    await picker.getByRole('button', { name: 'Choose Ilse Marrow' }).first().waitFor();
    await imagesLoaded(page);
    await shoot(page, 'image-picker');
    await picker.getByRole('button', { name: 'Cancel' }).click();
    await picker.waitFor({ state: 'detached' });
  });

  await page.getByRole('button', { name: 'Focus mode' }).click();
  await page.locator('[data-focus-bar]').waitFor();
  await shoot(page, 'editor-focus-mode');
  await page.getByRole('button', { name: 'Exit focus mode' }).click();
  await controls.waitFor();

  const row = page.locator(`[data-tree-row="${chapter.relativePath}"]`);
  await row.hover();
  await row.getByRole('button', { name: /^Actions for / }).click();
  await page.locator('[data-row-menu]').waitFor();
  await shoot(page, 'tree-row-menu');
  await page.keyboard.press('Escape');
  await page.locator('[data-row-menu]').waitFor({ state: 'detached' });

  await controls.getByRole('button', { name: 'Search', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Search manuscript' });
  await dialog.getByRole('searchbox').fill('harbour');
  await dialog.locator('[data-search-result]').first().waitFor();
  await shoot(page, 'search-results');
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
}

// The codex (overview, a section's cards, an entry's form with its images, the image dialogs,
// a character dossier) and the Research Desk, on a book given a few entries and sources.
async function shootCodexAndResearch(page) {
  const folder = path.join(session.home, 'Documents', 'Vozododer', 'the-long-silence');
  const put = (relative, content) => {
    mkdirSync(path.dirname(path.join(folder, relative)), { recursive: true });
    writeFileSync(path.join(folder, relative), content);
  };
  const artwork = (name, relative) => {
    mkdirSync(path.dirname(path.join(folder, relative)), { recursive: true });
    copyFileSync(path.join(root, 'ui/src/lib/artwork/png', name), path.join(folder, relative));
  };
  artwork('codex-locations.png', 'assets/images/locations/old-harbor/harbor.png');
  artwork('codex-events.png', 'assets/images/locations/old-harbor/storm.png');
  artwork('persona-writing-coach.png', 'assets/images/characters/mara-vale/portrait.png');
  put(
    'codex/locations/old-harbor.md',
    '---\nname: Old Harbor\ntype: location\nshort_description: Salt, rope and the ferry slip\nimage: assets/images/locations/old-harbor/harbor.png\ngallery:\n  - assets/images/locations/old-harbor/harbor.png\n  - assets/images/locations/old-harbor/storm.png\nparent_location: Port Sable\ntags:\n  - coast\n  - trade\n---\n\n## Summary\n\nThe oldest quay of the island, where the ferry ties up in winter.\n\n## Geography\n\nA narrow bay under chalk cliffs.\n',
  );
  put('codex/locations/port-sable.md', '---\nname: Port Sable\ntype: location\nshort_description: The walled town above the bay\n---\n\n## Summary\n\nWalls and gulls.\n');
  put(
    'codex/characters/mara-vale.md',
    '---\ntype: character\nname: "Mara Vale"\ntitle: "Mara Vale"\nrole: "protagonist"\nage: "34"\nbirth: ""\ncitizenship: "Sable Free Port"\norigin: "Lower docks"\nfirst_appearance: ""\nstory_position: ""\nimage: "assets/images/characters/mara-vale/portrait.png"\naliases:\n  - "The Counter"\ngallery: []\ntags:\n  - "lead"\n---\n\n# Character Dossier - Mara Vale\n\n## Identity & Admin\n- Name: Mara Vale\n- Starting Age: 34\n- Logline: Harbour heir who counts the boats that do not come back\n\n## Description\nKeeper of the harbour ledger, stubborn and watchful.\n\n## Appearance\nSalt-grey coat, ink on her fingers.\n\n## Voice & Dialogue\nShort sentences; never says goodbye.\n',
  );
  const controls = page.getByRole('complementary', { name: 'Project controls' });
  await page.reload();
  await controls.getByRole('button', { name: 'Open The Long Silence' }).waitFor();
  // the page has put back the book it showed before the reload (a notes folder, no document)
  await page.locator('[data-section-header="Codex"]').waitFor();

  await page.locator('[data-section-header="Codex"]').click();
  await page.locator('[data-view="codex-overview"]').waitFor();
  await shoot(page, 'codex-overview');
  await page.locator('[data-codex-card="Locations"]').click();
  await page.locator('[data-codex-entry="codex/locations/old-harbor.md"] img').waitFor();
  await shoot(page, 'codex-collection');
  await page.locator('[data-codex-entry="codex/locations/old-harbor.md"]').click();
  await page.locator('[data-view="codex-entry"] [data-primary-image] img').waitFor();
  await shoot(page, 'codex-entry-form');
  await page.getByRole('button', { name: 'Open image gallery' }).click();
  await page.locator('[data-image-preview] img').first().waitFor();
  await shoot(page, 'codex-image-preview');
  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: 'Generate new' }).click();
  await page.locator('[data-image-generate]').waitFor();
  await shoot(page, 'codex-image-generate');
  await page.keyboard.press('Escape');

  await page.locator('[data-section-header="Characters"]').click();
  await page.locator('[data-tree-row="codex/characters/mara-vale.md"] [data-row-open]').click();
  await page.locator('[data-view="dossier"] [data-primary-image] img').waitFor();
  await shoot(page, 'dossier');
  await page.locator('[data-section-header="Characters"]').hover();
  await page.getByRole('button', { name: 'Actions for Characters' }).click();
  await page.getByRole('menuitem', { name: 'Add character' }).click();
  await page.getByRole('heading', { name: 'New character dossier' }).waitFor();
  await shoot(page, 'dossier-new');

  if (!(await hasCommands('list_research_items', 'save_research_item', 'import_research_sources'))) {
    skipped.push('Research Desk (research commands missing)');
    return;
  }
  const save = (request) => session.invoke('save_research_item', { request: { projectPath: folder, scopeType: 'book', scopeId: folder, status: 'active', tags: [], ...request } });
  const collection = await save({ title: 'Harbour history', kind: 'collection' });
  const source = await save({
    title: 'Registers of the Sable Customs House',
    kind: 'source',
    sourceType: 'archive_item',
    collectionId: collection.item.id,
    summary: 'Ship arrivals and cargo, 1890-1899',
    tags: ['ships', 'customs'],
    sourceMetadata: { citationKey: 'sable1899', authors: ['Ann Lee', 'Bo Park'], publisher: 'Sable Archive', issuedDate: '1899', sourceFormat: 'manual' },
  });
  await save({ title: 'Ferries never sail in January', kind: 'canon_note', body: 'Winter rule of the island; the plot depends on it.' });
  await save({ title: 'The ledger as a map', kind: 'idea', collectionId: collection.item.id });
  await session.invoke('add_research_note', { request: { projectPath: folder, researchItemId: source.item.id, noteType: 'general', body: 'Check the 1893 volume for the lost ferry.' } });
  await session.invoke('add_research_link', {
    request: { projectPath: folder, researchItemId: source.item.id, targetType: 'character', targetId: 'Mara Vale', targetLabel: 'Mara Vale', relationshipType: 'supports' },
  });
  await page.locator('[data-section-header="Research Desk"]').click();
  await page.locator('[data-research-item="Registers of the Sable Customs House"]').click();
  await page.locator('[data-research-links]').waitFor();
  await shoot(page, 'research-desk');
  await page.evaluate(() => document.querySelector('[data-research-notes]')?.scrollIntoView({ block: 'end' }));
  await shoot(page, 'research-desk-panels');
}

// The Editorial Board chat, in a session of its own: a book with two chapters, signed in, and
// a stand-in of the managed gateway whose model reads the chapter, proposes a codex entry and
// answers with a quote.
async function shootBoardChat() {
  const { startStandInSignIn } = await import('../tests/ui/stand_in_sign_in.mjs');
  const { sessionInit, signedInSession } = await import('../tests/ui/signed_in.mjs');
  const gateway = await startStandInGateway();
  const auth = await startStandInSignIn();
  const chat = await startSession({
    prepare(home) {
      writeBook(home, 'harbour-lights', {
        'book.md': '---\ntype: book\ntitle: Harbour Lights\ngenre: Mystery\naudience_age_group: adult\n---\n\n# Harbour Lights\n',
        'manuscript/act-1.md': '---\ntitle: Act One\nunit_type: act\norder: 1\n---\n',
        'manuscript/act-1/chapter-1.md': chapter('The Mill', 1, SAMPLE_PROSE),
      });
    },
    settings: { aiGatewayUrl: gateway.url, authUrl: auth.url, authPublishableKey: auth.publishableKey },
  });
  let release;
  const hold = new Promise((resolve) => (release = resolve));
  scriptResponses(gateway, [
    { commentary: 'Reading the chapter.', calls: [{ name: 'get_manuscript_context', arguments: { ref: 'current' } }] },
    {
      calls: [
        {
          name: 'propose_codex_create',
          arguments: { entryType: 'character', name: 'Old Tomas', changeSummary: 'The ferryman is named but has no entry yet.', fields: [{ name: 'role', value: 'mentor' }], proposedMarkdown: '' },
        },
      ],
      hold,
    },
    {
      text: [
        'The opening works because it withholds: the letter arrives before we know who sent it.',
        '',
        '> By morning the fog had lifted from the water',
        '',
        '1. **Keep the fog image.** It sets the mood and pays off when the ferry returns.',
        '2. **Name the ferryman.** He appears twice without a name; I proposed a codex entry.',
      ].join('\n'),
    },
    { text: CODE_REPLY },
  ]);
  const page = await chat.openPage({ init: sessionInit(await signedInSession(auth)) });
  try {
    const side = page.getByRole('complementary', { name: 'Project controls' });
    await side.locator('[data-library-book]').filter({ hasText: 'Harbour Lights' }).click();
    await page.locator('[data-tree-row="manuscript/act-1/chapter-1.md"] [data-row-open]').click();
    await page.locator('.prose-editor').waitFor();
    await page.locator('[data-right-panel-toggle]').click();
    await page.locator('[data-persona-picker]').waitFor();
    await shoot(page, 'board-chat-personas');
    await page.locator('[data-persona-option="developmental-editor"]').click();
    await page.locator('[data-chat-greeting]').waitFor();
    await shoot(page, 'board-chat-greeting');

    await page.locator('[data-chat-input]').fill('Does the opening of this chapter hold a first-time reader?');
    await page.locator('[data-chat-send]').click();
    await page.locator('[data-progress-row="done"]').first().waitFor();
    await shoot(page, 'board-chat-progress');
    release();
    await page.locator('[data-chat-message="assistant"]').waitFor();
    await page.locator('[data-evidence-toggle]').click();
    await page.locator('[data-evidence]').waitFor();
    await shoot(page, 'board-chat-reply');
    await page.locator('[data-chat-messages]').evaluate((el) => (el.scrollTop = el.scrollHeight));
    await shoot(page, 'board-chat-proposal');

    await page.locator('[data-peek-prompt]').click();
    await page.locator('[data-prompt-review]').waitFor();
    await shoot(page, 'board-chat-prompt-review');
    await page.keyboard.press('Escape');
    await page.locator('[data-prompt-review]').waitFor({ state: 'detached' });
    await page.locator('[data-chat-debug]').click();
    await page.locator('[data-chat-debug-dialog]').waitFor();
    await shoot(page, 'board-chat-debug');
    await page.keyboard.press('Escape');
    await page.locator('[data-chat-debug-dialog]').waitFor({ state: 'detached' });

    // a reply with a code block and a table, brought into view as it comes
    await page.locator('[data-chat-input]').fill('How would a continuity table for the ferry look?');
    await page.locator('[data-chat-send]').click();
    await page.locator('[data-chat-message="assistant"] table').waitFor();
    await shoot(page, 'board-chat-code');
  } finally {
    release();
    await page.close();
    await chat.close();
    await gateway.close();
    await auth.close();
  }
}

// Settings > AI and Token Usage, the Editorial Board, Manuscript Intelligence and the Editorial
// Assistant, against a stand-in of the managed gateway.
async function shootAiViews() {
  const { startStandInSignIn } = await import('../tests/ui/stand_in_sign_in.mjs');
  const auth = await startStandInSignIn();
  const gateway = await startStandInGateway();
  const month = new Date().toISOString().slice(0, 7);
  let ai;
  let page;
  try {
    ai = await startSession({
      prepare(home) {
        const folder = path.join(home, 'Documents', 'Vozododer', 'harbour-lights');
        const usage = (day, feature, model, input, output, cost) =>
          JSON.stringify({ id: `u${day}${feature}`, operationId: 'op', createdAt: `${month}-${day}T10:00:00Z`, provider: 'openai', model, feature, stage: 'final', status: 'ok', durationMs: 4200, metadata: null, inputTokens: input, outputTokens: output, totalTokens: input + output, estimatedCostUsd: cost });
        const files = {
          'book.md': '---\ntype: book\ntitle: Harbour Lights\ngenre: Mystery\naudience_age_group: adult\n---\n\n# Harbour Lights\n',
          'manuscript/act-1.md': '---\ntitle: Act One\nunit_type: act\norder: 1\n---\n',
          'manuscript/act-1/chapter-1.md': `---\ntitle: The Mill\nunit_type: chapter\norder: 1\ninclude_in_manuscript: true\n---\n\n${SAMPLE_PROSE}`,
          'codex/characters/mara-vale.md': '---\ntype: character\nname: "Mara Vale"\ntitle: "Mara Vale"\n---\n\n# Character Dossier - Mara Vale\n',
          '.vozododer/ai/usage.jsonl': [
            usage('02', 'ai_chat', 'gpt-5.5', 18200, 2400, 0.41),
            usage('03', 'manuscript_discovery', 'gpt-5.5', 9100, 1800, 0.22),
            usage('05', 'word_synonyms', 'gpt-5.4-nano', 300, 60, null),
          ].join('\n'),
        };
        for (const [relative, text] of Object.entries(files)) {
          mkdirSync(path.dirname(path.join(folder, relative)), { recursive: true });
          writeFileSync(path.join(folder, relative), text);
        }
      },
      settings: { aiGatewayUrl: gateway.url, authUrl: auth.url, authPublishableKey: auth.publishableKey },
    });
    // a confirmed account, signed in as its client keeps the session
    const post = (where, body) =>
      fetch(`${auth.url}/auth/v1/${where}`, { method: 'POST', headers: { apikey: auth.publishableKey, 'content-type': 'application/json' }, body: JSON.stringify(body) });
    await post('signup', { email: 'ada@example.test', password: 'correct horse 9' });
    await auth.openLink((await auth.waitForMail('ada@example.test')).link);
    const signedIn = await (await post('token?grant_type=password', { email: 'ada@example.test', password: 'correct horse 9' })).json();
    const price = (model, displayName, input, output) => ({ model, displayName, inputPerMillionUsd: input, cachedInputPerMillionUsd: input / 10, outputPerMillionUsd: output });
    const settings = {
      categories: [
        { id: 'deep_manuscript', label: 'Deep manuscript', description: 'Whole-manuscript reading and review.', usedFor: 'Board chat, editorial review, discovery', models: [price('gpt-5.5', 'GPT-5.5', 4, 16), price('gpt-5.4', 'GPT-5.4', 2, 8)], selectedModel: 'gpt-5.5', defaultModel: 'gpt-5.5', locked: false },
        { id: 'quick_word_tools', label: 'Quick word tools', description: 'Definitions, synonyms and weak-word checks.', usedFor: 'Word assistant, note titles', models: [price('gpt-5.4-nano', 'GPT-5.4 nano', 0.2, 0.8)], selectedModel: 'gpt-5.4-nano', defaultModel: 'gpt-5.4-nano', locked: true },
      ],
      featureDefaults: [
        { featureId: 'ai_review', label: 'Editorial review', categoryLabel: 'Deep manuscript', displayName: 'GPT-5.5', model: 'gpt-5.5', executionTier: 'flex' },
        { featureId: 'word_synonyms', label: 'Synonyms', categoryLabel: 'Quick word tools', displayName: 'GPT-5.4 nano', model: 'gpt-5.4-nano', executionTier: 'fast' },
      ],
      executionTiers: [],
      pricing: [{ ...price('gpt-5.5', 'GPT-5.5', 4, 16), pricingSourceUrl: 'https://openai.com/api/pricing/', pricingSourceCheckedAt: `${month}-01T00:00:00Z` }],
      usage: { periodStart: `${month}-01T00:00:00Z`, periodEnd: `${month}-28T00:00:00Z`, managedRequests: 42, personalRequests: 9, inputTokens: 81200, outputTokens: 12400, imageCount: 3 },
      usageByModel: [{ displayName: 'GPT-5.5', model: 'gpt-5.5', keySource: 'user_personal', executionTier: 'flex', requestCount: 9, inputTokens: 78000, cachedInputTokens: 12000, outputTokens: 11800 }],
      usageByExecutionTier: [{ executionTier: 'flex', keySource: 'user_personal', inputTokens: 78000, outputTokens: 11800 }],
      usageByKeySource: [{ keySource: 'user_personal', requestCount: 9, inputTokens: 78000, outputTokens: 11800 }],
    };
    gateway.route('GET', '/v1/ai/model-settings/me', () => settings);
    gateway.route('GET', '/v1/ai/personal-openai-key/me', () => ({ status: 200, body: { configured: false, status: 'missing', last4: null, validatedAt: null } }));
    scriptResponses(gateway, [
      {
        text: JSON.stringify({
          summary: 'Two characters carry the opening chapter.',
          contextSummary: 'Read one chapter of act one.',
          candidates: [
            { id: 'tomas', name: 'Old Tomas', kind: 'supporting', confidence: 0.72, firstSeen: 'The Mill', chapters: ['The Mill'], description: 'The ferryman who brings the letter.', coverage: ['thin-description', 'minor-presence'], evidence: [{ sourcePath: 'manuscript/act-1/chapter-1.md', chapter: 'The Mill', quote: 'the ferry came in with one passenger' }], proposedCodexDescription: 'Old Tomas runs the dawn ferry and carries the island its letters.', warnings: ['Named only once.'], existingCodexPath: null },
            { id: 'mara', name: 'Mara Vale', kind: 'protagonist', confidence: 0.96, firstSeen: 'The Mill', chapters: ['The Mill'], description: 'Keeps the harbour ledger and waits by the water.', coverage: ['well-grounded', 'in-codex'], evidence: [{ sourcePath: 'manuscript/act-1/chapter-1.md', chapter: 'The Mill', quote: 'By morning the fog had lifted from the water' }], proposedCodexDescription: '', warnings: [], existingCodexPath: null },
          ],
        }),
      },
      { text: CODE_REPLY },
      { text: CODE_REPLY },
    ]);
    page = await ai.openPage({
      init: {
        fn: (value) => localStorage.setItem('vozododer-auth-session', value),
        arg: JSON.stringify(signedIn),
      },
    });
    const side = page.getByRole('complementary', { name: 'Project controls' });
    await side.locator('[data-library-book]').filter({ hasText: 'Harbour Lights' }).click();
    await page.locator('[data-view="book-panel"]').waitFor();
    await page.locator('[data-board-row="writing-coach"]').waitFor();

    await page.locator('[data-section-header="Manuscript"]').click();
    await page.locator('[data-view="manuscript-intelligence"]').waitFor();
    await page.locator('[data-run-discovery]').click();
    await page.locator('[data-candidate="Old Tomas"]').waitFor();
    await shoot(page, 'manuscript-intelligence');

    await page.locator('[data-board-row="first-time-reader"]').click();
    await page.locator('[data-member-page="first-time-reader"]').waitFor();
    await page.waitForFunction(() => document.querySelector('[data-board-status]')?.textContent === 'Using built-in defaults');
    await shoot(page, 'editorial-board-member');
    await page.getByRole('button', { name: 'All members' }).click();
    await page.locator('[data-board-member]').first().waitFor();
    await shoot(page, 'editorial-board');

    // the Manuscript header folded the tree when it opened the view: unfold it again
    await page.locator('[data-section-header="Manuscript"]').click();
    await page.locator('[data-tree-row="manuscript/act-1/chapter-1.md"] [data-row-open]').click();
    await page.locator('.prose-editor').waitFor();
    await page.locator('[data-open-assistant]').click();
    await page.locator('[data-editorial-assistant]').waitFor();
    await shoot(page, 'editorial-assistant');
    await page.locator('[data-review-passage]').click();
    await page.locator('[data-review-output] table').waitFor();
    await shoot(page, 'editorial-assistant-review');
    await page.keyboard.press('Escape');
    await page.locator('[data-editorial-assistant]').waitFor({ state: 'detached' });

    // Manuscript Intelligence beside the sidebar and the Editorial Board panel, and its chat
    await page.locator('[data-right-panel-toggle]').click();
    await page.locator('[data-persona-option="developmental-editor"]').click();
    await page.getByRole('button', { name: 'Show left panel' }).click();
    await page.locator('[data-section-header="Manuscript"]').click();
    await page.locator('[data-view="manuscript-intelligence"]').waitFor();
    await page.locator('[data-intelligence-tab="characters"]').click();
    await page.locator('[data-candidate="Old Tomas"]').waitFor();
    await shoot(page, 'manuscript-intelligence-panels');
    await page.locator('[data-intelligence-tab="chat"]').click();
    await page.locator('[data-intelligence-input]').fill('Which crossings does the manuscript show?');
    await page.keyboard.press('Enter');
    await page.locator('[data-intelligence-message="assistant"] table').waitFor();
    await shoot(page, 'manuscript-intelligence-chat');
    await page.locator('[data-chat-panel]').getByRole('button', { name: 'Hide right panel' }).click();

    await side.getByRole('button', { name: 'Settings', exact: true }).click();
    await side.getByRole('button', { name: 'AI' }).click();
    await page.waitForFunction(() => document.querySelector('[data-ai-success]') !== null);
    for (const card of ['managed-ai', 'request-categories']) await page.locator(`#ai-card-${card}`).click();
    await page.locator('[data-category="deep_manuscript"]').waitFor();
    await shoot(page, 'ai-settings');
    // the pricing card at one tier: the tier's button shows it is the one chosen
    await page.locator('#ai-card-model-pricing').click();
    await page.locator('[data-pricing-tier="flex"]').click();
    await page.locator('[data-pricing]').scrollIntoViewIfNeeded();
    await shoot(page, 'ai-settings-pricing');
    await page.locator('[data-open-token-usage]').click();
    await page.locator('[data-usage-totals]').waitFor();
    await shoot(page, 'token-usage');

    // an act, with the act summary's button naming its model and tier
    await side.getByRole('button', { name: 'Back to books' }).click();
    // the Manuscript header folded the tree again when it opened the view beside the panels
    const manuscript = page.locator('[data-section-header="Manuscript"]');
    await manuscript.waitFor();
    if ((await manuscript.getAttribute('aria-expanded')) === 'false') await manuscript.click();
    await page.locator('[data-tree-row="manuscript/act-1.md"] [data-row-open]').click();
    await page.locator('[data-draft-act-summary]').waitFor();
    await shoot(page, 'editor-act');
  } finally {
    await page?.close();
    await ai?.close();
    await gateway.close();
    await auth.close();
  }
}

// Annotations, an image's layout, the word assistant, a note's source link, the notes gallery
// and the Annotations settings view, in the starter book's second chapter and its notes.
const NOTED_PROSE = [
  'The ferry left at dawn. Mara looked at the quiet harbour and did not wave.',
  '',
  '![The harbour at dusk](assets/images/harbour.png)',
  '',
  'Her grandmother had said the tide turns for no one, and the island believed it.',
  '',
].join('\n');

async function shootNotesAndAnnotations(page, controls) {
  const folder = path.join(session.home, 'Documents', 'Vozododer', 'the-long-silence');
  const [second] = (await session.invoke('list_tree_entries', { projectPath: folder, section: 'Manuscript' })).filter((e) => e.kind === 'chapter');
  if (!second) {
    skipped.push('annotations and notes (the starter book has no chapter)');
    return;
  }
  // a chapter without notes
  const { entry: first } = await session.invoke('create_manuscript_unit', {
    request: { projectPath: folder, parentPath: second.relativePath, afterPath: second.relativePath, unitType: 'chapter' },
  });
  mkdirSync(path.join(folder, 'assets/images'), { recursive: true });
  copyFileSync(path.join(root, 'ui/src/lib/artwork/png/empty-atelier-main.png'), path.join(folder, 'assets/images/harbour.png'));
  const current = await session.invoke('read_tree_entry', { projectPath: folder, relativePath: second.relativePath });
  const frontmatter = /^---\n[\s\S]*?\n---/.exec(current.markdown)?.[0] ?? '';
  await session.invoke('save_markdown_document', {
    request: { projectPath: folder, relativePath: second.relativePath, markdown: `${frontmatter}\n\n${NOTED_PROSE}` },
  });
  const { entry: note } = await session.invoke('create_project_note', { request: { projectPath: folder, section: 'Manuscript', parentPath: second.relativePath } });
  const noteDoc = await session.invoke('read_tree_entry', { projectPath: folder, relativePath: note.relativePath });
  const noteFrontmatter = (/^---\n[\s\S]*?\n---/.exec(noteDoc.markdown)?.[0] ?? '---\ntype: note\n---').replace(/\ntitle: .*\n/, '\ntitle: The tide line\n');
  await session.invoke('save_markdown_document', {
    request: {
      projectPath: folder,
      relativePath: note.relativePath,
      markdown: `${noteFrontmatter}\n\nGrandmother's saying carries the chapter: \u201cthe tide turns for no one\u201d[[locate:the tide turns for no one]]. Bring it back at the end.\n`,
    },
  });
  // a reply of a board member kept as a note of the chapter
  const { entry: captured } = await session.invoke('create_project_note', { request: { projectPath: folder, section: 'Manuscript', parentPath: second.relativePath } });
  const capturedDoc = await session.invoke('read_tree_entry', { projectPath: folder, relativePath: captured.relativePath });
  await session.invoke('save_markdown_document', {
    request: {
      projectPath: folder,
      relativePath: captured.relativePath,
      markdown: `${(/^---\n[\s\S]*?\n---/.exec(capturedDoc.markdown)?.[0] ?? '---\ntype: note\n---')
        .replace(/\ntitle: .*\n/, '\ntitle: Let her wave\n')
        .replace(/\n---$/, '\nboard_member_id: writing-coach\nboard_member_name: Writing Coach\n---')}\n\nThe cold farewell lands harder if she almost waves.\n`,
    },
  });
  await page.reload();
  await controls.getByRole('button', { name: 'Open The Long Silence' }).waitFor();

  const row = (relativePath) => page.locator(`[data-tree-row="${relativePath}"] [data-row-open]`);
  await row(second.relativePath).click();
  await page.locator(`[data-prose-editor="${second.relativePath}"] .prose-editor`).waitFor();
  await imagesLoaded(page);

  // a mark made with "@", then the composer over the next selection
  await selectText(page, 'did not wave');
  await page.keyboard.type('@tone Too cold for the moment?');
  await page.keyboard.press('Enter');
  await page.locator('[data-annotation-capsule]').waitFor();
  await selectText(page, 'the island believed it');
  await page.keyboard.type('@s');
  await page.locator('[data-annotation-hints]').waitFor();
  await shoot(page, 'editor-annotation-composer');
  await page.keyboard.press('Escape');

  await page.locator('[data-annotation-capsule]').first().click();
  await page.locator('[data-annotation-popover]').waitFor();
  await page.getByRole('textbox', { name: 'Annotation note' }).fill('Too cold for the moment? Let her wave once, then regret it.');
  await shoot(page, 'editor-annotation-popover');
  await page.locator('[data-annotation-popover]').getByRole('button', { name: 'Delete' }).click();
  await page.getByRole('alertdialog').waitFor();
  await shoot(page, 'editor-annotation-delete');
  await page.keyboard.press('Escape');
  await page.getByRole('alertdialog').waitFor({ state: 'detached' });
  await page.keyboard.press('Escape');

  await page.locator('.prose-figure').click();
  await page.getByRole('dialog', { name: 'Image layout controls' }).getByRole('button', { name: 'Medium' }).click();
  await page.getByRole('textbox', { name: 'Caption' }).fill('The harbour at dusk');
  await page.getByRole('dialog', { name: 'Image layout controls' }).getByRole('button', { name: 'Center' }).click();
  await page.locator('.prose-figure figcaption').waitFor();
  await shoot(page, 'editor-image-layout');
  await page.keyboard.press('Escape');

  await selectText(page, 'looked');
  await rightClickSelection(page);
  const assistant = page.locator('[data-word-assistant]');
  await assistant.waitFor();
  await shoot(page, 'editor-word-assistant');
  await assistant.getByRole('button', { name: 'Synonyms' }).click();
  await assistant.locator('[data-word-result]').waitFor();
  await shoot(page, 'editor-word-assistant-result');
  await page.keyboard.press('Escape');
  await selectText(page, 'Mara');
  await rightClickSelection(page);
  await assistant.getByRole('button', { name: /Check Codex/ }).click();
  await assistant.locator('[data-codex-create]').waitFor();
  await shoot(page, 'editor-word-assistant-codex');
  await page.keyboard.press('Escape');

  // the chapter's notes as cards; a note with its source link; a chapter without notes
  await row(`__vozododer__/chapter-notes/${encodeURIComponent(second.relativePath)}`).click();
  await page.locator(`[data-note-card="${note.relativePath}"] [data-note-excerpt]`).filter({ hasText: 'carries the chapter' }).waitFor();
  await page.locator(`[data-tree-row="${captured.relativePath}"] img`).waitFor();
  await shoot(page, 'notes-gallery');
  await page.locator(`[data-note-card="${note.relativePath}"]`).click();
  await page.locator('[data-note-source-link]').waitFor();
  await shoot(page, 'note-source-link');
  await row(first.relativePath).click();
  await page.locator(`[data-prose-editor="${first.relativePath}"]`).waitFor();
  await row(`__vozododer__/chapter-notes/${encodeURIComponent(first.relativePath)}`).click();
  await page.locator('[data-notes-empty]').waitFor();
  await imagesLoaded(page);
  await shoot(page, 'notes-gallery-empty');

  // a new beat sheet, listed under its chapter
  await row(second.relativePath).click();
  await page.getByRole('button', { name: 'Beat Sheet' }).click();
  await page.locator(`[data-tree-row$=".beat-sheet.md"]`).waitFor();
  await page.locator('[data-prose-editor$=".beat-sheet.md"] .prose-editor h1').waitFor();
  await shoot(page, 'editor-beat-sheet');

  await controls.getByRole('button', { name: 'Settings' }).click();
  await controls.getByRole('button', { name: 'Annotations' }).click();
  await page.locator('[data-view="annotation-settings"]').waitFor();
  await shoot(page, 'settings-annotations');
  await controls.getByRole('button', { name: 'Back to books' }).click();
}

// Codex entries with pictures, for the image picker.
function addCodexImages(folder) {
  const artwork = path.join(root, 'ui/src/lib/artwork/png');
  mkdirSync(path.join(folder, 'assets', 'images'), { recursive: true });
  copyFileSync(path.join(artwork, 'persona-writing-coach.png'), path.join(folder, 'assets', 'images', 'ilse.png'));
  copyFileSync(path.join(artwork, 'codex-items.png'), path.join(folder, 'assets', 'images', 'lantern.png'));
  mkdirSync(path.join(folder, 'codex', 'characters'), { recursive: true });
  writeFileSync(
    path.join(folder, 'codex', 'characters', 'ilse-marrow.md'),
    '---\ntype: character\nname: Ilse Marrow\nimage: assets/images/ilse.png\ngallery: assets/images/lantern.png\n---\n\n# Ilse Marrow\n',
  );
}

// The book panel: summary, print preview with its PDF, snapshots, and Project Health.
async function shootBookViews(page, controls) {
  const folder = path.join(session.home, 'Documents', 'Vozododer', 'the-long-silence');
  await controls.getByText('The Long Silence', { exact: true }).first().click();
  const panel = page.locator('[data-view="book-panel"]');
  await panel.waitFor();
  await panel.getByLabel('Subtitle').fill('A novel of the northern islands');
  await panel.getByLabel('Back cover tagline').fill('Nobody leaves the island in winter.');
  await panel.getByLabel('Subtitle').press('Enter');
  await panel.locator('[data-summary-dirty]').waitFor({ state: 'detached' });
  await shoot(page, 'book-summary');

  await orLeaveOut(page, 'book-print-preview', async () => {
    await panel.getByRole('tab', { name: 'Print Preview' }).click();
    await panel.locator('[data-pdf-viewer][data-page]').waitFor({ timeout: 120_000 });
    await shoot(page, 'book-print-preview');
  });

  await orLeaveOut(page, 'book-print-preview-progress', async () => {
    // a layout change: the shown PDF stays while the next one is made (its answer held here)
    await page.evaluate(() => {
      const bridge = window.__VOZODODER__;
      const invoke = bridge.invoke;
      const held = new Promise((go) => (window.__releasePreview = go));
      bridge.invoke = async (command, args) => {
        const answer = await invoke(command, args);
        if (command === 'generate_book_preview_pdf') {
          await held;
          bridge.invoke = invoke;
        }
        return answer;
      };
    });
    await panel.getByRole('button', { name: 'Type' }).click();
    await panel.getByLabel('Line height').fill('1.6');
    await panel.locator('[data-preview-progress]').waitFor();
    await shoot(page, 'book-print-preview-progress');
    await page.evaluate(() => window.__releasePreview());
    await panel.locator('[data-preview-progress]').waitFor({ state: 'detached', timeout: 120_000 });
  });

  await orLeaveOut(page, 'book-version-control', async () => {
    await panel.getByRole('tab', { name: 'Version Control' }).click();
    await panel.getByLabel('What changed in this snapshot?').fill('First full draft');
    await panel.getByRole('button', { name: 'Create First Snapshot' }).click();
    await panel.locator('[data-history] li').first().waitFor();
    appendFileSync(path.join(folder, 'book.md'), '\n');
    writeFileSync(path.join(folder, 'notes-from-the-ferry.md'), '# Notes from the ferry\n');
    await panel.getByRole('button', { name: 'Refresh' }).first().click();
    await panel.locator('[data-changed-files]').waitFor();
    await shoot(page, 'book-version-control');
    rmSync(path.join(folder, 'notes-from-the-ferry.md'));
  });

  await orLeaveOut(page, 'project-health', async () => {
    rmSync(path.join(folder, '.vozododer', 'index.sqlite'), { force: true });
    await panel.getByRole('button', { name: 'Project Health' }).click();
    const dialog = page.getByRole('dialog', { name: 'Project Health' });
    await dialog.getByRole('button', { name: 'Check' }).click();
    await dialog.locator('[data-health-issue]').first().waitFor();
    await shoot(page, 'project-health');
    await dialog.getByRole('button', { name: 'Close' }).click();
    await dialog.waitFor({ state: 'detached' });
  });
}

// The covers tab of the book panel, with a generated wraparound cover and its desk view on disk.
async function shootCovers() {
  const day = 'assets/images/generated/2026-01-02';
  const mix = (a, b, t) => a.map((v, i) => Math.round(v + (b[i] - v) * t));
  // a night harbour: a dark sky over a lit horizon, the spine darker
  const flat = png(464, 340, (x, y) => {
    const sky = mix([18, 32, 64], [214, 140, 60], Math.max(0, (y - 120) / 220));
    return x > 224 && x < 240 ? mix(sky, [10, 12, 20], 0.6) : sky;
  });
  const desk = png(400, 300, (x, y) => (y > 190 ? mix([92, 60, 36], [60, 38, 22], y / 300) : x > 130 && x < 270 && y > 40 ? mix([18, 32, 64], [214, 140, 60], (y - 40) / 150) : [200, 190, 170]));
  const version = (id, label, createdAt, flatImage, deskImage) => ({
    id, label, createdAt, flatImage, flatPrompt: 'A drowned bell under harbour lights.', flatPromptSnapshot: {}, deskImage, deskPrompt: deskImage ? 'On a walnut desk.' : '', deskOptionsSnapshot: {}, provenanceIds: [],
  });
  const comment = (v) => `<!-- vozododer:cover-version:${encodeURIComponent(JSON.stringify(v))} -->`;
  const v2 = version('cover-version-2', 'Version 2 · Jan 2, 11:20 AM', '2026-01-02T11:20:00.000Z', `${day}/harbour-lights-wraparound-cover.png`, `${day}/harbour-lights-desk-mockup.png`);
  const v1 = version('cover-version-1', 'Version 1 · Jan 2, 10:05 AM', '2026-01-02T10:05:00.000Z', `${day}/harbour-lights-wraparound-cover.png`, '');
  const covers = [
    '### Hero cover', '', '#### Physical Layout', '', '**trim_width_in:** 5.5', '**trim_height_in:** 8.5', '**spine_width_in:** 0.6', '',
    '#### Style and Mood', '', '**art_style:** Watercolor Illustration', '', '#### Generated Cover Versions', '',
    '<!-- vozododer:selected-cover-version:cover-version-2 -->', '', '##### Version 2', '', comment(v2), '', '##### Version 1', '', comment(v1), '',
    '### Night edition', '', '#### Physical Layout', '', '**trim_width_in:** 6',
  ].join('\n');
  const cover = await startSession({
    prepare(home) {
      const folder = path.join(home, 'Documents', 'Vozododer', 'harbour-lights');
      const files = {
        'book.md': `---\ntype: book\ntitle: Harbour Lights\nauthor_name: Ann Lee\ngenre: Mystery\naudience_age_group: adult\n---\n\n## Overview\n\nA lighthouse keeper and a drowned bell.\n\n## Book Covers\n\n${covers}\n`,
        [`${day}/harbour-lights-wraparound-cover.png`]: flat,
        [`${day}/harbour-lights-desk-mockup.png`]: desk,
      };
      for (const [relative, content] of Object.entries(files)) {
        mkdirSync(path.dirname(path.join(folder, relative)), { recursive: true });
        writeFileSync(path.join(folder, relative), content);
      }
    },
  });
  try {
    const page = await cover.openPage();
    await page.locator('[data-listening="true"]').waitFor();
    const list = page.getByRole('complementary', { name: 'Project controls' });
    await list.locator('[data-library-book]').filter({ hasText: 'Harbour Lights' }).first().click();
    const panel = page.locator('[data-view="book-panel"]');
    await panel.waitFor();
    await panel.getByRole('tab', { name: 'Book Covers' }).click();
    await page.locator('[data-flat-preview] img').waitFor();
    await page.locator('[data-desk-preview] img').waitFor();
    await shoot(page, 'book-covers');
    await page.locator('[data-cover-card="1"]').click();
    await page.locator('[data-flat-placeholder]').waitFor();
    await shoot(page, 'book-covers-new');
    // the prompt a new cover would send, built from its fields and the book
    await page.locator('[data-review-prompt="flat"]').click();
    await page.locator('[data-cover-prompt-text]').waitFor();
    await shoot(page, 'book-covers-prompt');
    await page.keyboard.press('Escape');
    await page.close();
  } finally {
    await cover.close();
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

    addCodexImages(path.join(session.home, 'Documents', 'Vozododer', 'the-long-silence'));
    await shootWritingViews(page, controls);
    await shootNotesAndAnnotations(page, controls);
    await shootCodexAndResearch(page);
    await orLeaveOut(page, 'the book panel', () => shootBookViews(page, controls));

    await orLeaveOut(page, 'book-actions-menu', async () => {
      await openMenu(controls.getByRole('button', { name: 'Actions for The Long Silence' }));
      await shoot(page, 'book-actions-menu');
      await page.keyboard.press('Escape');
      await page.getByRole('menu').waitFor({ state: 'detached' });
    });

    await session.emit('vozododer:open-previous');
    await page.getByRole('dialog', { name: 'Open Previous' }).waitFor();
    await shoot(page, 'open-previous');
    await page.keyboard.press('Escape');
    await page.getByRole('dialog', { name: 'Open Previous' }).waitFor({ state: 'detached' });

    await session.emit('vozododer:export-book-archive');
    await page.getByRole('dialog', { name: 'Export book' }).waitFor();
    await page.getByRole('checkbox', { name: /Encrypt export/ }).check();
    await shoot(page, 'export-dialog');
    await page.keyboard.press('Escape');
    await page.getByRole('dialog', { name: 'Export book' }).waitFor({ state: 'detached' });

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
      await orLeaveOut(page, 'wastebasket-confirm and wastebasket', async () => {
        await controls.getByRole('button', { name: 'Back' }).click();
        await openMenu(controls.getByRole('button', { name: 'Book actions for Harbour Lights' }));
        await page.getByRole('menuitem', { name: 'Wastebasket' }).click();
        await page.getByRole('alertdialog').waitFor();
        await shoot(page, 'wastebasket-confirm');
        await page.getByRole('button', { name: 'Move to Wastebasket' }).click();
        await page.getByRole('alertdialog').waitFor({ state: 'detached' });
        await controls.getByRole('button', { name: 'Settings' }).click();
        await controls.getByRole('button', { name: 'Wastebasket' }).click();
        await page.locator('[data-trashed]').first().waitFor();
        await shoot(page, 'wastebasket');
      });
    } else {
      skipped.push('wastebasket (trash commands missing)');
    }

  }
  await orLeaveOut(page, 'book covers', shootCovers);
  await orLeaveOut(page, 'AI views', shootAiViews);
} finally {
  await page.close();
  await session.close();
}

// The chat's session has a window of its own, opened once the first session's has closed.
try {
  await shootBoardChat();
} catch (error) {
  skipped.push(`board chat (${error.message.split('\n')[0]})`);
}

// The account (against stand-ins of the sign-in service and the gateway) and a plain browser.
try {
  await shootAccountAndBrowserViews();
} finally {
  await closeBrowser();
}

async function shootAccountAndBrowserViews() {
  const { startStandInSignIn } = await import('../tests/ui/stand_in_sign_in.mjs');
  const { startStandInGateway } = await import('../tests/ui/stand_in_gateway.mjs');
  const auth = await startStandInSignIn();
  const gateway = await startStandInGateway();
  gateway.route('GET', '/v1/ai/personal-openai-key/me', () => ({ configured: false, status: 'missing', last4: null, validatedAt: null }));
  const signedIn = await startSession({
    prepare(home) {
      writeBook(home, 'harbour-lights', { 'book.md': '---\ntype: book\ntitle: Harbour Lights\n---\n\n# Harbour Lights\n' });
    },
    settings: {
      authUrl: auth.url,
      authPublishableKey: auth.publishableKey,
      aiGatewayUrl: gateway.url,
      authConfirmUrl: 'https://vozododer.example/auth/confirm',
    },
  });
  const desk = await signedIn.openPage();
  try {
    const gate = desk.locator('[data-account-gate]');
    await gate.getByRole('heading', { name: 'Sign in to Vozododer' }).waitFor();
    await shoot(desk, 'account-gate-sign-in');
    await gate.getByRole('button', { name: 'Create a new account' }).click();
    await gate.getByLabel('Email').fill('ada@example.test');
    await gate.getByLabel('Password', { exact: true }).fill('correct horse 9');
    await gate.getByLabel('Display name').fill('Ada Quill');
    await shoot(desk, 'account-gate-sign-up');
    await gate.getByRole('button', { name: 'Create Account' }).click();
    await gate.getByRole('heading', { name: 'Confirm your email' }).waitFor();
    await shoot(desk, 'account-gate-confirm');
    const mail = await auth.waitForMail('ada@example.test');
    const landed = new URL(await auth.openLink(mail.link));
    await signedIn.emit('vozododer:deep-link', [`vozododer://auth/confirm${landed.search}${landed.hash}`]);
    await gate.waitFor({ state: 'detached' });
    const controls = desk.getByRole('complementary', { name: 'Project controls' });
    await controls.getByRole('button', { name: 'Settings' }).click();
    await controls.getByRole('button', { name: 'Account' }).click();
    await desk.locator('[data-profile]').waitFor();
    await shoot(desk, 'account-signed-in');

    // the book's token usage with managed AI only: what the ledger counts, and where the rest is
    await controls.getByRole('button', { name: 'Back to books' }).click();
    await controls.locator('[data-library-book]').filter({ hasText: 'Harbour Lights' }).click();
    await controls.getByRole('button', { name: 'Settings' }).click();
    await controls.getByRole('button', { name: 'AI' }).click();
    await desk.locator('[data-open-token-usage]').click();
    await desk.locator('[data-usage-empty]').waitFor();
    await shoot(desk, 'token-usage-empty');

    // the sign-in service away: the author stays in the books, told calmly
    await auth.close();
    await desk.reload();
    await controls.getByRole('button', { name: 'Settings' }).click();
    await controls.getByRole('button', { name: 'Account' }).click();
    await desk.locator('[data-account-notice]').filter({ hasText: 'can’t be reached' }).waitFor({ timeout: 60000 });
    await shoot(desk, 'account-unreachable');
  } finally {
    await desk.close();
    await signedIn.close();
    await auth.close();
    await gateway.close();
  }

  const plain = await startSession();
  try {
    const browser = await plain.openPage({ bridge: false });
    try {
      const controls = browser.getByRole('complementary', { name: 'Project controls' });
      await controls.locator('[data-library-book="browser://books/the-long-silence-demo"]').click();
      await browser.locator('[data-tree-section="Manuscript"]').waitFor();
      await controls.getByRole('button', { name: 'Settings' }).click();
      await controls.getByRole('button', { name: 'Browser Storage' }).click();
      await browser.getByRole('region', { name: 'Browser Storage' }).waitFor();
      await shoot(browser, 'browser-storage');
    } finally {
      await browser.close();
    }
    // a Novel Starter kept in the browser, its chapter open (a page that starts without the
    // book the first one left open)
    const starter = await plain.openPage({ bridge: false, init: { fn: () => localStorage.removeItem('vozododer-last-workspace-location') } });
    try {
      await starter.getByRole('button', { name: 'New book' }).click();
      await completeNewBookWizard(starter, { title: 'Salt Roads', structure: 'Novel Starter' });
      await starter.locator('[data-tree-row="manuscript/act-1/chapter-1.md"] [data-row-open]').click();
      await starter.locator('[data-prose-editor="manuscript/act-1/chapter-1.md"] .prose-editor').waitFor();
      await shoot(starter, 'browser-novel-starter');
    } finally {
      await starter.close();
    }
  } finally {
    await plain.close();
  }
}

console.log(`wrote ${written.length} screenshots in ${engine}:\n${written.map((f) => `  ${f}`).join('\n')}`);
if (skipped.length) console.log(`left out: ${skipped.join('; ')}`);
for (const note of notes) console.log(`note: ${note}`);
