import { describe, expect, test } from 'vitest';
import { readBookFile, writeBookFile } from '$lib/book/book-file';
import { FICTION_GENRES } from '$lib/vocabulary';
import { checkedAssetRef } from '$lib/codex/images';
import {
  coverDimensions,
  coversSectionFor,
  defaultCover,
  MAX_VERSION_COMMENT,
  ownedAssets,
  readCoversSection,
  versionFromJson,
  writeCoversSection,
  type BookCover,
  type CoverVersion,
} from './cover-file';
import { audienceMarketFeel, deskMockupPrompt, flatCoverPrompt } from './prompts';
import {
  allowedGenreVisualLanguages,
  COLOR_PALETTES,
  CONCEPT_STRATEGIES,
  DESK_CAMERA_DISTANCES,
  DESK_SURROUNDING_OBJECTS,
  GENRE_VISUAL_LANGUAGES,
  genreVisualLanguages,
  genreVisualLanguageTitle,
  LIGHTING,
  matchAnswer,
  matchArtStyle,
  MOODS,
  NO_GENRE_VISUAL_LANGUAGE,
  objectsLabel,
  previewChoice,
  readObjects,
  RENDERING_STYLES,
  storedArtStyle,
  toggleObject,
  trimSizeOf,
  TRIM_SIZES,
} from './vocabularies';

const object = (label: string) => DESK_SURROUNDING_OBJECTS.find((o) => o.label === label)!;

