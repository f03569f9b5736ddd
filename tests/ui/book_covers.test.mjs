// The book panel's covers against the real back end and a stand-in of the managed gateway: a
// cover designed from the vocabularies and written into book.md, wraparound covers and a desk
// mock-up generated (the gateway answers with small PNGs), versions restored, a cover deleted
// with only the files it owns, and cover edits kept when the author leaves the tab.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { checkAccessibility, closePage } from './harness.mjs';
import { calls, png, recordCalls, scriptDialogs } from './books.mjs';
import { eventually } from './shared.mjs';
import { held, withChat } from './board_chat_helpers.mjs';
import { TEXT_PATH, responsesObject } from './stand_in_gateway.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const fixture = (name) => readFileSync(path.join(here, 'fixtures', 'book-covers', name), 'utf8');

const BOOK_MD =
  '---\ntype: book\ntitle: Harbour Lights\nauthor_name: Ann Lee\ngenre: Mystery\naudience_age_group: adult\ncreated_at: 2026-01-02T10:00:00Z\n---\n\n## Overview\n\nA lighthouse keeper and a drowned bell.\n';

const FILES = {
  'book.md': BOOK_MD,
  'manuscript/act-1.md': '---\ntitle: Act One\nunit_type: act\norder: 1\n---\n',
  'manuscript/act-1/chapter-1.md':
    '---\ntitle: The Bell\nunit_type: chapter\norder: 1\ninclude_in_manuscript: true\n---\n\nThe bell rang under the water.\n',
};

// ---- the image model's answers: small PNGs -------------------------------------------------

const solid = (rgb) => () => rgb;
const COVER_PNGS = [png(58, 42, solid([30, 60, 110])), png(58, 42, solid([140, 60, 30]))];
const DESK_PNG = png(40, 30, solid([90, 90, 40]));

let reply = 0;
/** A Responses answer holding one generated image, as the image generation tool returns it. */
function imageAnswer(bytes) {
  const response = responsesObject({ id: `resp_img_${++reply}` });
  response.output.push({
    type: 'image_generation_call',
    id: `ig_${reply}`,
    status: 'completed',
    background: 'opaque',
    output_format: 'png',
    quality: 'high',
    size: '1536x1024',
    revised_prompt: 'A wraparound cover.',
    result: bytes.toString('base64'),
  });
  return { id: `gw_img_${reply}`, response, usage: { inputTokens: 100, outputTokens: 0, cachedInputTokens: 0 } };
}

/**
 * The gateway's model: images for the two image features (the desk view's once `deskHold`
 * settles), text answers for the others.
 */
function scriptCoverModel(gateway, { styleDefaults = {}, deskHold = null, coverHold = null } = {}) {
  let covers = 0;
  gateway.route('POST', TEXT_PATH, async (request) => {
    const feature = request.body?.feature;
    if (feature === 'book_cover_generation') {
      await coverHold;
      return imageAnswer(COVER_PNGS[covers++ % COVER_PNGS.length]);
    }
    if (feature === 'book_cover_desk_mockup_generation') {
      await deskHold;
      return imageAnswer(DESK_PNG);
    }
    const text = feature === 'book_cover_style_defaults' ? JSON.stringify(styleDefaults) : 'A drowned bronze bell glowing under dark harbour water.';
    const response = responsesObject({ id: `resp_text_${++reply}`, text });
    return { id: `gw_text_${reply}`, response, usage: { inputTokens: 120, outputTokens: 40, cachedInputTokens: 0 } };
  });
}

/** Two covers: "Lighthouse" owning two files and sharing one with "Night"; one file outside the book. */
const TWO_COVERS = {
  ...FILES,
  'book.md': fixture('two-covers.md'),
  'assets/images/generated/2026-01-02/own.png': COVER_PNGS[0],
  'assets/images/generated/2026-01-02/own-desk.png': DESK_PNG,
  'assets/images/generated/2026-01-02/shared.png': COVER_PNGS[1],
  '../outside.png': COVER_PNGS[1],
};

const featureCalls = (gateway, feature) => gateway.requestsTo('POST', TEXT_PATH).filter((r) => r.body?.feature === feature);

// ---- the page -------------------------------------------------------------------------------

async function openCovers(session, signIn) {
  const page = await session.openPage({ init: signIn });
  await page.locator('[data-listening="true"]').waitFor();
  const controls = page.getByRole('complementary', { name: 'Project controls' });
  await controls.locator('[data-library-book]').filter({ hasText: 'Harbour Lights' }).first().click();
  const panel = page.locator('[data-view="book-panel"]');
  await panel.waitFor();
  await panel.getByRole('tab', { name: 'Book Covers' }).click();
  await page.locator('[data-covers-tab]').waitFor();
  return { page, panel, controls };
}

