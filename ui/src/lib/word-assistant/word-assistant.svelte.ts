// The word assistant of a selection: formatting, the three word actions through the managed AI
// (with the built-in dictionary when it cannot answer), and the codex lookup. One popover at a
// time; everything it does acts on the editor and selection it was opened for.
import { commandBridge, errorText } from '$lib/bridge';
import { GATEWAY_CALLS, GatewayError, callGateway } from '$lib/account/gateway';
import { managedAICredentials } from '$lib/account/account.svelte';
import { recordGatewayCalls } from '$lib/ai/debug-log.svelte';
import { registerEscapeLayer } from '$lib/state/escape';
import { workspace } from '$lib/state/workspace.svelte';
import { openedBook } from '$lib/state/opened-book.svelte';
import type { DocumentKey } from '$lib/annotations/annotations.svelte';
import { clampPopover, type Point } from '$lib/annotations/annotation-rules';
import type { FormatCommand, ProseEditor } from '$lib/editor/prose-editor';
import { isInsideBookPath, splitFrontmatter } from '$lib/editor/document-rules';
import { session, showNotice } from '$lib/editor/session.svelte';
import {
  WORD_ACTIONS,
  cleanPhrase,
  codexResults,
  copyText,
  localResult,
  parseAiResult,
  withSelectionEdges,
  wordContext,
  type CodexCreateType,
  type CodexEntrySummary,
  type WordAction,
  type WordAssistantContext,
  type WordEntry,
  type WordResult,
} from './word-rules';

export const WORD_ASSISTANT_BOX = { width: 352, height: 544 };
/** The model the managed gateway answers the quick word tools with unless told otherwise. */
export const WORD_TOOLS_MODEL = 'gpt-5.4-nano';

class WordAssistantState {
  open = $state(false);
  context = $state.raw<WordAssistantContext | null>(null);
  result = $state.raw<WordResult | null>(null);
  status = $state('');
  running = $state<WordAction | null>(null);
  at = $state<Point>({ x: 12, y: 12 });
  codexUnfolded = $state(false);
  codexQuery = $state('');
  codexResults = $state.raw<Array<CodexEntrySummary & { exact: boolean }>>([]);
  codexLoading = $state(false);
  /** The query the shown results answer (empty before any search). */
  codexSearched = $state('');
  codexError = $state('');
}

export const wordAssistant = new WordAssistantState();

// the editor and document the popover was opened for
let target: { editor: ProseEditor; own: DocumentKey } | null = null;
// each opening and each codex search gets a number; only the newest answer is used
let opening = 0;
let lookup = 0;

function windowSize() {
  return { width: window.innerWidth, height: window.innerHeight };
}

/** A right-click inside a selection of the editor of `own`. */
export function openWordAssistant(editor: ProseEditor, own: DocumentKey, title: string, at: Point): void {
  if (!editor.mounted || editor.documentPath !== own.relativePath) return;
  const { selection } = editor.view.state;
  const text = editor.selectedText();
  if (selection.empty || !text.trim()) return;
  session.insertMenu = null;
  const body = splitFrontmatter(editor.flush()).body;
  const start = editor.bodyOffsetAt(selection.from, 'right');
  const end = editor.bodyOffsetAt(selection.to, 'left');
  target = { editor, own };
  opening++;
  lookup++;
  wordAssistant.context = wordContext(body, { start, end, text }, { path: own.relativePath, title });
  wordAssistant.result = null;
  wordAssistant.status = '';
  wordAssistant.running = null;
  wordAssistant.codexQuery = cleanPhrase(text);
  wordAssistant.codexResults = [];
  wordAssistant.codexSearched = '';
  wordAssistant.codexError = '';
  wordAssistant.codexLoading = false;
  wordAssistant.codexUnfolded = false;
  wordAssistant.at = clampPopover({ x: at.x + 10, y: at.y + 10 }, WORD_ASSISTANT_BOX, windowSize());
  wordAssistant.open = true;
}

export function closeWordAssistant(): void {
  wordAssistant.open = false;
  wordAssistant.running = null;
  opening++;
  lookup++;
}

/** Closes the assistant unless it was opened on `doc` (it may have been, since `doc` was shown). */
export function closeWordAssistantUnlessOn(doc: DocumentKey): void {
  const own = target?.own;
  if (wordAssistant.open && own && own.projectPath === doc.projectPath && own.relativePath === doc.relativePath) return;
  closeWordAssistant();
}

/** Moves the popover (dragging, or once it knows its real size), kept inside the window. */
export function placeWordAssistant(at: Point, size = WORD_ASSISTANT_BOX): void {
  const next = clampPopover(at, size, windowSize());
  if (next.x !== wordAssistant.at.x || next.y !== wordAssistant.at.y) wordAssistant.at = next;
}

/** The editor of the popover when it still shows the same document. */
function liveEditor(): ProseEditor | null {
  const editor = target?.editor;
  if (!editor?.mounted || editor !== session.editor || editor.currentDocumentPath() !== target?.own.relativePath) return null;
  return editor;
}

// ---- formatting --------------------------------------------------------------------------------

export function formatSelection(command: FormatCommand): void {
  const editor = liveEditor();
  if (!editor) {
    wordAssistant.status = 'The editor is not ready yet. Try the format command again.';
    return;
  }
  if (!editor.format(command)) {
    wordAssistant.status = 'That format command is not available for the current selection.';
    return;
  }
  closeWordAssistant();
}

