// The word assistant in the editor against the real back end: a right-click inside a selection
// opens it; formatting and applying a suggestion change the text that is saved; without the
// managed AI the built-in dictionary answers and says why; signed in, the managed gateway's
// definitions and synonyms are shown and applied; the codex lookup finds an entry and opens it.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { checkAccessibility, closePage } from './harness.mjs';
import { withSignedInBook } from './signed_in.mjs';
import { chapter, eventually } from './shared.mjs';
import { openBook, openRow, rightClickSelection, selectText, withBook } from './writing.mjs';

const CHAPTER_1 = 'manuscript/chapter-1.md';

const BOOK = {
  'book.md': '---\ntitle: Harbour Lights\n---\n\n# Harbour Lights\n',
  [CHAPTER_1]: chapter('The Mill', 1, 'Mara Vale meets the captain. She looked, then she looked again.\n\nShe carries the lantern.\n'),
  'codex/characters/mara-vale.md': '---\nname: Mara Vale\ntype: character\nshort_description: Keeper of the mill\n---\n\n# Mara Vale\n',
};

/** Right-clicks the selected words; the word assistant opens. */
async function openAssistant(page) {
  await rightClickSelection(page);
  const popover = page.locator('[data-word-assistant]');
  await popover.waitFor();
  return popover;
}

const fileText = (folder) => readFileSync(path.join(folder, CHAPTER_1), 'utf8');

describe('the word assistant', () => {
  test(
    'without the managed AI the local results show with the reason, and a synonym applied replaces the selected word in the file',
    withBook(BOOK, async (session, folder) => {
      const page = await session.openPage();
      await openBook(page);
      await openRow(page, CHAPTER_1);
      await selectText(page, 'looked,');
      const popover = await openAssistant(page);
      assert.equal(await popover.locator('[data-word-assistant-title]').textContent(), '"looked,"');
      await checkAccessibility(page, 'the word assistant');

      await popover.getByRole('button', { name: 'Define' }).click();
      await popover.locator('[data-word-result="local"]').waitFor();
      assert.equal(await popover.locator('[data-word-result-title]').textContent(), 'Define "looked,"');
      assert.equal(await popover.locator('[data-word-entry-value]').first().textContent(), 'Directed the eyes or attention toward something.');
      const reason = await popover.getByRole('alert').textContent();
      assert.match(reason, /^Managed AI was unavailable\. Showing local results\. /);
      await checkAccessibility(page, 'the word assistant with a result');
      await page.keyboard.press('Escape');
      await popover.waitFor({ state: 'detached' });

      await selectText(page, 'looked,');
      await openAssistant(page);
      await popover.getByRole('button', { name: 'Synonyms' }).click();
      await popover.locator('[data-word-result="local"]').waitFor();
      const stared = popover.locator('[data-word-entry]').filter({ hasText: 'stared' }).first();
      await stared.locator('[data-word-apply]').click();
      await popover.waitFor({ state: 'detached' });
      // the comma the lookup left out of the word stays
      await eventually(() => assert.match(fileText(folder), /She stared, then she looked again\./));
      await closePage(page);
    }),
  );

  test(
    'Bold from the Format menu marks the selection in the file',
    withBook(BOOK, async (session, folder) => {
      const page = await session.openPage();
      await openBook(page);
      await openRow(page, CHAPTER_1);
      await selectText(page, 'the lantern');
      const popover = await openAssistant(page);
      await popover.getByRole('button', { name: 'Format' }).click();
      await page.getByRole('menuitem', { name: 'Bold' }).click();
      await popover.waitFor({ state: 'detached' });
      await eventually(() => assert.match(fileText(folder), /She carries \*\*the lantern\*\*\./));
      await closePage(page);
    }),
  );

  test(
    'the codex lookup offers to create an unknown thing as an item first and opens the entry form for it; the selected name is found as an exact match and its entry opens',
    withBook(BOOK, async (session) => {
      const page = await session.openPage();
      await openBook(page);
      await openRow(page, CHAPTER_1);
      await selectText(page, 'the lantern');
      let popover = await openAssistant(page);
      await popover.getByRole('button', { name: /Check Codex/ }).click();
      await popover.locator('[data-codex-empty]').waitFor();
      assert.equal(await popover.locator('[data-codex-create] button').first().textContent(), 'Create item');
      assert.deepEqual(
        await page.evaluate(() => [...document.querySelectorAll('[data-codex-create] button')].map((b) => b.textContent.trim())),
        ['Create item', '+ character', '+ location', '+ concept'],
      );
      // the guessed type's button opens the codex's entry form to create it, named after the selection
      await popover.locator('[data-codex-create] button').first().click();
      await popover.waitFor({ state: 'detached' });
      const form = page.locator('[data-view="codex-entry"][data-entry-type="items"]');
      await form.waitFor();
      assert.equal(await form.getByRole('textbox', { name: 'Name' }).inputValue(), 'the lantern');
      await openRow(page, CHAPTER_1);

      await selectText(page, 'Mara Vale');
      popover = await openAssistant(page);
      await popover.getByRole('button', { name: /Check Codex/ }).click();
      const match = popover.locator('[data-codex-result="codex/characters/mara-vale.md"]');
      await match.waitFor();
      assert.match(await match.textContent(), /Mara Vale\s*Keeper of the mill\s*Exact/);
      assert.equal(await popover.locator('[data-codex-create]').count(), 0);
      await checkAccessibility(page, 'the codex lookup');
      await match.click();
      await popover.waitFor({ state: 'detached' });
      // the character's dossier opens
      await page.locator('[data-view="dossier"]').waitFor();
      assert.equal(await page.locator('[data-dossier-name]').inputValue(), 'Mara Vale');
      await closePage(page);
    }),
  );
});

