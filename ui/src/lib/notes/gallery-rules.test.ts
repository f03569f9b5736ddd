import { describe, expect, test } from 'vitest';
import type { ProjectTreeEntry } from '$lib/contract.generated';
import { addressWithoutQuery, galleryEntries, galleryNoteRequest, galleryScope, galleryTexts, noteExcerpt } from './gallery-rules';

describe('note previews', () => {
  test.each([
    ['only a frontmatter block', '---\ntype: note\ntitle: Empty\n---\n', ''],
    [
      'headings, marks, links, images, code and locate markers',
      '---\ntype: note\n---\n# Plan\n\nSee [the *mill*](manuscript/a.md) ![map](images/m.png) ![[images/x.png|wide]]\n\n```js\nconst x = 1;\n```\n\n> She said "go"[[locate:go]] - twice.',
      'Plan See the mill She said "go" twice.',
    ],
    ['an unclosed fence hides the rest', 'Before\n~~~\ncode\nmore', 'Before'],
    ['a text without frontmatter', '## Only a heading', 'Only a heading'],
  ])('%s', (_name, markdown, excerpt) => {
    expect(noteExcerpt(markdown)).toBe(excerpt);
  });

  test('a 300-character note shows its first 220 characters and "..."', () => {
    const text = 'abcdefghij'.repeat(30);
    expect(noteExcerpt(text)).toBe(`${text.slice(0, 220)}...`);
    expect(noteExcerpt(`${'a'.repeat(219)} tail of the note`)).toBe(`${'a'.repeat(219)}...`);
  });
});

// a tree row without the keys the rules do not read
const entry = (relativePath: string, kind: string, extra: Partial<ProjectTreeEntry> = {}): ProjectTreeEntry =>
  ({
    title: relativePath.split('/').pop()!.replace('.md', ''),
    relativePath,
    kind,
    depth: relativePath.split('/').length - 1,
    isDocument: true,
    ...extra,
  }) as ProjectTreeEntry;

const MANUSCRIPT = [
  entry('manuscript/chapter-1.md', 'chapter', { title: '1: The Mill', orderIndex: 1 }),
  entry('manuscript/chapter-2.md', 'chapter', { orderIndex: 2 }),
];
const NOTES = [
  entry('manuscript/chapter-1.notes/idea.md', 'note'),
  entry('notes/linked.md', 'note', { linkedChapter: 'manuscript/chapter-2.md' }),
  entry('notes/loose.md', 'note'),
  entry('notes/gone.md', 'note', { linkedChapter: 'manuscript/deleted.md' }),
];

describe('which gallery shows', () => {
  const doc = (relativePath: string, markdown = '') => ({ projectPath: '/b', relativePath, title: '', markdown });
  test.each([
    ["the book's folder", '/b', '__vozododer__/manuscript-notes', null, { kind: 'book', bookPath: '/b' }],
    [
      "a chapter's folder",
      '/b',
      `__vozododer__/chapter-notes/${encodeURIComponent('manuscript/act 1/chapter-1.md')}`,
      null,
      { kind: 'chapter', bookPath: '/b', chapterPath: 'manuscript/act 1/chapter-1.md' },
    ],
    ['a broken folder path', '/b', '__vozododer__/chapter-notes/%E0%A4%A', null, null],
    [
      'a chapter notes file',
      '/b',
      'x',
      doc('manuscript/chapter-1.notes.md'),
      { kind: 'file', bookPath: '/b', notesPath: 'manuscript/chapter-1.notes.md', chapterPath: 'manuscript/chapter-1.md' },
    ],
    [
      'a notes file naming its chapter',
      '/b',
      'x',
      doc('manuscript/notes.md', '---\nfor: manuscript/intro.md\n---\n'),
      { kind: 'file', bookPath: '/b', notesPath: 'manuscript/notes.md', chapterPath: 'manuscript/intro.md' },
    ],
    ['any other open document', '/b', '__vozododer__/manuscript-notes', doc('notes/loose.md'), null],
    ['no book', '', '__vozododer__/manuscript-notes', null, null],
  ])('%s', (_name, bookPath, section, open, scope) => {
    expect(galleryScope(bookPath, section, open)).toEqual(scope);
  });

  test.each([
    [{ kind: 'chapter', bookPath: '/b', chapterPath: 'manuscript/chapter-1.md' }, ['manuscript/chapter-1.notes/idea.md']],
    [{ kind: 'chapter', bookPath: '/b', chapterPath: 'manuscript/chapter-2.md' }, ['notes/linked.md']],
    [{ kind: 'book', bookPath: '/b' }, ['notes/loose.md', 'notes/gone.md']],
    [
      { kind: 'file', bookPath: '/b', chapterPath: 'manuscript/chapter-1.md', notesPath: 'manuscript/chapter-1.notes.md' },
      ['manuscript/chapter-1.notes/idea.md'],
    ],
  ] as const)('%j lists its notes', (scope, paths) => {
    expect(
      galleryEntries(scope, MANUSCRIPT, NOTES)
        .map((e) => e.relativePath)
        .sort(),
    ).toEqual([...paths].sort());
  });

  test('texts and what "Add" creates', () => {
    expect(galleryTexts({ kind: 'chapter', bookPath: '/b', chapterPath: 'manuscript/chapter-1.md' }, MANUSCRIPT)).toMatchObject({
      eyebrow: 'Chapter Notes',
      title: '1: The Mill',
      addLabel: 'Add chapter note',
    });
    expect(galleryTexts({ kind: 'chapter', bookPath: '/b', chapterPath: 'manuscript/none.md' }, MANUSCRIPT).title).toBe('Chapter Notes');
    expect(galleryTexts({ kind: 'book', bookPath: '/b' }, MANUSCRIPT)).toEqual({
      eyebrow: 'Manuscript Notes',
      title: 'Manuscript Notes',
      description: 'Book-level and manuscript notes that are not tied to a specific chapter.',
      addLabel: 'Add note',
    });
    expect(galleryNoteRequest({ kind: 'book', bookPath: '/b' })).toEqual({ section: 'Notes' });
    expect(galleryNoteRequest({ kind: 'chapter', bookPath: '/b', chapterPath: 'manuscript/c.md' })).toEqual({
      section: 'Manuscript',
      parentPath: 'manuscript/c.md',
    });
    expect(galleryNoteRequest({ kind: 'file', bookPath: '/b', chapterPath: 'manuscript/c.md', notesPath: 'manuscript/c.notes.md' })).toEqual({
      section: 'Manuscript',
      parentPath: 'manuscript/c.notes.md',
    });
  });

  test('a portrait is remembered by its address without query', () => {
    expect(addressWithoutQuery('/_app/p.png?v=2#x')).toBe('/_app/p.png');
  });
});