describe('cover vocabularies', () => {
  test('every fiction genre of the book form has five visual languages; other genres none', () => {
    expect(Object.keys(GENRE_VISUAL_LANGUAGES).sort()).toEqual([...FICTION_GENRES].sort());
    for (const genre of FICTION_GENRES) {
      const list = genreVisualLanguages(` ${genre} `);
      expect(list).toHaveLength(5);
      expect(new Set(list.map((c) => c.value)).size).toBe(5);
    }
    expect(genreVisualLanguages('Memoir')).toEqual([]);
    expect(genreVisualLanguages('constructor')).toEqual([]);
    expect(allowedGenreVisualLanguages('Memoir')).toBe(NO_GENRE_VISUAL_LANGUAGE);
    expect(genreVisualLanguageTitle(' Western ')).toBe('Western visual language');
    expect(genreVisualLanguageTitle('')).toBe('Genre visual language');
  });

  test('the allowed choices the model reads are one "- label: value" line each', () => {
    const lines = allowedGenreVisualLanguages('Western').split('\n');
    expect(lines).toHaveLength(5);
    expect(lines[1]).toBe('- Gunslinger Silhouette: A lone figure with hat, coat, boots, and long shadow, framed by sunset or dusty street.');
  });

  test.each([
    ['the label itself', RENDERING_STYLES, 'Poster Art Finish', RENDERING_STYLES[19].value],
    ['another case and spaces', COLOR_PALETTES, '  neon noir ', COLOR_PALETTES[7].value],
    ['a value instead of a label', LIGHTING, LIGHTING[0].value, null],
    ['an unknown label', MOODS, 'Gloomy', null],
    ['an empty answer', MOODS, '', null],
    ['a number', MOODS, 7, null],
  ])('an answer matches a choice by label only: %s', (_, list, answer, expected) => {
    expect(matchAnswer(list, answer)).toBe(expected);
  });

  test.each([
    ['an id', 'watercolor', 'watercolor'],
    ['an id with spaces', ' ink-and-wash ', 'ink-and-wash'],
    ['a label in another case', 'technical schematic', 'technical-blueprint'],
    ['an unknown look', 'Cubism', 'concept-art'],
    ['nothing', '', 'concept-art'],
    ['not a text', null, 'concept-art'],
  ])('the art style answer is matched by id or label: %s', (_, answer, expected) => {
    expect(matchArtStyle(answer)).toBe(expected);
  });

  test.each([
    ['a label', 'Graphic Novel Illustration', 'graphic-novel'],
    ['an id', 'dark-academia', 'dark-academia'],
    ['a look typed by hand', 'Sketchy', ''],
  ])('a stored art style reads as its id: %s', (_, stored, expected) => {
    expect(storedArtStyle(stored)).toBe(expected);
  });

  test('choosing an object toggles its whole value, commas inside it and all', () => {
    const cup = object('Coffee Cup');
    const pen = object('Fountain Pen');
    const once = toggleObject('', cup);
    expect(once).toBe(cup.value);
    expect(objectsLabel(once)).toBe('Coffee Cup');
    const both = toggleObject(once, pen);
    expect(both).toBe(`${cup.value}, ${pen.value}`);
    expect(objectsLabel(both)).toBe('Coffee Cup, Fountain Pen');
    expect(toggleObject(both, cup)).toBe(pen.value);
    expect(toggleObject(toggleObject('', cup), cup)).toBe('');
    expect(objectsLabel('')).toBe('Select surrounding objects');
  });

  test('text typed by hand among the objects stays as typed', () => {
    const cup = object('Coffee Cup');
    const field = `A brass key, ${cup.value}, a sleeping cat`;
    expect(readObjects(field).map((p) => [p.choice?.label ?? null, p.text])).toEqual([
      [null, 'A brass key'],
      ['Coffee Cup', cup.value],
      [null, 'a sleeping cat'],
    ]);
    expect(objectsLabel(field)).toBe('A brass key, Coffee Cup, a sleeping cat');
    expect(toggleObject(field, cup)).toBe('A brass key, a sleeping cat');
  });

  test('a picker previews the hovered choice, else the current, else the first', () => {
    expect(previewChoice(CONCEPT_STRATEGIES, '', null)?.label).toBe('Character-Centered');
    expect(previewChoice(CONCEPT_STRATEGIES, ` ${CONCEPT_STRATEGIES[3].value} `)?.label).toBe('Moment-Centered');
    expect(previewChoice(CONCEPT_STRATEGIES, CONCEPT_STRATEGIES[3].value, CONCEPT_STRATEGIES[5])?.label).toBe('Mystery-Centered');
    expect(previewChoice(CONCEPT_STRATEGIES, 'typed by hand')?.label).toBe('Character-Centered');
  });

  test.each([
    ['5.5', '8.5', '5.5x8.5'],
    ['6.0', '9', '6x9'],
    ['5.25', '8', '5.25x8'],
    ['7', '10', null],
    ['', '', null],
  ])('trim %s x %s is the size %s', (w, h, expected) => {
    expect(trimSizeOf(w, h)?.value ?? null).toBe(expected);
  });

  test('the trim sizes are labelled in inches', () => {
    expect(TRIM_SIZES.map((t) => t.label)).toEqual(['5.5" x 8.5"', '6" x 9"', '5.25" x 8"']);
  });
});

const cover = (fields: Partial<BookCover> = {}): BookCover => ({ ...defaultCover(1), ...fields });

const version = (fields: Partial<CoverVersion>): CoverVersion => ({
  id: 'cover-version-a',
  label: 'Version 1',
  createdAt: '2026-03-01T10:00:00.000Z',
  flatImage: '',
  flatPrompt: '',
  flatPromptSnapshot: {},
  deskImage: '',
  deskPrompt: '',
  deskOptionsSnapshot: {},
  provenanceIds: [],
  ...fields,
});

const roundTrip = (covers: BookCover[]) => readCoversSection(writeCoversSection(covers));

