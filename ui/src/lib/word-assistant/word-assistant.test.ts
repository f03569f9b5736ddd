// The word assistant's actions with an editor stand-in and the gateway as a loopback service:
// which answer is shown, what is sent, and what is refused.
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';

const state = vi.hoisted(() => ({
  gatewayUrl: '',
  token: '',
  bridge: [] as Array<{ command: string; args: unknown; resolve: (v: unknown) => void; reject: (e: unknown) => void }>,
  notices: [] as string[],
}));

vi.mock('$lib/public-settings', () => ({
  publicSettings: () => ({ authUrl: 'https://auth.example.test', authPublishableKey: 'key', aiGatewayUrl: state.gatewayUrl, authConfirmUrl: '' }),
  accountServicesConfigured: () => true,
}));
vi.mock('$lib/account/account.svelte', () => ({
  managedAICredentials: async () => {
    if (!state.token) throw new Error('Sign in is required to use Vozododer Managed AI.');
    return { baseUrl: state.gatewayUrl, accessToken: state.token };
  },
}));
vi.mock('$lib/bridge', () => ({
  commandBridge: (command: string, args: unknown) => new Promise((resolve, reject) => state.bridge.push({ command, args, resolve, reject })),
  errorText: (e: unknown) => (e instanceof Error ? e.message : String(e)),
}));
vi.mock('$lib/state/workspace.svelte', () => ({ workspace: { openDocument: vi.fn() } }));
vi.mock('$lib/state/opened-book.svelte', () => ({ openedBook: { bookPath: '', expandedSections: {}, expand: vi.fn() } }));
vi.mock('$lib/editor/session.svelte', () => ({ session: { editor: null, insertMenu: null }, showNotice: (t: string) => state.notices.push(t) }));

const { workspace } = await import('$lib/state/workspace.svelte');
const { openedBook } = await import('$lib/state/opened-book.svelte');
const { session } = await import('$lib/editor/session.svelte');
const { aiDebugLog } = await import('$lib/ai/debug-log.svelte');
const wa = await import('./word-assistant.svelte');

const received: Array<{ url: string; body: unknown; authorization?: string }> = [];
let reply: { status: number; body: unknown } = { status: 200, body: {} };
let server: http.Server;

