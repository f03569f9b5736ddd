// Rules of the book panel that need no page: book.md read and written, layout settings, the
// snapshot card, the image picker's Markdown and the PDF viewer's arithmetic.
import { describe, expect, test } from 'vitest';
import MarkdownIt from 'markdown-it';
import { bookSummaryKey, formatIsbn, readBookFile, writeBookFile, type BookDetails } from './book-file';
import { normalizeLayoutSettings, defaultLayoutSettings, previewKey, typedNumber } from './layout';
import { changeGroups, isClean, snapshotLine, snapshotModel, snapshotModelChoices, statusCard, type BookVersionControlStatus } from './snapshots';
import { entryImageReferences, firstBodyImage, imageMarkdown, markdownDestination } from './image-picker';
import { clampPage, devicePixels, fitScale, framedPdfAddress, outlineChapters, withVersion } from './pdf';
import { tokenizer } from '$lib/editor/markdown/codec';

const BOOK = `---
type: book
title: The Long Silence
status: draft
subtitle_or_series_line: A novel
author_name: Ann Lee
book_type: nonfiction
project_flavor: memoir
audience_age_group: elder
audience_sex_gender: female
point_of_view: second_person
created_at: 2026-01-02
custom_key: kept
tags:
  - one
  - two
---

A leading note.

## Overview

The premise.

## Point of View

Second person

## Book Covers

### Hero cover

#### Physical Layout

**trim_width_in:** 6

## Manuscript

Manuscript notes.

## Research

Keep this.
### Sub heading inside
`;

describe('book.md', () => {
  test.each([
    ['the frontmatter title', '---\ntitle: Tide\n---\n', null, 'Tide'],
    ['the document title', '---\nauthor_name: A\n---\n', 'Harbour', 'Harbour'],
    ['no title at all, from a document the back end found none for', '---\nauthor_name: A\n---\n', null, ''],
  ])('the title is %s', (_, markdown, documentTitle, title) => {
    expect(readBookFile(markdown, documentTitle).title).toBe(title);
  });

  test('reads the form fields, with fallbacks for values it does not know', () => {
    const d = readBookFile(BOOK);
    expect(d).toMatchObject({
      title: 'The Long Silence',
      subtitleOrSeriesLine: 'A novel',
      authorName: 'Ann Lee',
      bookType: 'nonfiction',
      projectFlavor: 'nonfiction',
      audienceAgeGroup: '',
      audienceSexGender: 'female',
      pointOfView: 'second_person',
      overview: 'The premise.',
      manuscriptText: 'Manuscript notes.',
      codexText: 'Use the Codex sections for characters, locations, organizations, items, concepts, events, and style.',
      leadingBody: '\nA leading note.\n',
    });
    expect(d.sections).toEqual([{ heading: 'Research', content: '\nKeep this.\n### Sub heading inside\n' }]);
    expect(d.coversSection).toContain('### Hero cover');
  });

  test('writes keys in order, drops status, keeps other keys, sections and the covers', () => {
    const text = writeBookFile(readBookFile(BOOK));
    const keys = [...text.split('\n---')[0].matchAll(/^([a-z_]+):/gm)].map((m) => m[1]);
    expect(keys).toEqual([
      'type',
      'title',
      'subtitle_or_series_line',
      'author_name',
      'book_number_optional',
      'series_name_optional',
      'book_type',
      'project_flavor',
      'description',
      'genre',
      'audience_age_group',
      'audience_sex_gender',
      'point_of_view',
      'back_cover_tagline',
      'back_cover_blurb',
      'publisher_or_imprint_optional',
      'isbn_placeholder_optional',
      'created_at',
      'custom_key',
      'tags',
    ]);
    expect(text).toContain(
      'tags:\n  - one\n  - two\n---\n\nA leading note.\n\n## Overview\n\nThe premise.\n\n## Point of View\n\nSecond person\n\n## Book Covers\n\n### Hero cover',
    );
    expect(text).toContain('## Manuscript\n\nManuscript notes.\n\n## Codex\n\nUse the Codex');
    expect(text.endsWith('## Research\n\nKeep this.\n### Sub heading inside\n')).toBe(true);
  });

  test('keys the form does not edit are put back as written, nested maps and comments too', () => {
    const kept = 'cover:\n  front: art/front.png\n  # the back is still a sketch\n  back: art/back.png\nsynopsis: >\n  Two lines\n  folded.';
    const text = writeBookFile({ ...readBookFile(`---\ntitle: A\n${kept}\n---\n\n## Overview\n\nx\n`), title: 'B' });
    expect(text).toContain(`title: B\n`);
    expect(text).toContain(`\n${kept}\n---\n`);
  });

  test('a file without a covers section is written without one', () => {
    const text = writeBookFile(readBookFile('---\ntitle: A\n---\n\n## Overview\n\nx\n'));
    expect(text).not.toContain('## Book Covers');
  });

  test.each([
    ['a colon', 'Part: One'],
    ['a hash', 'No. #1'],
    ['quotes', 'The "Quiet" One'],
    ['a line break', 'First line\nsecond: line'],
    ['a front-matter fence', '---'],
    ['a list marker', '- not a list'],
    ['a backslash', 'C:\\books\\one'],
    ['true', 'true'],
  ])('a value with %s stays on one line and reads back the same', (_, value) => {
    const d: BookDetails = { ...readBookFile(BOOK), title: value, backCoverBlurb: value, genre: value };
    const text = writeBookFile(d);
    const front = text.split('\n---\n')[0];
    for (const line of front.split('\n').slice(1)) expect(line).toMatch(/^([a-z_]+:( .*)?| {2}- .*)$/);
    const back = readBookFile(text);
    expect([back.title, back.backCoverBlurb, back.genre]).toEqual([value.trim(), value.trim(), value.trim()]);
  });

  test('the summary key is the same after a write and a read: an unchanged form is clean', () => {
    for (const source of [BOOK, '---\ntitle: Bare\n---\n', 'No frontmatter at all\n\n## Overview\n\nx']) {
      const d = readBookFile(source, 'Fallback');
      const again = readBookFile(writeBookFile(d), 'Fallback');
      expect(bookSummaryKey('/b', 'book.md', again)).toBe(bookSummaryKey('/b', 'book.md', d));
    }
  });

  test.each([
    ['97812345678971234', '978-1-23456-789-7'],
    ['978', '978'],
    ['9781', '978-1'],
    ['97812', '978-1-2'],
    ['978-1-2345x6-7', '978-1-23456-7'],
    ['', ''],
  ])('ISBN %s is kept as %s', (typed, shown) => {
    expect(formatIsbn(typed)).toBe(shown);
  });
});