describe('the word assistant, signed in', () => {
  const answers = {
    word_define: '```json\n{"entries": [{"label": "looked", "partOfSpeech": "verb", "value": "Turned her eyes toward the captain, weighing him.", "note": "Here: a second, warier glance."}, {"label": "ignored"}]}\n```',
    word_synonyms: JSON.stringify({
      title: 'Sharper looks',
      entries: [
        { label: 'peered', replacementText: 'peered,', note: 'Effort to see.', tags: ['effort', 'sight', 'slow', 'dropped'] },
        { label: 'gazed', replacementText: 'gazed,' },
      ],
    }),
  };

  test(
    'definitions and synonyms come from the managed gateway with the selection\'s context, and an AI synonym applied is saved',
    withSignedInBook('harbour-lights', BOOK, async ({ session, gateway, folder, signIn, accessToken }) => {
      gateway.route('POST', '/v1/ai/responses', (request) => ({ output: { markdown: answers[request.body?.feature] ?? '' } }));
      const page = await session.openPage({ init: signIn });
      await openBook(page);
      await openRow(page, CHAPTER_1);
      await selectText(page, 'looked,');
      const popover = await openAssistant(page);

      await popover.getByRole('button', { name: 'Define' }).click();
      await popover.locator('[data-word-result="ai"]').waitFor();
      // the title falls back to the action and the selection; define keeps one entry
      assert.equal(await popover.locator('[data-word-result-title]').textContent(), 'Define: "looked,"');
      assert.equal(await popover.locator('[data-word-entry]').count(), 1);
      assert.equal(await popover.locator('[data-word-entry-value]').first().textContent(), 'Turned her eyes toward the captain, weighing him.');
      assert.equal(await popover.getByRole('alert').count(), 0, 'no fallback reason');
      await checkAccessibility(page, 'the word assistant with an AI result');

      const [define] = gateway.requestsTo('POST', '/v1/ai/responses');
      assert.equal(define.headers.authorization, `Bearer ${accessToken}`);
      assert.equal(define.body.feature, 'word_define');
      assert.equal(define.body.projectId, folder);
      assert.equal(define.body.documentId, CHAPTER_1);
      assert.deepEqual(
        { action: define.body.input.action, selectedText: define.body.input.selectedText, sentenceText: define.body.input.sentenceText, documentPath: define.body.input.documentPath },
        { action: 'define', selectedText: 'looked,', sentenceText: 'She looked, then she looked again.', documentPath: CHAPTER_1 },
      );
      await page.keyboard.press('Escape');
      await popover.waitFor({ state: 'detached' });

      await selectText(page, 'looked,');
      await openAssistant(page);
      await popover.getByRole('button', { name: 'Synonyms' }).click();
      await popover.locator('[data-word-result="ai"]').waitFor();
      assert.equal(await popover.locator('[data-word-result-title]').textContent(), 'Sharper looks');
      const peered = popover.locator('[data-word-entry]').filter({ hasText: 'peered' }).first();
      assert.match(await peered.textContent(), /effort\s*sight\s*slow/);
      assert.doesNotMatch(await peered.textContent(), /dropped/, 'at most three tags');
      await peered.locator('[data-word-apply]').click();
      await popover.waitFor({ state: 'detached' });
      await eventually(() => assert.match(fileText(folder), /She peered, then she looked again\./));
      assert.equal(gateway.requestsTo('POST', '/v1/ai/responses').at(-1).body.feature, 'word_synonyms');
      await closePage(page);
    }),
  );
});