beforeAll(async () => {
  (globalThis as { window?: unknown }).window = { innerWidth: 1280, innerHeight: 820 };
  server = http.createServer((req, res) => {
    let text = '';
    req.on('data', (c) => (text += c));
    req.on('end', () => {
      received.push({ url: req.url!, body: JSON.parse(text || 'null'), authorization: req.headers.authorization });
      res.writeHead(reply.status, { 'content-type': 'application/json' });
      res.end(JSON.stringify(reply.body));
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  state.gatewayUrl = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});
afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));

const BODY = 'The rain fell.\n\nMara looked, then she looked again at the lantern.';

/** A stand-in editor with "looked," selected (the first one). */
function fakeEditor(selected = 'looked,') {
  const from = BODY.indexOf(selected);
  const editor = {
    mounted: true,
    documentPath: 'manuscript/chapter-1.md',
    currentDocumentPath: () => 'manuscript/chapter-1.md',
    view: { state: { selection: { from, to: from + selected.length, empty: false } } },
    selected,
    selectedText: () => editor.selected,
    flush: () => BODY,
    bodyOffsetAt: (pos: number) => pos,
    format: vi.fn(() => true),
    replaceSelection: vi.fn(() => true),
    focus: vi.fn(),
  };
  return editor;
}

function open(editor = fakeEditor()) {
  session.editor = editor as never;
  wa.openWordAssistant(editor as never, { projectPath: '/books/harbour', relativePath: 'manuscript/chapter-1.md' }, 'The Mill', { x: 100, y: 100 });
  return editor;
}

beforeEach(() => {
  received.length = 0;
  state.bridge.length = 0;
  state.notices.length = 0;
  state.token = 'tok';
  openedBook.bookPath = '/books/harbour';
  reply = { status: 200, body: {} };
});

describe('the word actions', () => {
  test('without an open book the local definition shows and nothing is sent', async () => {
    openedBook.bookPath = '';
    open();
    await wa.runWordAction('define');
    expect(wa.wordAssistant.status).toBe('AI needs an open book, so local results are shown.');
    expect(wa.wordAssistant.result).toMatchObject({ source: 'local', entries: [{ value: 'Directed the eyes or attention toward something.' }] });
    expect(received).toHaveLength(0);
  });

  test('signed in with a book open, the context goes to the gateway and its answer is shown', async () => {
    reply = { status: 200, body: { output: { markdown: '```json\n{"entries":[{"label":"looked","value":"turned her eyes toward"}]}\n```' } } };
    open();
    await wa.runWordAction('define');
    expect(received).toHaveLength(1);
    expect(received[0].url).toBe('/v1/ai/responses');
    expect(received[0].authorization).toBe('Bearer tok');
    expect(received[0].body).toEqual({
      feature: 'word_define',
      projectId: '/books/harbour',
      documentId: 'manuscript/chapter-1.md',
      input: {
        action: 'define',
        selectedText: 'looked,',
        documentTitle: 'The Mill',
        documentPath: 'manuscript/chapter-1.md',
        sentenceText: 'Mara looked, then she looked again at the lantern.',
        paragraphText: 'Mara looked, then she looked again at the lantern.',
        surroundingText: BODY.replace(/\s+/g, ' '),
      },
    });
    expect(wa.wordAssistant.status).toBe('');
    expect(wa.wordAssistant.result).toMatchObject({ source: 'ai', entries: [{ label: 'looked', value: 'turned her eyes toward' }] });
    expect(aiDebugLog.calls[0]).toMatchObject({ label: 'Vozododer Managed AI response', responseStatus: 200 });
  });

  test.each([
    ['a refusal of the gateway', () => (reply = { status: 503, body: { error: { message: 'Model is busy.' } } }), 'Model is busy.', 1],
    ['signed out', () => (state.token = ''), 'Sign in is required to use Vozododer Managed AI.', 0],
  ])('%s: the local results, and the reason', async (_name, arrange, reason, sent) => {
    arrange();
    open();
    await wa.runWordAction('synonyms');
    expect(wa.wordAssistant.status).toBe(`Managed AI was unavailable. Showing local results. ${reason}`);
    expect(wa.wordAssistant.result?.source).toBe('local');
    expect(wa.wordAssistant.result?.entries.map((e) => e.label)).toEqual(['studied', 'examined', 'stared', 'glanced', 'watched']);
    expect(received).toHaveLength(sent);
  });

  test('an answer that arrives after the popover was opened again is dropped', async () => {
    reply = { status: 200, body: { output: { markdown: 'late' } } };
    open();
    const late = wa.runWordAction('define');
    open(fakeEditor('lantern'));
    await late;
    expect(wa.wordAssistant.result).toBeNull();
    expect(wa.wordAssistant.running).toBeNull();
  });
});

describe('applying and formatting', () => {
  test('a suggestion replaces the selection with its spacing kept, and the popover closes', () => {
    const editor = open(fakeEditor(' looked '));
    wa.applyEntry({ label: 'stared', replacementText: 'stared' });
    expect(editor.replaceSelection).toHaveBeenCalledWith(' stared ');
    expect(wa.wordAssistant.open).toBe(false);
  });

  test('after the selection changed nothing is replaced', () => {
    const editor = open();
    editor.selected = 'then she';
    wa.applyEntry({ label: 'stared', replacementText: 'stared' });
    expect(editor.replaceSelection).not.toHaveBeenCalled();
    expect(wa.wordAssistant.status).toBe('Selection changed. Please re-run the word assistant.');
    expect(wa.wordAssistant.open).toBe(true);
  });

  test.each([
    [
      'a command that changes nothing',
      (e: ReturnType<typeof fakeEditor>) => e.format.mockReturnValue(false),
      'That format command is not available for the current selection.',
    ],
    [
      'an editor that is gone',
      (e: ReturnType<typeof fakeEditor>) => (e.mounted = false),
      'The editor is not ready yet. Try the format command again.',
    ],
  ])('formatting with %s says so', (_name, arrange, message) => {
    const editor = open();
    arrange(editor);
    wa.formatSelection('bold');
    expect(wa.wordAssistant.status).toBe(message);
  });
});

describe('codex lookup', () => {
  test('only the newest search is shown; an exact name comes first', async () => {
    open(fakeEditor('lantern'));
    const first = wa.searchCodex('lan');
    const second = wa.searchCodex('“lantern.”');
    expect(state.bridge.map((c) => (c.args as { request: { query: string } }).request.query)).toEqual(['lan', 'lantern']);
    state.bridge[1].resolve([
      { path: 'codex/items/lamp.md', entryType: 'item', name: 'Lamp' },
      { path: 'codex/items/lantern.md', entryType: 'item', name: 'Lantern' },
    ]);
    await second;
    state.bridge[0].resolve([{ path: 'codex/items/old.md', entryType: 'item', name: 'Old' }]);
    await first;
    expect(wa.wordAssistant.codexResults.map((r) => [r.name, r.exact])).toEqual([
      ['Lantern', true],
      ['Lamp', false],
    ]);
    expect(wa.wordAssistant.codexLoading).toBe(false);
  });

  test('a failed search empties the list and shows why; an empty query sends nothing', async () => {
    open(fakeEditor('lantern'));
    const search = wa.searchCodex('lantern');
    state.bridge[0].reject(new Error('Project path is not a directory: /books/harbour'));
    await search;
    expect(wa.wordAssistant.codexResults).toEqual([]);
    expect(wa.wordAssistant.codexError).toBe('Project path is not a directory: /books/harbour');
    await wa.searchCodex(' "" ');
    expect(state.bridge).toHaveLength(1);
  });

  test('a result whose path leaves the book is not opened', async () => {
    open(fakeEditor('lantern'));
    await wa.openCodexResult({ path: '../elsewhere/x.md', entryType: 'item', name: 'X' });
    expect(workspace.openDocument).not.toHaveBeenCalled();
    await wa.openCodexResult({ path: 'codex/items/lantern.md', entryType: 'item', name: 'Lantern' });
    expect(workspace.openDocument).toHaveBeenCalledWith('/books/harbour', 'codex/items/lantern.md');
  });
});
