// The back end of the page in a plain browser: answers the commands a book kept in the browser
// needs from the browser's own store, with the answers' shapes the desktop back end gives, and
// refuses every other command.
import type { CommandArgs, CommandName, CommandResult } from '$lib/bridge';
import { normalizePreferences, type EditorPreferences } from '$lib/preferences';
import {
  BOOK_ID_PREFIX,
  DEMO_BOOK_ID,
  DEMO_BOOK_TITLE,
  beatSheetPathFor,
  bookIdFor,
  bookTitleOf,
  demoBookFiles,
  fileEntry,
  inspectFiles,
  isMarkdownPath,
  leavesBook,
  newBeatSheetMarkdown,
  newBook,
  newNote,
  newSectionItem,
  newUnit,
  normalizePath,
  searchFiles,
  sectionEntries,
  shownTitle,
  withRequiredFiles,
  type BookFiles,
  type NewBookRequest,
} from './book-rules';
import { StoreError, addBook, changeBook, countBooks, getBook, listBooks, seedWhenEmpty, type BrowserBook } from './store';

export const PREFERENCES_KEY = 'vozododer-browser-editor-preferences';

/** The text every command outside the browser's set fails with. */
export function desktopOnly(command: string): string {
  return `${command} is only available in the native desktop app for now.`;
}

// a browser starts from the desktop defaults with its own model choices and local server address
const BROWSER_PREFERENCES: Partial<EditorPreferences> = {
  openAiModel: 'gpt-5.4',
  openAiImageModel: 'gpt-image-1',
  ollamaBaseUrl: 'http://localhost:11434',
};

function storedPreferences(): Record<string, unknown> {
  try {
    const parsed = JSON.parse(localStorage.getItem(PREFERENCES_KEY) ?? '{}');
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? parsed : {};
  } catch {
    return {};
  }
}

function readPreferences(): EditorPreferences {
  return { ...normalizePreferences({}), ...BROWSER_PREFERENCES, ...storedPreferences(), hasOpenAiApiKey: false };
}

const EMPTY_USAGE = {
  usagePath: '',
  totals: {
    requestCount: 0,
    durationMs: 0,
    inputTokens: 0,
    outputTokens: 0,
    totalTokens: 0,
    cachedTokens: 0,
    reasoningTokens: 0,
    estimatedCostUsd: 0,
  },
  byDate: [],
  byFeature: [],
  byProvider: [],
  byModel: [],
};

// ---- what this tab has seen of each book ---------------------------------------------------

/** Per book, the text of each document as this tab last read or wrote it. */
const seen = new Map<string, Map<string, string>>();

function remember(id: string, path: string, text: string): void {
  let texts = seen.get(id);
  if (!texts) seen.set(id, (texts = new Map()));
  texts.set(path, text);
}

/** Forgets what this tab saw (the tests start each case afresh). */
export function forgetSeen(): void {
  seen.clear();
}

export function conflictText(path: string): string {
  return `${path} was changed in another browser tab. Reload the page to see that version; this edit was not saved.`;
}

// ---- helpers -------------------------------------------------------------------------------

type Args = Record<string, unknown>;