describe('the Book Covers section', () => {
  test.each([
    ['5.5', '8.5', '0.6', '11.6', '8.5', '11.6:8.5 (1.365)'],
    ['6', '9', '0.72', '12.72', '9', '12.72:9 (1.413)'],
    ['5.25', '8', '1', '11.5', '8', '11.5:8 (1.438)'],
    ['6', '9', '', '', '', ''],
    ['6', 'nine', '0.5', '', '', ''],
    ['6', '9', '-1', '', '', ''],
    ['0', '9', '1', '', '', ''],
  ])('trim %s x %s with spine %s spreads to %s x %s, %s', (w, h, s, width, height, ratio) => {
    const dims = coverDimensions({ trimWidthIn: w, trimHeightIn: h, spineWidthIn: s });
    expect([dims.fullCoverWidthIn, dims.fullCoverHeightIn, dims.aspectRatio]).toEqual([width, height, ratio]);
  });

  test('a cover is written field by field as the file keeps it', () => {
    const text = writeCoversSection([
      cover({ title: 'Hero cover', trimWidthIn: '5.5', trimHeightIn: '8.5', spineWidthIn: '0.6', artStyle: 'watercolor', bleedIn: '0.125' }),
    ]);
    expect(
      text.startsWith('### Hero cover\n\n#### Physical Layout\n\n**trim_width_in:** 5.5\n**trim_height_in:** 8.5\n**spine_width_in:** 0.6\n'),
    ).toBe(true);
    expect(text).toContain(
      '**full_cover_width_in:** 11.6\n**full_cover_height_in:** 8.5\n**aspect_ratio:** 11.6:8.5 (1.365)\n**bleed_in_optional:** 0.125\n**safe_margin_in_optional:** \n\n#### Cover Structure\n\n**front_cover_concept_strategy:** \n',
    );
    expect(text).toContain('#### Style and Mood\n\n**art_style:** Watercolor Illustration\n**rendering_style:** \n');
    expect(text).toContain('**desk_surrounding_objects:** \n\n#### Generated Cover\n\n\n#### Generated Desk Cover\n\n\n#### Front Cover');
    expect(text.endsWith('#### Spine')).toBe(true);
    expect(text).not.toContain('#### Generated Cover Versions');
  });

  test('a book without the section gains it only once its cover has content', () => {
    const plain = '---\ntitle: A\n---\n\n## Overview\n\nx\n';
    const details = readBookFile(plain);
    const untouched = { ...details, coversSection: coversSectionFor(readCoversSection(details.coversSection), false) };
    expect(writeBookFile(untouched)).not.toContain('## Book Covers');
    const titled = { ...details, coversSection: coversSectionFor([cover({ title: 'Hero cover' })], false) };
    expect(writeBookFile(titled)).toContain('## Point of View\n\nThird person\n\n## Book Covers\n\n### Hero cover\n\n#### Physical Layout');
    expect(coversSectionFor([cover()], true)).toBe('');
    expect(coversSectionFor([cover(), cover({ title: 'Cover 2' })], false)).toContain('### Cover 2');
  });

  test('multi-line texts and prompts with percent signs and line breaks read back unchanged', () => {
    const prompt = 'Line one: 100% sure\n\nLine <two> --> "end" #3';
    const original = cover({
      title: 'Hero cover',
      backCoverVisualDescription: 'A harbour at night.\nLanterns on the water.\n\nA second paragraph.',
      colorPalette: 'Teal, rust and a hand-typed cream',
      deskSurroundingObjects: `${object('Coffee Cup').value}, ${object('Pencil').value}`,
      front: 'assets/images/covers/front.png',
      frontPrompt: prompt,
      generatedCoverVersions: [
        version({
          flatImage: 'assets/images/generated/a.png',
          flatPrompt: prompt,
          flatPromptSnapshot: { bookTitle: 'A: B' },
          provenanceIds: ['ai_1'],
        }),
      ],
      selectedGeneratedCoverVersionId: 'cover-version-a',
    });
    const [read] = roundTrip([original]);
    expect(read.backCoverVisualDescription).toBe(original.backCoverVisualDescription);
    expect(read.colorPalette).toBe(original.colorPalette);
    expect(read.deskSurroundingObjects).toBe(original.deskSurroundingObjects);
    expect(read.frontPrompt).toBe(prompt);
    expect(read.generatedCoverVersions).toEqual(original.generatedCoverVersions);
    expect(read.generatedCover).toBe('assets/images/generated/a.png');
    expect(read.generatedCoverPrompt).toBe(prompt);
    expect(writeCoversSection([read])).toBe(writeCoversSection([original]));
  });

  test('a line of a text that would read as a heading or a field stays in its field', () => {
    const text = 'A harbour.\n## Manuscript\n### Cover 9\n#### Spine\n**trim_width_in:** 99\nEnd.';
    const details = readBookFile('---\ntitle: A\n---\n\n## Overview\n\nx\n');
    const written = writeBookFile({ ...details, coversSection: writeCoversSection([cover({ title: 'Hero', backCoverVisualDescription: text })]) });
    const reread = readCoversSection(readBookFile(written).coversSection);
    expect(reread).toHaveLength(1);
    expect(reread[0].trimWidthIn).toBe('6');
    expect(reread[0].backCoverVisualDescription).toBe('A harbour.\n ## Manuscript\n ### Cover 9\n #### Spine\n **trim_width_in:** 99\nEnd.');
    expect(readBookFile(written).manuscriptText).toBe('Use the Manuscript section for acts, chapters, scenes, sections, and notes.');
    expect(writeCoversSection(reread)).toBe(
      writeCoversSection([cover({ title: 'Hero', backCoverVisualDescription: reread[0].backCoverVisualDescription })]),
    );
  });

  test('versions are written newest first and the older selected one stays selected', () => {
    const older = version({ id: 'cover-version-old', label: 'Version 1', createdAt: '2026-03-01T10:00:00.000Z', flatImage: 'assets/old.png' });
    const newer = version({ id: 'cover-version-new', label: 'Version 2', createdAt: '2026-03-02T10:00:00.000Z', flatImage: 'assets/new.png' });
    const text = writeCoversSection([cover({ generatedCoverVersions: [older, newer], selectedGeneratedCoverVersionId: 'cover-version-old' })]);
    expect(text.indexOf('##### Version 2')).toBeLessThan(text.indexOf('##### Version 1'));
    expect(text).toContain('#### Generated Cover\n\n![Generated flat wraparound cover](assets/old.png)\n\n#### Generated Desk Cover');
    expect(text).toContain('<!-- vozododer:selected-cover-version:cover-version-old -->');
    const [read] = readCoversSection(text);
    expect(read.generatedCoverVersions.map((v) => v.id)).toEqual(['cover-version-new', 'cover-version-old']);
    expect(read.selectedGeneratedCoverVersionId).toBe('cover-version-old');
    expect(read.generatedCover).toBe('assets/old.png');
  });

  test('a damaged version comment is skipped and its block read from its lines', () => {
    const text = writeCoversSection([
      cover({ generatedCoverVersions: [version({ flatImage: 'assets/a.png', flatPrompt: 'Paint it', deskImage: 'assets/d.png' })] }),
    ]).replace(/vozododer:cover-version:%7B/, 'vozododer:cover-version:%7B%broken');
    const [read] = readCoversSection(text);
    expect(read.generatedCoverVersions).toEqual([
      version({ flatImage: 'assets/a.png', flatPrompt: 'Paint it', deskImage: 'assets/d.png', label: 'Version 1' }),
    ]);
  });

  test('hand-written version blocks without an id are named from their label', () => {
    const text =
      '### Cover 1\n\n#### Generated Cover Versions\n\n##### First try!\n\n![Flat generated cover](assets/a.png)\n\n##### Empty\n\nnothing here\n';
    const [read] = readCoversSection(text);
    expect(read.generatedCoverVersions.map((v) => [v.id, v.flatImage])).toEqual([['cover-version-first-try-1', 'assets/a.png']]);
    expect(read.selectedGeneratedCoverVersionId).toBe('cover-version-first-try-1');
  });

  test('a cover with images of its own but no versions reads them as one legacy version', () => {
    const [read] = readCoversSection(
      '### Old\n\n#### Generated Cover\n\n![x](<assets/old cover.png|300>)\n<!-- vozododer:image-prompt:Old%20prompt -->\n',
    );
    expect(read.generatedCoverVersions).toEqual([
      expect.objectContaining({
        id: 'legacy-generated-cover',
        label: 'Imported generated cover',
        flatImage: 'assets/old cover.png',
        flatPrompt: 'Old prompt',
      }),
    ]);
  });

  test.each([
    ['not JSON', '{"id":', null],
    ['an array', '["cover-version-a"]', null],
    ['no id', '{"label":"x"}', null],
    ['a blank id', '{"id":"  "}', null],
    ['too large', JSON.stringify({ id: 'cover-version-a', flatPrompt: 'x'.repeat(MAX_VERSION_COMMENT) }), null],
  ])('a version comment that is %s gives no version', (_, json, expected) => {
    expect(versionFromJson(json, 1)).toBe(expected);
  });

  test('a version comment gives only the known keys, as text, on plain fresh records', () => {
    const json =
      '{"id":"cover-version-x","__proto__":{"polluted":true},"constructor":{"prototype":{"polluted":true}},"extra":1,' +
      '"flatPromptSnapshot":{"bookTitle":"T","__proto__":{"polluted":true},"genre":null,"trimWidthIn":6,"unknown":"u"},' +
      '"deskOptionsSnapshot":[1,2],"provenanceIds":[" ai_1 ","",3,null],"flatImage":{"toString":"x"}}';
    const v = versionFromJson(json, 4)!;
    expect(Object.keys(v)).toEqual([
      'id',
      'label',
      'createdAt',
      'flatImage',
      'flatPrompt',
      'flatPromptSnapshot',
      'deskImage',
      'deskPrompt',
      'deskOptionsSnapshot',
      'provenanceIds',
    ]);
    expect(v.label).toBe('Version 4 · ');
    expect(v.flatImage).toBe('');
    expect(v.flatPromptSnapshot).toEqual({ bookTitle: 'T', trimWidthIn: '6' });
    expect(Object.getPrototypeOf(v.flatPromptSnapshot)).toBe(Object.prototype);
    expect(v.deskOptionsSnapshot).toEqual({});
    expect(v.provenanceIds).toEqual(['ai_1', '3']);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });

  test('a hand-written subsection inside a cover is not written again', () => {
    const [read] = readCoversSection('### Hero cover\n\n#### Notes\n\nRemember the lighthouse.\n\n#### Physical Layout\n\n**trim_width_in:** 5\n');
    const text = writeCoversSection([read]);
    expect(read.trimWidthIn).toBe('5');
    expect(text).not.toContain('lighthouse');
  });

  test('a cover owns only the relative assets under assets/ that no other cover uses', () => {
    const shared = 'assets/images/generated/shared.png';
    const covers = [
      cover({
        generatedCover: shared,
        front: 'https://example.test/front.png',
        back: '../outside/back.png',
        spine: 'book.md',
        generatedCoverVersions: [
          version({ flatImage: 'assets/images/generated/mine.png', deskImage: './assets/images/generated/desk.png' }),
          version({ id: 'b', flatImage: 'manuscript/chapter.md', deskImage: '/etc/passwd' }),
        ],
      }),
      cover({ title: 'Cover 2', generatedCover: shared }),
    ];
    expect(ownedAssets(covers, 0, checkedAssetRef)).toEqual(['assets/images/generated/mine.png', 'assets/images/generated/desk.png']);
    expect(ownedAssets(covers, 1, checkedAssetRef)).toEqual([]);
  });
});