async function pick(page, picker, option) {
  await page.locator(`[data-select="${picker}"]`).click();
  await page.getByRole('option', { name: option, exact: true }).click();
  // a picker of several choices stays open for the next one
  if (picker === 'desk-objects') await page.keyboard.press('Escape');
  await page.getByRole('listbox').waitFor({ state: 'detached' });
}

const bookText = (folder) => readFileSync(path.join(folder, 'book.md'), 'utf8');
/** Waits for the AI note to read `text` (a string, or a RegExp it matches). */
const noteIs = (page, text) =>
  page.waitForFunction(
    ([source, exact]) => {
      const note = document.querySelector('[data-ai-note]')?.textContent?.trim() ?? '';
      return exact ? note === source : new RegExp(source).test(note);
    },
    typeof text === 'string' ? [text, true] : [text.source, false],
  );
const shownImage = (page, preview) => page.locator(`${preview} img`).getAttribute('data-cover-image');

describe('book covers', () => {
  test(
    'a cover designed from the vocabularies is written into book.md as the file keeps it',
    withChat(
      async ({ session, folder, signIn }) => {
        const { page, panel } = await openCovers(session, signIn);
        await checkAccessibility(page, 'the covers tab', '[data-view="book-panel"]');
        await page.locator('[data-flat-placeholder]').waitFor();
        assert.match(await page.locator('[data-flat-placeholder]').textContent(), /Flat wraparound spread · 12\.72:9 \(1\.413\)/);
        assert.equal(await page.locator('[data-mode="desk"]').getAttribute('disabled'), '');

        await page.locator('[data-cover-field="title"]').fill('Hero cover');
        await pick(page, 'cover-trim-size', '5.5" x 8.5"');
        await page.locator('[data-cover-field="spineWidthIn"]').fill('0.6');
        assert.equal((await page.locator('[data-aspect-ratio]').textContent()).trim(), '11.6:8.5 (1.365)');
        await pick(page, 'cover-concept-strategy', 'Object-Centered');
        await pick(page, 'cover-art-style', 'Watercolor Illustration');
        await pick(page, 'cover-color-palette', 'Deep Navy and Amber');
        await pick(page, 'cover-genre-visual-language', 'Central Clue');
        await pick(page, 'desk-camera-distance', 'Wide Desk Shot');
        await pick(page, 'desk-objects', 'Coffee Cup');
        await pick(page, 'desk-objects', 'Fountain Pen');
        await pick(page, 'desk-objects', 'Coffee Cup');
        assert.equal((await page.locator('[data-select="desk-objects"]').textContent()).trim(), 'Fountain Pen');
        await page.locator('[data-cover-field="backCoverVisualDescription"]').fill('A quiet harbour.\nOne lit window.');
        await checkAccessibility(page, 'the covers tab with a designed cover', '[data-view="book-panel"]');

        await panel.getByRole('button', { name: 'Save Book' }).click();
        await panel.getByRole('button', { name: 'Save Book' }).waitFor({ state: 'detached' });
        await eventually(() => assert.equal(bookText(folder), fixture('designed.md')));

        // read back after a reload, the picks show as they were chosen
        await page.reload();
        await page.locator('[data-covers-tab]').waitFor();
        assert.equal((await page.locator('[data-select="cover-art-style"]').textContent()).trim(), 'Watercolor Illustration');
        assert.equal((await page.locator('[data-select="cover-trim-size"]').textContent()).trim(), '5.5" x 8.5"');
        assert.equal(await page.locator('[data-cover-field="backCoverVisualDescription"]').inputValue(), 'A quiet harbour.\nOne lit window.');
        await closePage(page);
      },
      { files: FILES },
    ),
  );

  test(
    'wraparound covers and a desk mock-up are generated, kept as versions and restored',
    withChat(
      async ({ session, gateway, folder, signIn }) => {
        scriptCoverModel(gateway);
        const { page } = await openCovers(session, signIn);
        await page.locator('[data-cover-field="title"]').fill('Hero cover');
        await pick(page, 'cover-trim-size', '5.5" x 8.5"');
        await page.locator('[data-cover-field="spineWidthIn"]').fill('0.6');

        await page.locator('[data-generate-cover]').click();
        await page.locator('[data-flat-preview] img').waitFor();
        await noteIs(page, /^Generated wraparound cover at \d+x\d+\.$/);
        const [first] = featureCalls(gateway, 'book_cover_generation');
        const sent = JSON.stringify(first.body.input);
        assert.match(sent, /Total cover width: 11\.6 inches/);
        assert.match(sent, /Title: Harbour Lights/);
        const firstImage = await shownImage(page, '[data-flat-preview]');
        assert.match(firstImage, /^assets\/images\/generated\/\d{4}-\d{2}-\d{2}\/harbour-lights-wraparound-cover(-\d+)?\.png$/);
        await eventually(() => assert.match(bookText(folder), /#### Generated Cover\n\n!\[Generated flat wraparound cover\]\(assets\/images\/generated\//));

        // a second generation is a new version in front, selected and shown
        await page.locator('[data-generate-cover]').click();
        await page.locator('[data-versions] [data-version]').nth(1).waitFor();
        await eventually(async () => assert.notEqual(await shownImage(page, '[data-flat-preview]'), firstImage));
        const secondImage = await shownImage(page, '[data-flat-preview]');
        assert.equal(await page.locator('[data-version][aria-pressed="true"]').textContent().then((t) => t.trim().startsWith('Version 2 · ')), true);
        await eventually(() => {
          const text = bookText(folder);
          assert.ok(text.indexOf('##### Version 2') < text.indexOf('##### Version 1'), 'newest version first');
        });

        // the desk view of the selected version, with the flat image as its reference
        await pick(page, 'desk-camera-distance', 'Wide Desk Shot');
        await page.locator('[data-generate-desk]').click();
        await page.locator('[data-desk-preview] img').waitFor();
        await noteIs(page, 'Generated desk view at 2048x1536.');
        const [deskCall] = featureCalls(gateway, 'book_cover_desk_mockup_generation');
        assert.match(JSON.stringify(deskCall.body.input), /Wide Desk Shot Requirements/);
        await page.locator('[data-desk-badge]').waitFor();
        await checkAccessibility(page, 'the covers tab with generated images', '[data-view="book-panel"]');

        // the first version restored: its image shown, its choice written and kept after a reload
        await page.locator('[data-version]').filter({ hasText: 'Version 1' }).click();
        await eventually(async () => assert.equal(await shownImage(page, '[data-flat-preview]'), firstImage));
        await eventually(() => {
          const text = bookText(folder);
          const selected = /<!-- vozododer:selected-cover-version:(\S+) -->/.exec(text)[1];
          const firstBlock = text.slice(text.indexOf('##### Version 1'));
          assert.match(firstBlock, new RegExp(`\\*\\*id:\\*\\* ${selected}\\n`));
          assert.match(text, new RegExp(`#### Generated Cover\\n\\n!\\[Generated flat wraparound cover\\]\\(${firstImage.replace(/[.]/g, '\\.')}\\)`));
        });
        await page.reload();
        await page.locator('[data-covers-tab]').waitFor();
        await eventually(async () => assert.equal(await shownImage(page, '[data-flat-preview]'), firstImage));
        assert.ok(existsSync(path.join(folder, secondImage)));
        await closePage(page);
      },
      { files: FILES },
    ),
  );

  test(
    "a desk view made while another version was chosen is the desk view of the version it was made from",
    withChat(
      async ({ session, gateway, signIn }) => {
        const [deskHold, release] = held();
        scriptCoverModel(gateway, { deskHold });
        const { page } = await openCovers(session, signIn);
        await page.locator('[data-generate-cover]').click();
        await page.locator('[data-flat-preview] img').waitFor();
        // the button is back once the first version is stored
        await page.waitForFunction(() => document.querySelector('[data-generate-cover]')?.disabled === false);
        await page.locator('[data-generate-cover]').click();
        await page.locator('[data-versions] [data-version]').nth(1).waitFor();
        await page.locator('[data-version][aria-pressed="true"]').filter({ hasText: 'Version 2' }).waitFor();
        await page.waitForFunction(() => document.querySelector('[data-generate-cover]')?.disabled === false);

        await page.locator('[data-generate-desk]').click();
        await eventually(() => assert.equal(featureCalls(gateway, 'book_cover_desk_mockup_generation').length, 1));
        await page.locator('[data-version]').filter({ hasText: 'Version 1' }).click();
        await page.locator('[data-version][aria-pressed="true"]').filter({ hasText: 'Version 1' }).waitFor();
        release();
        await noteIs(page, 'Generated desk view at 2048x1536.');
        // Version 1 stays chosen, without a desk view; Version 2 has it
        assert.equal(await page.locator('[data-version][aria-pressed="true"]').filter({ hasText: 'Version 1' }).count(), 1);
        assert.equal(await page.locator('[data-desk-preview] img').count(), 0);
        await page.locator('[data-version]').filter({ hasText: 'Version 2' }).click();
        await page.locator('[data-mode="desk"]').click();
        await page.locator('[data-desk-preview] img').waitFor();
        await closePage(page);
      },
      { files: FILES },
    ),
  );

  test(
    'an uploaded flat cover fills the empty version and is the desk view reference',
    withChat(
      async ({ session, gateway, folder, signIn }) => {
        scriptCoverModel(gateway);
        const { page } = await openCovers(session, signIn);
        await recordCalls(page);
        const dialogs = await scriptDialogs(page);
        const upload = path.join(session.scratch, 'painted.png');
        writeFileSync(upload, COVER_PNGS[1]);
        await dialogs.answer(upload);
        await page.locator('[data-upload-cover]').click();
        await page.locator('[data-flat-preview] img').waitFor();
        await noteIs(page, 'Imported flat cover image.');
        assert.deepEqual((await dialogs.asked()).map((d) => [d.title, d.filters]), [
          ['Choose a flat wraparound cover image', [{ name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'webp'] }]],
        ]);
        const uploaded = await shownImage(page, '[data-flat-preview]');
        await eventually(() => assert.match(bookText(folder), /##### Imported · /));

        await page.locator('[data-generate-desk]').click();
        await page.locator('[data-desk-preview] img').waitFor();
        assert.equal(featureCalls(gateway, 'book_cover_desk_mockup_generation').length, 1);
        const [desk] = await calls(page, 'generate_book_cover_desk_mockup_image');
        assert.equal(desk.args.request.referenceCoverPath, uploaded);
        await eventually(() => {
          const text = bookText(folder);
          assert.ok(text.includes(encodeURIComponent(`"flatImage":"${uploaded}","flatPrompt":""`)), 'the upload is the version\'s flat image, without a prompt');
          assert.equal(text.match(/^##### /gm).length, 1);
        });
        await closePage(page);
      },
      { files: FILES },
    ),
  );

  test(
    'deleting a cover deletes only the files it owns and says how many',
    withChat(
      async ({ session, folder, signIn }) => {
        const { page } = await openCovers(session, signIn);
        await page.locator('[data-cover-card="1"]').waitFor();
        await page.locator('[data-delete-cover="0"]').click();
        const dialog = page.getByRole('alertdialog', { name: 'Delete book cover' });
        await dialog.waitFor();
        await dialog.getByRole('button', { name: 'Delete book cover' }).click();
        await noteIs(page, 'Deleted Lighthouse and 2 assets.');
        assert.equal(existsSync(path.join(folder, 'assets/images/generated/2026-01-02/own.png')), false);
        assert.equal(existsSync(path.join(folder, 'assets/images/generated/2026-01-02/own-desk.png')), false);
        assert.equal(existsSync(path.join(folder, 'assets/images/generated/2026-01-02/shared.png')), true);
        assert.equal(existsSync(path.join(folder, 'manuscript/act-1/chapter-1.md')), true);
        assert.equal(existsSync(path.join(path.dirname(folder), 'outside.png')), true);
        await eventually(() => assert.equal(bookText(folder), fixture('after-delete.md')));
        assert.equal(await page.locator('[data-cover-card]').count(), 1);
        assert.equal((await page.locator('[data-cover-card="0"] [data-cover-title]').textContent()).trim(), 'Night');
        await closePage(page);
      },
      { files: TWO_COVERS },
    ),
  );

  test(
    'a cover renamed, and a cover before it deleted, while its image is generated gets the image',
    withChat(
      async ({ session, folder, gateway, signIn }) => {
        const [coverHold, release] = held();
        scriptCoverModel(gateway, { coverHold });
        const { page } = await openCovers(session, signIn);
        await page.locator('[data-cover-card="1"]').click();
        await page.locator('[data-cover-card="1"][aria-current="true"]').waitFor();
        await page.locator('[data-generate-cover]').click();
        await eventually(() => assert.equal(featureCalls(gateway, 'book_cover_generation').length, 1));

        await page.locator('[data-cover-field="title"]').fill('Night Tide');
        await page.locator('[data-delete-cover="0"]').click();
        const dialog = page.getByRole('alertdialog', { name: 'Delete book cover' });
        await dialog.getByRole('button', { name: 'Delete book cover' }).click();
        await noteIs(page, 'Deleted Lighthouse and 2 assets.');
        release();
        await noteIs(page, /^Generated wraparound cover at /);
        assert.equal(await page.locator('[data-cover-card]').count(), 1);
        assert.equal((await page.locator('[data-cover-card="0"] [data-cover-title]').textContent()).trim(), 'Night Tide');
        const generated = await shownImage(page, '[data-flat-preview]');
        assert.match(generated, /^assets\/images\/generated\/.+\.png$/);
        assert.notEqual(generated, 'assets/images/generated/2026-01-02/shared.png');
        // stored as the renamed cover's new version, beside its earlier image
        await eventually(() => {
          const text = bookText(folder);
          assert.deepEqual(text.match(/^### .*$/gm), ['### Night Tide']);
          assert.deepEqual(text.match(/^\*\*flat_image:\*\* .*$/gm), [`**flat_image:** ${generated}`, '**flat_image:** assets/images/generated/2026-01-02/shared.png']);
        });
        await closePage(page);
      },
      { files: TWO_COVERS },
    ),
  );

  test(
    'cover edits stay when the author switches tabs, and leaving the book asks first',
    withChat(
      async ({ session, folder, signIn }) => {
        const { page, panel, controls } = await openCovers(session, signIn);
        await page.locator('[data-cover-field="negativePromptRules"]').fill('No lighthouses on the spine.');
        await panel.getByRole('tab', { name: 'Summary' }).click();
        await page.locator('[data-summary-form]').waitFor();
        await panel.getByRole('tab', { name: 'Book Covers' }).click();
        assert.equal(await page.locator('[data-cover-field="negativePromptRules"]').inputValue(), 'No lighthouses on the spine.');

        await controls.getByText('Act One', { exact: true }).first().click();
        const guard = page.getByRole('alertdialog', { name: 'Unsaved changes' });
        await guard.waitFor();
        await guard.getByRole('button', { name: 'Cancel' }).click();
        await guard.waitFor({ state: 'detached' });
        assert.equal(await page.locator('[data-cover-field="negativePromptRules"]').inputValue(), 'No lighthouses on the spine.');
        await controls.getByText('Act One', { exact: true }).first().click();
        await guard.getByRole('button', { name: 'Save' }).click();
        await page.locator('[data-view="book-panel"]').waitFor({ state: 'detached' });
        await eventually(() => assert.match(bookText(folder), /^\*\*negative_prompt_rules:\*\* No lighthouses on the spine\.$/m));
        await closePage(page);
      },
      { files: FILES },
    ),
  );

  test(
    'AI drafts fill the front description and the style from the allowed choices',
    withChat(
      async ({ session, gateway, signIn }) => {
        scriptCoverModel(gateway, {
          styleDefaults: {
            art_style: 'Ink and Wash',
            rendering_style: 'Dark Cinematic Finish',
            color_palette: 'a colour nobody offered',
            lighting_description: 'moonlit night',
            mood_description: 'Tense and Foreboding',
            genre_visual_language: 'Atmospheric Setting',
          },
        });
        const { page } = await openCovers(session, signIn);
        await page.locator('[data-draft-front]').click();
        await eventually(async () =>
          assert.equal(await page.locator('[data-cover-field="frontCoverVisualDescription"]').inputValue(), 'A drowned bronze bell glowing under dark harbour water.'),
        );
        const [draft] = featureCalls(gateway, 'book_cover_image_prompt');
        assert.ok(draft);

        await page.locator('[data-style-defaults]').click();
        await noteIs(page, 'Set style and mood defaults from the current book context.');
        const [style] = featureCalls(gateway, 'book_cover_style_defaults');
        assert.match(JSON.stringify(style.body.input), /Central Clue: One telling clue in sharp focus/);
        const shown = async (picker) => (await page.locator(`[data-select="${picker}"]`).textContent()).trim();
        assert.equal(await shown('cover-art-style'), 'Ink and Wash');
        assert.equal(await shown('cover-rendering-style'), 'Dark Cinematic Finish');
        assert.equal(await shown('cover-color-palette'), 'Select color palette');
        assert.equal(await shown('cover-lighting'), 'Moonlit Night');
        assert.equal(await shown('cover-mood'), 'Tense and Foreboding');
        assert.equal(await shown('cover-genre-visual-language'), 'Atmospheric Setting');
        await closePage(page);
      },
      { files: FILES },
    ),
  );
});