describe('layout settings', () => {
  test('defaults come back for nothing, and only accepted values are taken', () => {
    expect(normalizeLayoutSettings(null)).toEqual(defaultLayoutSettings());
    const s = normalizeLayoutSettings({
      trimSizePreset: 'a5',
      customTrimSize: { width: '5', height: 8, unit: 'cm' },
      margins: { top: '0.5', bottom: 0, inside: -1, outside: 'x', unit: 'mm' },
      typography: { lineHeight: '', paragraphIndentIn: 0, paragraphSpacingPt: -2, textAlign: 'center', bodyFontFamily: 7 },
      pageNumbers: { startMainMatterAt: 3.7, enabled: 'yes' },
      tableOfContents: 'not an object',
    });
    expect(s.trimSizePreset).toBe('a5');
    expect(s.customTrimSize).toEqual({ width: 5, height: 8, unit: 'in' });
    expect(s.margins).toEqual({ top: 0.5, bottom: 0.75, inside: 0.75, outside: 0.75, unit: 'mm' });
    expect(s.typography).toMatchObject({
      lineHeight: 1.45,
      paragraphIndentIn: 0,
      paragraphSpacingPt: 0,
      textAlign: 'justify',
      bodyFontFamily: 'Georgia',
    });
    expect(s.pageNumbers).toMatchObject({ startMainMatterAt: 3, enabled: true });
    expect(s.tableOfContents).toEqual(defaultLayoutSettings().tableOfContents);
    expect(normalizeLayoutSettings({ customTrimSize: { width: 0, height: 9 } }).customTrimSize).toBeUndefined();
  });

  test.each([
    ['', null],
    ['-', null],
    ['.', null],
    ['-.', null],
    ['0.', 0],
    ['1.5', 1.5],
    ['abc', null],
  ])('typed %j changes the setting to %j', (typed, value) => {
    expect(typedNumber(typed)).toBe(value);
  });

  test('the preview key follows the book and every setting', () => {
    const a = defaultLayoutSettings();
    const b = { ...a, trimSizePreset: 'a5' as const };
    expect(previewKey('/b', a)).not.toBe(previewKey('/b', b));
    expect(previewKey('/b', a)).not.toBe(previewKey('/c', a));
    expect(previewKey('/b', a)).toBe(previewKey('/b', defaultLayoutSettings()));
  });
});

