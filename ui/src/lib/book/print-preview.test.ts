// The live preview stores the settings it generates with: defaults standing in for a settings
// file that could not be read must not be written over that file by themselves.
import { beforeEach, expect, test, vi } from 'vitest';

const calls: string[] = [];
let layoutAnswer: () => Promise<unknown> = () => Promise.resolve({ settings: {} });
vi.mock('$lib/bridge', () => ({
  commandBridge: (command: string) => {
    calls.push(command);
    if (command === 'get_book_layout_settings') return layoutAnswer();
    return Promise.resolve({});
  },
  errorText: (error: unknown) => String(error),
  revealInFileManager: () => Promise.resolve(),
}));
vi.mock('$lib/editor/session.svelte', () => ({ showNotice: vi.fn() }));
vi.mock('./book-panel.svelte', () => ({ saveSummaryIfDirty: () => Promise.resolve() }));
vi.mock('../state/workspace.svelte', () => ({ workspace: { loadTrees: () => Promise.resolve() } }));
vi.mock('../state/opened-book.svelte', () => ({
  openedBook: { bookPath: '', treeEntries: {} },
  treeKey: (book: string, section: string) => `${book}\n${section}`,
}));
vi.mock('../state/main-pane.svelte', () => ({ mainPane: { statusMessage: '', setStatus: vi.fn() } }));

const { preview, loadLayoutSettings, livePreviewDue, setSetting, storeChangedLayout } = await import('./print-preview.svelte');

beforeEach(() => {
  calls.length = 0;
});

test('an unreadable settings file is not replaced until the author changes a setting', async () => {
  layoutAnswer = () => Promise.reject('Layout settings are not valid UTF-8.');
  await loadLayoutSettings('/books/unreadable');
  expect(preview.error).toContain('not valid UTF-8');
  expect(livePreviewDue('/books/unreadable')).toBe(false);
  await storeChangedLayout();
  expect(calls).not.toContain('save_book_layout_settings');

  setSetting('typography', 'fontSizePt', 13);
  expect(livePreviewDue('/books/unreadable')).toBe(true);
});

test('another book read well previews again', async () => {
  layoutAnswer = () => Promise.reject('unreadable');
  await loadLayoutSettings('/books/first');
  expect(livePreviewDue('/books/first')).toBe(false);
  layoutAnswer = () => Promise.resolve({ settings: {} });
  await loadLayoutSettings('/books/second');
  expect(preview.error).toBe('');
  expect(livePreviewDue('/books/second')).toBe(true);
});