function str(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function requestOf(args: Args): Args {
  const request = args.request;
  return request && typeof request === 'object' ? (request as Args) : {};
}

function notFound(id: string): StoreError {
  return new StoreError(`Browser project not found: ${id}`);
}

async function bookOf(id: string): Promise<BrowserBook> {
  const book = await getBook(id);
  if (!book) throw notFound(id);
  return book;
}

function documentOf(book: BrowserBook, path: string) {
  return { projectPath: book.id, relativePath: path, title: shownTitle(path, book.files[path]), markdown: book.files[path] };
}

function readDocument(book: BrowserBook, relativePath: unknown) {
  const path = normalizePath(str(relativePath));
  if (!isMarkdownPath(path) || book.files[path] === undefined) throw new StoreError(`Markdown file not found: ${path}`);
  remember(book.id, path, book.files[path]);
  return documentOf(book, path);
}

/** Adds one new file to a book (its path chosen from the stored record) and answers its entry. */
async function addFile(id: string, section: string, make: (files: BookFiles) => { path: string; markdown: string }) {
  const made = await changeBook(id, (book) => {
    if (!book) throw notFound(id);
    const file = make(book.files);
    return { book: { ...book, files: { ...book.files, [file.path]: file.markdown }, updatedAt: Date.now() }, answer: file };
  });
  remember(id, made.path, made.markdown);
  return { entry: fileEntry(section, made.path, made.markdown) };
}

// ---- the commands ----------------------------------------------------------------------------

/** The browser's answer to each command it knows: the arguments and answer the contract states. */
type BrowserCommands = { [C in CommandName]?: (args: CommandArgs<C>) => Promise<CommandResult<C>> };

const COMMANDS: BrowserCommands = {
  async get_editor_preferences() {
    return readPreferences();
  },

  async save_editor_preferences(args) {
    const given = args.preferences && typeof args.preferences === 'object' ? (args.preferences as Args) : {};
    const next = { ...readPreferences(), ...given, hasOpenAiApiKey: false };
    localStorage.setItem(PREFERENCES_KEY, JSON.stringify(next));
    return next;
  },

  async get_openai_api_key_status() {
    return { hasOpenAiApiKey: false };
  },

  async get_ai_usage_summary() {
    return structuredClone(EMPTY_USAGE);
  },

  async list_library_projects() {
    const books = await listBooks();
    return books
      .map((b) => ({ title: b.title, path: b.id, kind: b.kind, coverImagePath: null, shelved: false, books: [] }))
      .sort((a, b) => a.title.localeCompare(b.title, undefined, { sensitivity: 'base' }));
  },

  async list_shelf_projects() {
    return [];
  },

  async inspect_project(args) {
    const book = await bookOf(str(args.projectPath));
    return inspectFiles(book.id, book.files, Date.now());
  },

  async run_project_health_check(args) {
    const book = await bookOf(str(args.projectPath));
    return { projectPath: book.id, checkedAt: new Date().toISOString(), issues: [] };
  },

  async repair_project_issues(args) {
    const book = await bookOf(str(requestOf(args).projectPath));
    return {
      repaired: [],
      skipped: [],
      report: { projectPath: book.id, checkedAt: new Date().toISOString(), issues: [] },
    };
  },

  async find_section_document(args) {
    const book = await bookOf(str(args.projectPath));
    const path = { Overview: 'book.md', Notes: 'notes/overview.md' }[str(args.section)];
    if (!path || book.files[path] === undefined) return null;
    return readDocument(book, path);
  },

  async read_tree_entry(args) {
    return readDocument(await bookOf(str(args.projectPath)), args.relativePath);
  },

  async list_tree_entries(args) {
    const book = await bookOf(str(args.projectPath));
    return sectionEntries(book.files, str(args.section));
  },

  async save_markdown_document(args) {
    const request = requestOf(args);
    const id = str(request.projectPath);
    const path = normalizePath(str(request.relativePath));
    const markdown = str(request.markdown);
    if (!isMarkdownPath(path) || leavesBook(path)) throw new StoreError(`Not a Markdown file: ${path}`);
    const known = seen.get(id)?.get(path);
    const saved = await changeBook(id, (book) => {
      if (!book) throw notFound(id);
      const stored = book.files[path];
      // a document this tab read and another tab changed since is never overwritten
      if (known !== undefined && stored !== undefined && stored !== known) throw new StoreError(conflictText(path));
      const files = { ...book.files, [path]: markdown };
      const title = path === 'book.md' ? bookTitleOf(files, book.title) : book.title;
      const next: BrowserBook = { ...book, title, files, updatedAt: Date.now() };
      return { book: next, answer: next };
    });
    remember(id, path, markdown);
    return { document: documentOf(saved, path) };
  },

  async search_project_documents(args) {
    const request = requestOf(args);
    const book = await bookOf(str(request.projectPath));
    // every file of a browser book is text
    return { results: searchFiles(book.id, book.files, request.query, request.limit), unreadableFiles: [] };
  },

  async create_book_project(args) {
    const request = requestOf(args) as NewBookRequest;
    const now = Date.now();
    const made = newBook(request, Math.floor(now / 1000));
    const book = await addBook(
      (taken) => bookIdFor(made.title, taken),
      (id) => ({ id, title: made.title, kind: 'book', files: made.files, createdAt: now, updatedAt: now }),
    );
    const paths = Object.keys(book.files);
    const folders = [...new Set(paths.filter((p) => p.includes('/')).map((p) => p.slice(0, p.lastIndexOf('/'))))];
    return {
      projectPath: book.id,
      databasePath: `${book.id}/.vozododer/index.sqlite`,
      createdFiles: paths,
      createdFolders: folders,
      inspection: inspectFiles(book.id, book.files, now),
    };
  },

  async create_manuscript_unit(args) {
    const request = requestOf(args);
    return addFile(str(request.projectPath), 'Manuscript', (files) => newUnit(files, str(request.unitType), str(request.parentPath)));
  },

  async create_project_note(args) {
    const request = requestOf(args);
    const parent = typeof request.parentPath === 'string' ? request.parentPath : null;
    return addFile(str(request.projectPath), 'Notes', (files) => newNote(files, str(request.section), parent));
  },

  async create_section_item(args) {
    const request = requestOf(args);
    const section = str(request.section);
    const parent = typeof request.parentPath === 'string' ? request.parentPath : null;
    return addFile(str(request.projectPath), section, (files) => newSectionItem(files, section, parent));
  },

  async open_or_create_beat_sheet_for_manuscript_unit(args) {
    const request = requestOf(args);
    const id = str(request.projectPath);
    const book = await bookOf(id);
    const unit = readDocument(book, request.relativePath);
    const sheet = beatSheetPathFor(unit.relativePath);
    if (book.files[sheet] !== undefined) return readDocument(book, sheet);
    const stored = await changeBook(id, (current) => {
      if (!current) throw notFound(id);
      if (current.files[sheet] !== undefined) return { book: current, answer: current };
      const next = { ...current, files: { ...current.files, [sheet]: newBeatSheetMarkdown(unit.relativePath) }, updatedAt: Date.now() };
      return { book: next, answer: next };
    });
    return readDocument(stored, sheet);
  },
};

/** The commands answered in the browser. */
export const BROWSER_COMMANDS = Object.keys(COMMANDS);

function demoBook(): BrowserBook {
  const now = Date.now();
  return {
    id: DEMO_BOOK_ID,
    title: DEMO_BOOK_TITLE,
    kind: 'book',
    files: demoBookFiles(Math.floor(now / 1000)),
    createdAt: now,
    updatedAt: now,
  };
}

/** Answers one command as the desktop back end would, from the browser's store. */
export async function browserCommand(command: string, args: Args = {}): Promise<unknown> {
  const run = Object.hasOwn(COMMANDS, command) ? (COMMANDS[command as CommandName] as (args: Args) => Promise<unknown>) : undefined;
  if (!run) throw new Error(desktopOnly(command));
  if ((await countBooks()) === 0) await seedWhenEmpty(demoBook);
  return run(args ?? {});
}

/** Stores an imported book (its id from its title) and answers the new record. */
export function storeImportedBook(title: string, files: BookFiles): Promise<BrowserBook> {
  const now = Date.now();
  return addBook(
    (taken) => bookIdFor(title, taken),
    (id) => ({ id, title, kind: 'book', files: withRequiredFiles(files, Math.floor(now / 1000)), createdAt: now, updatedAt: now }),
  );
}

/** The stored files of a book, for a portable copy. */
export async function bookFiles(id: string): Promise<BrowserBook> {
  return bookOf(id);
}

export { BOOK_ID_PREFIX };