const status = (over: Partial<BookVersionControlStatus> = {}): BookVersionControlStatus => ({
  gitAvailable: true,
  enabled: true,
  canRemoveHistory: true,
  clean: true,
  changedFiles: [],
  snapshots: [{ id: 'a', shortId: 'a1', message: 'First', authorName: '', timestamp: '2026-03-01T10:00:00Z', changedFileCount: 0 }],
  currentSnapshotId: 'a',
  message: 'All book files are captured.',
  ...over,
});

describe('snapshot card', () => {
  const changed = { clean: false, changedFiles: [{ path: 'a.md', previousPath: null, status: 'changed', label: '' }], message: '1 file changed.' };
  test.each([
    ['no history', null, false, false, { title: 'No snapshots yet', tone: 'neutral', badge: '' }],
    ['clean', status(), false, false, { title: 'Everything is captured', tone: 'clean', badge: '' }],
    [
      'changed',
      status(changed),
      false,
      false,
      { title: 'New snapshot recommended', tone: 'pending', badge: '1 changed item', text: '1 file changed.' },
    ],
    [
      'changed and dirty',
      status(changed),
      true,
      false,
      {
        badge: '2 changed items',
        text: 'The open book summary has unsaved edits. They will be saved before the snapshot. 1 file changed.',
      },
    ],
    [
      'clean but dirty',
      status(),
      true,
      false,
      {
        tone: 'pending',
        badge: '1 changed item',
        text: 'The open book summary has unsaved edits. They will be saved before the snapshot.',
      },
    ],
    ['first load', null, false, true, { title: 'Checking snapshots', text: "Looking at this book's snapshot state." }],
  ])('%s', (_, s, dirty, loading, expected) => {
    expect(statusCard(s, { loading, error: '', summaryDirty: dirty })).toMatchObject(expected);
  });

  test('a status read before the tab was shown again says nothing until it is read anew', () => {
    const card = statusCard(status(), { loading: true, error: '', summaryDirty: false, checking: true });
    expect(card).toMatchObject({ title: 'Checking snapshots', tone: 'neutral', badge: '', text: "Looking at this book's snapshot state." });
    expect(statusCard(status(changed), { loading: true, error: '', summaryDirty: true, checking: true }).badge).toBe('');
  });

  test('an error colours the card and is its text', () => {
    expect(statusCard(status(), { loading: false, error: 'Boom', summaryDirty: false })).toMatchObject({ tone: 'error', text: 'Boom' });
  });

  test('restore needs a clean book: history, no changes, no unsaved summary', () => {
    expect(isClean(status(), false)).toBe(true);
    expect(isClean(status(), true)).toBe(false);
    expect(isClean(status({ clean: false }), false)).toBe(false);
    expect(isClean(status({ enabled: false, snapshots: [] }), false)).toBe(false);
  });

  test('changed files group in the order Added, Changed, Deleted, Renamed', () => {
    const groups = changeGroups([
      { path: 'r', status: 'renamed', previousPath: 'q', label: '' },
      { path: 'c', status: 'changed', previousPath: null, label: '' },
      { path: 'a', status: 'added', previousPath: null, label: '' },
    ]);
    expect(groups.map((g) => g.label)).toEqual(['Added', 'Changed', 'Renamed']);
  });

  test('history lines: date, short id and file count; an odd timestamp unchanged', () => {
    const s = { id: 'x', shortId: 'abc1234', message: 'm', authorName: '', timestamp: 'yesterday', changedFileCount: 1 };
    expect(snapshotLine(s)).toBe('yesterday · abc1234 · 1 file');
    expect(snapshotLine({ ...s, changedFileCount: 0 })).toBe('yesterday · abc1234');
    expect(snapshotLine({ ...s, timestamp: '2026-03-01T10:00:00Z', changedFileCount: 3 }, 'en-GB')).toMatch(
      /^1 Mar 2026, \d\d:00 · abc1234 · 3 files$/,
    );
  });

  test('message models: the snapshot defaults first, each once; a choice no longer offered falls back', () => {
    const models = snapshotModelChoices(['gpt-5.4-mini', 'gpt-5.5']);
    expect(models).toEqual(['gpt-5.4-nano', 'gpt-5.4-mini', 'gpt-5.5']);
    expect(snapshotModel('gpt-5.5', models)).toBe('gpt-5.5');
    expect(snapshotModel('gpt-3', models)).toBe('gpt-5.4-nano');
  });
});

