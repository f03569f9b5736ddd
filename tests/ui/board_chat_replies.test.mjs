// What an advisor's reply may do, against the real back end and a scripted model behind a
// stand-in of the managed gateway: apply a proposed codex entry (never over an existing one),
// be kept as a chapter note, stay inert whatever markup it holds; and a character chat started
// from the dossier at a chosen chapter.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { checkAccessibility, closePage } from './harness.mjs';
import { scriptResponses } from './stand_in_gateway.mjs';
import { eventually } from './shared.mjs';
import { assertMarkdownLaidOut, BOOK, CODE_AND_TABLE, markdownLayout, openChat, noteText, send, waitForNote, withChat } from './board_chat_helpers.mjs';
import { openBook, openRow } from './writing.mjs';

describe('what a reply may do', () => {
  test(
    'a proposed codex entry is applied on request, the file appears, and it cannot be applied twice',
    withChat(async ({ session, gateway, folder, signIn }) => {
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
      const page = await session.openPage({ init: signIn });
      await openBook(page);
      await openRow(page, 'manuscript/act-1/chapter-2.md');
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
    withChat(async ({ session, gateway, folder, signIn }) => {
      const page = await session.openPage({ init: signIn });
      scriptResponses(gateway, [
        { calls: [{ name: 'propose_codex_create', arguments: { entryType: 'character', name: 'Mara', changeSummary: 'x', fields: [], proposedMarkdown: '# Mara\n\nReplaced.' } }] },
        { text: 'Proposed.' },
      ]);
      await openBook(page);
      await openRow(page, 'manuscript/act-1/chapter-1.md');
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
    'a change applied to the entry open beside the chat shows in its form; an entry with unsaved changes is left alone',
    withChat(
      async ({ session, gateway, folder, signIn }) => {
        const change = (text) => ({
          calls: [
            {
              name: 'propose_codex_update',
              arguments: { entryType: 'location', name: 'Harbour', changeSummary: 'The tunnels', targetSection: 'Geography', proposedMarkdown: `## Geography\n${text}` },
            },
          ],
        });
        scriptResponses(gateway, [change('Flooded tunnels.'), { text: 'Proposed.' }, change('Dry tunnels.'), { text: 'Proposed again.' }]);
        const page = await session.openPage({ init: signIn });
        await openBook(page);
        // the chat panel, opened beside a chapter, stays open beside the entry
        await openRow(page, 'manuscript/act-1/chapter-1.md');
        await openChat(page, 'continuity-editor');
        await page.getByRole('button', { name: 'Show left panel' }).click();
        await page.locator('[data-section-header="Locations"]').click();
        await page.locator('[data-tree-row="codex/locations/harbour.md"] [data-row-open]').click();
        const geography = page.locator('[data-view="codex-entry"] textarea[data-section="Geography"]');
        await page.waitForFunction(() => document.querySelector('[data-view="codex-entry"] textarea[data-section="Geography"]')?.value === 'Cliffs and tunnels.');
        const file = path.join(folder, 'codex/locations/harbour.md');

        await send(page, 'The tunnels flooded last winter.');
        const first = page.locator('[data-canon-proposal]').first();
        await first.waitFor();
        await first.locator('[data-apply-proposal]').click();
        await waitForNote(page, /^Applied change to /);
        assert.match(readFileSync(file, 'utf8'), /## Geography\nFlooded tunnels\.\n/);
        // the form shows the entry as written: saving it again keeps the change
        await page.waitForFunction(() => document.querySelector('[data-view="codex-entry"] textarea[data-section="Geography"]')?.value === 'Flooded tunnels.');

        // the author changes the entry and has not saved it: the next change is not applied
        await geography.fill('Flooded tunnels, and an old boat.');
        await send(page, 'Now they are dry.');
        const second = page.locator('[data-canon-proposal]').nth(1);
        await second.waitFor();
        await second.locator('[data-apply-proposal]').click();
        await waitForNote(page, /not saved yet/);
        assert.equal(await noteText(page), 'codex/locations/harbour.md has changes that are not saved yet. Save them, then apply the proposal.');
        assert.match(readFileSync(file, 'utf8'), /## Geography\nFlooded tunnels\.\n/);
        assert.equal(await geography.inputValue(), 'Flooded tunnels, and an old boat.');
        assert.equal((await second.locator('[data-apply-proposal]').textContent()).trim(), 'Apply');
        await closePage(page);
      },
      { files: { ...BOOK, 'codex/locations/harbour.md': '---\ntype: location\nname: "Harbour"\ntitle: "Harbour"\n---\n\n# Harbour\n\n## Geography\nCliffs and tunnels.\n' } },
    ),
  );

  test(
    'a reply is saved as a chapter note, opens, and is listed with the chapter\'s notes',
    withChat(async ({ session, gateway, folder, signIn }) => {
      scriptResponses(gateway, [{ text: 'Tighten the mill scene: the rain kept falling twice.' }]);
      const page = await session.openPage({ init: signIn });
      await openBook(page);
      await openRow(page, 'manuscript/act-1/chapter-1.md');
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
    withChat(async ({ session, gateway, signIn, accessToken }) => {
      scriptResponses(gateway, [
        {
          text: 'Look: <img src=x onerror="window.__pwned=1"> and ![chart](https://example.com/c.png) and [site](javascript:window.__pwned=2)',
        },
      ]);
      const page = await session.openPage({ init: signIn });
      await openBook(page);
      await openRow(page, 'manuscript/act-1/chapter-1.md');
      await openChat(page);
      await send(page, 'Show me');
      const reply = page.locator('[data-chat-message="assistant"]');
      // raw HTML is shown as its text (with the reply's typographic quotes), once the renderer is in
      await reply.filter({ hasText: /<img src=x onerror=.window\.__pwned=1.>/ }).waitFor();
      assert.match(await reply.textContent(), /<img src=x onerror=.window\.__pwned=1.>/);
      assert.equal(await reply.locator('img').count(), 0);
      assert.equal(await reply.locator('a[data-model-image]').getAttribute('href'), 'https://example.com/c.png');
      assert.equal(await reply.locator('a[href^="javascript"]').count(), 0);
      assert.equal(await page.evaluate(() => window.__pwned ?? null), null);
      await closePage(page);
    }),
  );

  test(
    'a code block in a reply is one box that scrolls its long line inside it, and a table has room between its cells',
    withChat(async ({ session, gateway, signIn }) => {
      scriptResponses(gateway, [{ text: CODE_AND_TABLE }]);
      const page = await session.openPage({ init: signIn });
      await openBook(page);
      await openRow(page, 'manuscript/act-1/chapter-1.md');
      await openChat(page);
      await send(page, 'Show me the code');
      await page.locator('[data-chat-message="assistant"] pre').waitFor();
      assertMarkdownLaidOut(await markdownLayout(page, '[data-chat-message="assistant"] .markdown'), 'the board chat');
      await checkAccessibility(page, 'a reply with code and a table', '[data-chat-panel]');
      await closePage(page);
    }),
  );

  test(
    'while a new codex entry or dossier is being made, the chat names it and offers no note',
    withChat(async ({ session, gateway, signIn }) => {
      scriptResponses(gateway, [{ text: 'Give the district a smell of tar.' }]);
      const page = await session.openPage({ init: signIn });
      await openBook(page);
      await openRow(page, 'manuscript/act-1/chapter-1.md');
      await openChat(page);
      const context = page.locator('[data-chat-context]');
      const contextIs = (text) => page.waitForFunction((t) => document.querySelector('[data-chat-context]')?.textContent === t, text);

      await page.getByRole('button', { name: 'Show left panel' }).click();
      await page.locator('[data-section-header="Codex"]').click();
      await page.locator('[data-codex-card="Locations"]').click();
      await page.locator('[data-view="codex-collection"][data-section="Locations"]').getByRole('button', { name: 'Add location' }).first().click();
      const form = page.locator('[data-view="codex-entry"]');
      await form.waitFor();
      await contextIs('New Locations entry');

      // a reply given meanwhile cannot be kept as a book note
      await send(page, 'What should this district feel like?');
      const reply = page.locator('[data-chat-message="assistant"]');
      await reply.filter({ hasText: 'smell of tar' }).waitFor();
      assert.equal(await reply.locator('[data-save-note]').count(), 0);

      // a new dossier, then its name as typed
      await page.locator('[data-section-header="Characters"]').click();
      await page.locator('[data-view="codex-collection"][data-section="Characters"]').getByRole('button', { name: 'Add character' }).first().click();
      const dossier = page.locator('[data-view="dossier"]');
      await dossier.waitFor();
      await contextIs('Character dossier');
      await reply.filter({ hasText: 'smell of tar' }).waitFor();
      assert.equal(await reply.locator('[data-save-note]').count(), 0);
      await dossier.getByLabel('Character name').fill('Ives');
      await contextIs('Ives');
      assert.equal(await context.textContent(), 'Ives');
      await closePage(page);
    }),
  );

  test(
    'a character chat starts at a chosen chapter and speaks as the character knows the story there',
    withChat(async ({ session, gateway, signIn, accessToken }) => {
      const script = scriptResponses(gateway, [{ text: 'I only know the mill and the rain.' }, { text: 'Give Mara a birthday.' }]);
      const page = await session.openPage({ init: signIn });
      await openBook(page);
      // the Characters section may already be open; a click on its header would close it
      const row = page.locator('[data-tree-row="codex/characters/mara.md"] [data-row-open]');
      const header = page.locator('[data-section-header="Characters"]');
      await header.waitFor();
      // the tree may still be settling its sections as the book opens: open Characters until
      // its row is there
      await eventually(async () => {
        if ((await header.getAttribute('aria-expanded')) !== 'true') await header.click();
        assert.ok((await row.count()) > 0, 'the character row is not listed yet');
      }, { tries: 60, every: 500 });
      await row.click();
      const dossier = page.locator('[data-view="dossier"]');
      await dossier.getByLabel('Character name').waitFor();
      await dossier.getByRole('button', { name: 'Chat' }).click();
      const chooser = page.locator('[data-character-chat-chooser]');
      await chooser.waitFor();
      await chooser.getByRole('radio', { name: 'Through selected chapter or scene' }).click();
      await chooser.locator('#character-chat-unit-label').waitFor();
      await checkAccessibility(page, 'the story moment chooser');
      await chooser.getByRole('button', { name: 'Start Chat' }).click();
      await page.locator('[data-character-chat]').waitFor();
      assert.match(await noteText(page), /^Chatting as Mara at /);
      await checkAccessibility(page, 'a character chat', '[data-chat-panel]');

      await send(page, 'What do you remember?');
      await page.locator('[data-chat-message="assistant"]').waitFor();
      const [request] = script.requests();
      assert.match(request.input.body.instructions, /^You are simulating Mara for the author of a book project\./);
      assert.equal(request.input.body.previous_response_id, undefined);
      const input = JSON.stringify(request.input.body.input);
      assert.match(input, /Age \/ developmental context at this moment: 12/);
      assert.match(input, /---BEGIN MANUSCRIPT CONTEXT THROUGH SELECTED MOMENT---/);
      assert.match(input, /rain kept falling on the old mill/);
      assert.ok(!input.includes('lanternfish'), 'nothing after the chosen chapter');
      await page.getByRole('button', { name: 'Exit' }).click();
      await page.locator('[data-character-chat]').waitFor({ state: 'detached' });

      // the board member's own conversation about the dossier holds none of the character's words
      await page.locator('[data-chat-greeting]').waitFor();
      assert.equal(await page.locator('[data-chat-message]').count(), 0);
      await send(page, 'What is missing from this dossier?');
      const editor = page.locator('[data-chat-message="assistant"]').filter({ hasText: 'Give Mara a birthday.' });
      await editor.waitFor();
      assert.match(await editor.textContent(), /^\s*Editor\b/);
      const [, board] = script.requests();
      assert.match(board.input.body.instructions, /Developmental Editor/);
      assert.ok(!JSON.stringify(board.input.body.input).includes('I only know the mill'), "the character's reply is not part of the board's conversation");

      // the character's conversation is kept apart, and comes back with the character
      await dossier.getByRole('button', { name: 'Chat' }).click();
      await chooser.getByRole('button', { name: 'Start Chat' }).click();
      await page.locator('[data-character-chat]').waitFor();
      await page.locator('[data-chat-message="assistant"]').filter({ hasText: 'I only know the mill and the rain.' }).waitFor();
      assert.deepEqual(
        await page.evaluate(() => [...document.querySelectorAll('[data-chat-message]')].map((m) => m.textContent.replace(/\s+/g, ' ').trim())),
        ['You What do you remember?', 'Mara I only know the mill and the rain.'],
      );
      await closePage(page);
    }),
  );
});
