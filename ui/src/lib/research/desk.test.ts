import { describe, expect, it } from 'vitest';
import {
  attachmentPath,
  formFromDetail,
  kindLabel,
  linkChip,
  linkRequest,
  listRequest,
  listedTags,
  newResearchForm,
  rowDetail,
  rowMarkers,
  saveRequest,
  sidebarAddRequest,
  sidebarRows,
  type ResearchItemSummary,
  type ResearchLink,
  type ResearchSourceMetadata,
} from './desk';

// an item without the keys the rules do not read
const item = (over: Partial<ResearchItemSummary>): ResearchItemSummary =>
  ({
    id: 'i',
    projectId: 'p',
    scopeType: 'book',
    title: 'T',
    kind: 'research_note',
    tags: [],
    status: 'active',
    linkCount: 0,
    attachmentCount: 0,
    createdAt: '',
    updatedAt: '',
    ...over,
  }) as ResearchItemSummary;

describe('saving an item', () => {
  it('sends a source with its metadata: authors split at semicolons, empty ones dropped', () => {
    const form = { ...newResearchForm('source'), title: ' Salt Roads ', authorsText: 'Ann Lee; ; Bo Park;', doi: '10.1/x', tagsText: 'sea, , trade' };
    expect(saveRequest('/b', 'book', form, null)).toEqual({
      projectPath: '/b',
      scopeType: 'book',
      scopeId: '/b',
      title: 'Salt Roads',
      kind: 'source',
      sourceType: 'book',
      tags: ['sea', 'trade'],
      status: 'active',
      sourceMetadata: { authors: ['Ann Lee', 'Bo Park'], title: 'Salt Roads', doi: '10.1/x', sourceFormat: 'manual' },
    });
  });

  it('saves into the series canon with its own scope id and leaves out empty texts', () => {
    const request = saveRequest('/b', 'series', { ...newResearchForm('idea'), title: 'X', summary: '  ' }, 'id-1');
    expect(request).toMatchObject({ id: 'id-1', scopeType: 'series', scopeId: '/b:series' });
    expect('summary' in request).toBe(false);
    expect('sourceMetadata' in request).toBe(false);
  });

  it('never puts a collection into a collection', () => {
    expect(newResearchForm('collection', 'c1').collectionId).toBe('');
    expect('collectionId' in saveRequest('/b', 'book', { ...newResearchForm('collection'), title: 'C', collectionId: 'c1' }, null)).toBe(false);
    expect(sidebarAddRequest('/b', 'collection', 'c1')).toEqual({
      projectPath: '/b',
      scopeType: 'book',
      scopeId: '/b',
      title: 'Untitled Collection',
      kind: 'collection',
      status: 'active',
    });
    expect(sidebarAddRequest('/b', 'source', 'c1')).toMatchObject({ title: 'Untitled Source', collectionId: 'c1', sourceType: 'book' });
  });

  it('fills the form from a stored item', () => {
    const form = formFromDetail({
      item: item({ title: 'Salt', kind: 'source', tags: ['a', 'b'], sourceType: null, status: '' }),
      sourceMetadata: { authors: ['A', 'B'], citationKey: 'k', url: 'https://x' } as ResearchSourceMetadata,
      attachments: [],
      links: [],
      notes: [],
    });
    expect(form).toMatchObject({
      title: 'Salt',
      tagsText: 'a, b',
      sourceType: 'other',
      status: 'active',
      authorsText: 'A; B',
      citationKey: 'k',
      url: 'https://x',
    });
  });
});

describe('the list', () => {
  it.each([
    [{ summary: 'S', bodyExcerpt: 'B' }, 'S'],
    [{ summary: ' ', bodyExcerpt: 'B' }, 'B'],
    [{ citationKey: 'key' }, 'key'],
    [{ scopeType: 'series' }, 'Series Canon'],
    [{ scopeType: 'global' }, 'Global'],
  ])('describes %o as %s', (over, text) => expect(rowDetail(item(over))).toBe(text));

  it('marks citation keys, links and files', () => {
    expect(rowMarkers(item({ citationKey: 'lee2020', linkCount: 1, attachmentCount: 3 }))).toEqual(['@lee2020', '1 link', '3 files']);
    expect(rowMarkers(item({}))).toEqual([]);
  });

  it('asks with the set filters only', () => {
    expect(listRequest('/b', { scope: 'series', kind: '', status: 'active', tag: '', query: '  ' })).toEqual({
      projectPath: '/b',
      scopeType: 'series',
      status: 'active',
      limit: 300,
    });
  });

  it('offers the tags of the listed items sorted', () => {
    expect(listedTags([item({ tags: ['sea', 'Air'] }), item({ tags: ['sea', ' '] })])).toEqual(['Air', 'sea']);
  });

  it.each([
    ['quote', 'Quote / Excerpt'],
    ['general_note', 'Research Note'],
    ['field_recording', 'field recording'],
  ])('labels the kind %s as %s', (kind, label) => expect(kindLabel(kind)).toBe(label));
});

describe('links and attachments', () => {
  it('labels a link by its label, else its path, else its id', () => {
    expect(
      linkChip({
        id: '1',
        targetType: 'chapter',
        targetId: 'c',
        targetPath: 'p.md',
        targetLabel: '',
        relationshipType: 'inspiration_for',
      } as ResearchLink),
    ).toBe('inspiration for: p.md');
    expect(linkRequest('/b', 'i', { targetType: 'character', targetId: ' Mara ', targetPath: '', relationshipType: 'supports' })).toEqual({
      projectPath: '/b',
      researchItemId: 'i',
      targetType: 'character',
      targetId: 'Mara',
      targetLabel: 'Mara',
      relationshipType: 'supports',
    });
    expect(linkRequest('/b', 'i', { targetType: 'chapter', targetId: ' ', targetPath: 'x', relationshipType: 'related' })).toBeNull();
  });

  it.each([
    ['research/attachments/a/b.pdf', '/home/u/Book/research/attachments/a/b.pdf'],
    ['./research/a.pdf', '/home/u/Book/research/a.pdf'],
    ['../secret.pdf', null],
    ['research/../../x', null],
    ['/etc/passwd', null],
    ['~/x', null],
    ['research//a.pdf', null],
    ['', null],
  ])('opens the attachment %s only inside the book', (filePath, expected) => {
    expect(attachmentPath('/home/u/Book/', filePath)).toBe(expected);
  });
});

describe('the sidebar', () => {
  it('lists collections first with their members under them, then the rest', () => {
    const rows = sidebarRows([
      item({ id: 'n1', title: 'Loose', kind: 'idea' }),
      item({ id: 'm1', title: '', kind: 'quote_excerpt', collectionId: 'c1' }),
      item({ id: 'c1', title: 'Sea', kind: 'collection' }),
      item({ id: 'o1', title: 'Orphan', kind: 'source', collectionId: 'gone' }),
    ]);
    expect(rows.map((r) => [r.item.id, r.depth, r.title, r.description])).toEqual([
      ['c1', 0, 'Sea', 'Collection'],
      ['m1', 1, 'Quote / Excerpt', 'Quote / Excerpt'],
      ['n1', 0, 'Loose', 'Idea'],
      ['o1', 0, 'Orphan', 'Source'],
    ]);
  });
});