const BOOK = readBookFile(
  '---\ntitle: Harbour Lights\nauthor_name: Ann Lee\ngenre: Mystery\nbook_type: fiction\naudience_age_group: young-adult\npoint_of_view: first_person\nback_cover_tagline: The tide remembers.\n---\n\n## Overview\n\nx\n',
);

describe('cover prompts', () => {
  test('the audience and market feel leaves out what is not set', () => {
    expect(audienceMarketFeel(BOOK)).toBe('Fiction, Mystery, Young adult, First person');
    expect(audienceMarketFeel({ ...BOOK, bookType: 'nonfiction', genre: '', audienceAgeGroup: '', audienceSexGender: 'female' })).toBe(
      'Nonfiction, Female, First person',
    );
  });

  test('the flat prompt carries the book, the proportions and the cover, and leaves empty values out', () => {
    const prompt = flatCoverPrompt(
      BOOK,
      cover({ trimWidthIn: '5.5', trimHeightIn: '8.5', spineWidthIn: '0.6', artStyle: 'watercolor', negativePromptRules: 'No dragons.' }),
    );
    expect(prompt.startsWith('Create a single flat wraparound book cover artwork image for a printed book.\n\nThis must be')).toBe(true);
    expect(prompt).toContain(
      '---\n\n## Book Metadata\n\nTitle: Harbour Lights\n\nAuthor name: Ann Lee\n\nGenre: Mystery\n\nBack cover tagline: The tide remembers.\n\n---\n\n## Physical Layout',
    );
    expect(prompt).toContain(
      'Book trim size:\n\n- Front cover width: 5.5 inches\n- Front cover height: 8.5 inches\n\nSpine width: 0.6 inches\n\nThe complete flat cover spread should use these proportions:\n\n- Back cover width: 5.5 inches\n- Spine width: 0.6 inches\n- Front cover width: 5.5 inches\n- Total cover width: 11.6 inches\n- Total cover height: 8.5 inches\n- Aspect ratio: 11.6:8.5 (1.365)\n- Aspect ratio decimal: 1.365\n\nMaintain these proportions',
    );
    expect(prompt).toContain('Include:\n\n- Large readable title: Harbour Lights\n- Author name near the bottom: Ann Lee\n- Strong focal image');
    expect(prompt).toContain(
      'The spine should include:\n\n- Title: Harbour Lights\n- Author name: Ann Lee\n- Optional icon or emblem: A small symbolic emblem',
    );
    expect(prompt).toContain('## Art Direction\n\nArt style: Watercolor Illustration. Soft translucent color');
    expect(prompt).toContain(
      'Audience or market feel: Fiction, Mystery, Young adult, First person\n\n---\n\n## Composition Rules\n\n- Make the front cover visually dominant.\n- Make the back cover',
    );
    expect(prompt).toContain('## Negative Instructions\n\nNo dragons.\n\nDo not create a 3D book mockup.');
    expect(prompt).not.toContain('Subtitle or series line');
    expect(prompt).not.toContain('Rendering style:');
    expect(prompt).not.toContain('### Front Cover Concept Strategy');
    expect(
      prompt.endsWith('Create a polished, professional flat wraparound book cover concept that can later be refined into a publisher-ready PDF.'),
    ).toBe(true);
  });

  test.each([
    ['Wide Desk Shot', DESK_CAMERA_DISTANCES[2].value, true],
    ['Room Context', DESK_CAMERA_DISTANCES[3].value, false],
    ['no distance', '', false],
  ])('the desk prompt with %s has the wide-shot section: %s', (_, distance, wide) => {
    const prompt = deskMockupPrompt(cover({ deskCameraDistance: distance }));
    expect(prompt.includes('## Wide Desk Shot Requirements\n\nShow full desk context.')).toBe(wide);
    expect(prompt.includes('## Camera Distance')).toBe(distance !== '');
  });

  test.each([
    ['both sizes', '5.5', '8.5', "- Preserve the front cover's trim aspect ratio: 5.5:8.5."],
    ['only a width', '6', '', "- Preserve the front cover's trim aspect ratio: 6."],
    ['no sizes', '', '', "- Preserve the front cover's trim aspect ratio.\n"],
  ])('the mapping line with %s', (_, w, h, line) => {
    expect(deskMockupPrompt(cover({ trimWidthIn: w, trimHeightIn: h }))).toContain(line);
  });

  test('the desk mood falls back to the cover mood', () => {
    expect(deskMockupPrompt(cover({ moodDescription: 'Quiet.' }))).toContain('## Ambiance and Mood\n\nQuiet.\n\n## Composition Requirements');
    expect(deskMockupPrompt(cover({ moodDescription: 'Quiet.', deskMockupMoodDescription: 'Bright.' }))).toContain('## Ambiance and Mood\n\nBright.');
  });
});