// ---- the word actions ----------------------------------------------------------------------------

export async function runWordAction(action: WordAction): Promise<void> {
  const context = wordAssistant.context;
  if (!context || !target) {
    wordAssistant.status = 'Select a word or phrase in the editor first.';
    return;
  }
  if (wordAssistant.running) return;
  const mine = opening;
  const projectPath = openedBook.bookPath;
  wordAssistant.running = action;
  wordAssistant.status = '';
  try {
    if (!projectPath) {
      wordAssistant.result = localResult(action, context.selectedText);
      wordAssistant.status = 'AI needs an open book, so local results are shown.';
      return;
    }
    const feature = WORD_ACTIONS.find((a) => a.action === action)!.feature;
    let result: WordResult;
    let status = '';
    try {
      const { data, debug } = await callGateway<{ output?: { markdown?: unknown } }>(
        await managedAICredentials(),
        GATEWAY_CALLS.response({
          feature,
          projectId: projectPath,
          documentId: target.own.relativePath,
          input: {
            action,
            selectedText: context.selectedText,
            documentTitle: context.documentTitle,
            documentPath: context.documentPath,
            sentenceText: context.sentenceText,
            paragraphText: context.paragraphText,
            surroundingText: context.surroundingText,
          },
        }),
      );
      recordGatewayCalls(debug);
      const markdown = data?.output?.markdown;
      result = parseAiResult(action, context.selectedText, typeof markdown === 'string' ? markdown : '');
    } catch (error) {
      if (error instanceof GatewayError) recordGatewayCalls(error.debug);
      result = localResult(action, context.selectedText);
      status = `Managed AI was unavailable. Showing local results. ${errorText(error)}`;
    }
    if (mine !== opening) return;
    wordAssistant.result = result;
    wordAssistant.status = status;
  } finally {
    if (mine === opening) wordAssistant.running = null;
  }
}

export function backToActions(): void {
  wordAssistant.result = null;
  wordAssistant.status = '';
}

export async function copyEntry(entry: WordEntry): Promise<void> {
  try {
    await navigator.clipboard.writeText(copyText(entry));
    showNotice('Suggestion copied');
  } catch (error) {
    showNotice(errorText(error));
  }
}

/** Puts a suggestion in place of the selection, unless the selection has changed since. */
export function applyEntry(entry: WordEntry): void {
  const context = wordAssistant.context;
  const editor = liveEditor();
  const replacement = entry.replacementText ?? '';
  if (!context || !replacement) return;
  const current = editor?.selectedText() ?? '';
  if (!editor || !current.trim() || current.trim() !== context.selectedText.trim()) {
    wordAssistant.status = 'Selection changed. Please re-run the word assistant.';
    return;
  }
  editor.replaceSelection(withSelectionEdges(current, replacement));
  closeWordAssistant();
  editor.focus();
}

// ---- codex lookup --------------------------------------------------------------------------------

export async function searchCodex(query: string): Promise<void> {
  wordAssistant.codexQuery = query;
  const mine = ++lookup;
  const cleaned = cleanPhrase(query);
  const projectPath = openedBook.bookPath;
  wordAssistant.codexError = '';
  if (!cleaned || !projectPath) {
    wordAssistant.codexResults = [];
    wordAssistant.codexSearched = '';
    wordAssistant.codexLoading = false;
    return;
  }
  wordAssistant.codexLoading = true;
  try {
    const list = await commandBridge('list_codex_entries', { request: { projectPath, query: cleaned } });
    if (mine !== lookup) return;
    wordAssistant.codexResults = codexResults(list ?? [], cleaned);
    wordAssistant.codexSearched = cleaned;
  } catch (error) {
    if (mine !== lookup) return;
    wordAssistant.codexResults = [];
    wordAssistant.codexSearched = '';
    wordAssistant.codexError = errorText(error);
  } finally {
    if (mine === lookup) wordAssistant.codexLoading = false;
  }
}

export function toggleCodex(): void {
  wordAssistant.codexUnfolded = !wordAssistant.codexUnfolded;
  if (wordAssistant.codexUnfolded && !wordAssistant.codexSearched && wordAssistant.codexResults.length === 0)
    void searchCodex(wordAssistant.codexQuery);
}

export async function openCodexResult(entry: CodexEntrySummary): Promise<void> {
  const projectPath = openedBook.bookPath;
  closeWordAssistant();
  // a path from the index is followed only while it stays inside the book
  if (!projectPath || !isInsideBookPath(entry.path)) return;
  openedBook.expand({ Codex: true });
  await workspace.openDocument(projectPath, entry.path);
}

export async function createCodexEntry(type: CodexCreateType): Promise<void> {
  const name = cleanPhrase(wordAssistant.context?.selectedText ?? '');
  closeWordAssistant();
  const projectPath = openedBook.bookPath;
  if (!name || !projectPath) return;
  // the codex's form loads with its own code; it saves the pending document first
  const { startNewEntry } = await import('$lib/codex/codex.svelte');
  await startNewEntry(projectPath, `${type}s`, name);
}

// Escape closes the word assistant after the annotation popovers and the menus.
registerEscapeLayer({ isOpen: () => wordAssistant.open, close: closeWordAssistant });