describe('image picker', () => {
  const md = new MarkdownIt('commonmark', { html: false });
  md.normalizeLink = (url) => url;
  const read = (markdown: string) => {
    const image = md.parseInline(markdown.trim(), {})[0].children!.find((t) => t.type === 'image')!;
    return { src: image.attrGet('src'), alt: image.children!.map((c) => c.content).join('') };
  };

  test.each([
    ['a plain path', 'Ann', 'codex/images/ann.png'],
    ['a space', 'Ann Lee', 'codex/images/ann lee.png'],
    ['brackets', 'Ann [young]', 'codex/images/ann[1].png'],
    ['parentheses', 'Ann (b)', 'codex/images/ann (2).png'],
    ['a backslash', 'A\\B', 'codex\\images\\ann.png'],
    ['angle brackets', '<Ann>', 'codex/<ann>.png'],
    ['a closing bracket in the caption', 'Ann ] Lee', 'x.png'],
  ])('%s reads back as the same reference and caption', (_, caption, ref) => {
    const markdown = imageMarkdown(caption, ref)!;
    expect(markdown.startsWith('\n\n![')).toBe(true);
    expect(markdown.endsWith(')\n\n')).toBe(true);
    expect(read(markdown)).toEqual({ src: ref, alt: caption });
    // the editor's own reading gives the same
    const editorImage = tokenizer.parseInline(markdown.trim(), {})[0].children!.find((t) => t.type === 'image')!;
    expect(editorImage.attrGet('src')).toBe(ref);
  });

  test('a line break in a reference is refused; in a caption it becomes a space', () => {
    expect(markdownDestination('a\nb.png')).toBeNull();
    expect(imageMarkdown('x', 'a\r\nb.png')).toBeNull();
    expect(read(imageMarkdown('Ann\nLee', 'a.png')!)).toEqual({ src: 'a.png', alt: 'Ann Lee' });
  });

  test('an entry offers its image and gallery, else its first body image, else the tree image', () => {
    expect(entryImageReferences('---\nimage: a.png\ngallery: a.png, b.png\n---\n![x](c.png)\n')).toEqual(['a.png', 'b.png']);
    expect(entryImageReferences('---\nname: X\n---\nText ![[w.png|200]] and ![x](<c d.png>)\n')).toEqual(['w.png']);
    expect(entryImageReferences('---\nname: X\n---\nno images\n', 'tree.png')).toEqual(['tree.png']);
    // a reference leaving the book is not offered
    expect(entryImageReferences('---\nimage: ../../secret.png\n---\n', '/etc/x.png')).toEqual([]);
    expect(firstBodyImage('![a](x\\(1\\).png)')).toBe('x(1).png');
  });
});

describe('PDF viewer', () => {
  test('a page fits the box less 32 by 64 pixels', () => {
    expect(fitScale(600, 900, 632, 964)).toBe(1);
    expect(fitScale(600, 900, 1232, 964)).toBe(1);
    expect(fitScale(600, 900, 332, 10000)).toBe(0.5);
    expect(fitScale(600, 900, 0, 0)).toBeCloseTo(1 / 900);
    expect(devicePixels(100.7, 2)).toBe(201);
    expect(devicePixels(0.2, 1)).toBe(1);
  });

  test('chapters: "Chapter <n>" titles, once per page, by page and title', () => {
    expect(
      outlineChapters([
        { title: 'Contents', page: 1 },
        { title: 'Chapter 10: End', page: 9 },
        { title: ' chapter 2 ', page: 5 },
        { title: 'Chapter 1', page: 3 },
        { title: 'Chapter 1', page: 3 },
        { title: 'Chapters of old', page: 4 },
        { title: 'Chapter 9', page: 9 },
      ]),
    ).toEqual([
      { title: 'Chapter 1', page: 3 },
      { title: 'chapter 2', page: 5 },
      { title: 'Chapter 9', page: 9 },
      { title: 'Chapter 10: End', page: 9 },
    ]);
  });

  test('pages clamp; addresses carry the version and the frame fragment', () => {
    expect([clampPage(5, 3), clampPage(0, 3), clampPage(2.7, 3), clampPage(Number.NaN, 3)]).toEqual([3, 1, 2, 1]);
    expect(withVersion('a.pdf', 3)).toBe('a.pdf?v=3');
    expect(withVersion('a.pdf?x=1#p', 3)).toBe('a.pdf?x=1&v=3#p');
    expect(framedPdfAddress('a.pdf')).toBe('a.pdf?v=0#page=1&zoom=page-fit&view=Fit');
    expect(framedPdfAddress('a.pdf?x=1')).toBe('a.pdf?x=1&v=0#page=1&zoom=page-fit&view=Fit');
  });
});
