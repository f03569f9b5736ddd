// The Editorial Board chat of the right-hand panel: the active persona and its thread for the
// open document, the turn in flight with its progress, replies with their evidence and canon
// proposals, saving a reply as a note, and finding a quoted passage in the manuscript.
// Loaded with the panel, not with the page.
import { commandBridge, errorText, eventSubscription } from '$lib/bridge';
import { ADVISOR_PROGRESS_EVENT } from '$lib/events';
import type { MarkdownDocument } from '$lib/contract.generated';
import { readFrontmatter } from '$lib/vocabulary';
import {
  advisorOperationId,
  assembleAdvisorTurn,
  chatModel,
  chatModelChoices,
  chatRequestRecord,
  chatTier,
  contextLabel,
  debugText,
  documentLabel,
  documentSignature,
  FLEX_RETRY_LABEL,
  joinRetriedDebug,
  personaSessionHash,
  promptPreviewText,
  replyMessage,
  replyNote,
  shouldRetryOnFast,
  toolLines,
  validSelection,
  type AdvisorManuscriptContext,
  type AdvisorTurn,
  type CaptureContext,
  type CapturedSelection,
  type CharacterChat,
  type ChatMessage,
  type EvidenceTrace,
  type GatewayCredentials,
  type OpenKind,
} from '$lib/ai/advisor-turn';
import { applyChangeProposal, codexSectionOf, isCodexProposalPath, isCreateProposal, NO_MARKDOWN, proposedMarkdownOf } from '$lib/ai/canon';
import { captureContextFor, findPhrase, saveContextOf } from '$lib/ai/chat-reply';
import {
  EMPTY_PROMPT_VARIABLES,
  emptyPersonaConfig,
  normalizePersonaId,
  personaById,
  type PersonaConfig,
  type PersonaId,
  type PersonaPromptVariables,
} from '$lib/ai/personas';
import { documentViewKind, session as editorSession, waitForEditor } from '$lib/editor/session.svelte';
import { refreshUsageSoon, requireAiCredentials } from './ai.svelte';
import { entryBeingMade, entryHasUnsavedChanges, entryWrittenElsewhere } from '../codex/codex.svelte';
import { onBookCacheReset, savePendingDocument } from '../state/hooks';
import { LatestLoad } from './latest-load';
import { preferences } from '../state/preferences.svelte';
import { workspace } from '../state/workspace.svelte';
import { mainPane } from '../state/main-pane.svelte';
import { openedBook } from '../state/opened-book.svelte';
import { openedDocument } from '../state/opened-document.svelte';

export const LAST_PERSONA_KEY = 'vozododer-last-chat-persona';
export const NO_PROJECT = 'Open a book project before chatting.';
export const CAPTURED_NOTE_TITLE = 'Captured editorial note';
const MAX_PROGRESS_ROWS = 5;

export interface ProgressRow {
  id: string;
  label: string;
  status: 'active' | 'done' | 'error';
}

interface AdvisorProgress {
  operationId?: string;
  stage?: string;
  message?: string;
  executionTier?: string | null;
  toolCall?: { toolName?: string; arguments?: unknown; status?: string } | null;
}

let idCounter = 0;
/** A page-local message id. */
export function chatMessageId(now = Date.now()): string {
  return `chat-${now}-${idCounter++}`;
}

function readLastPersona(): PersonaId {
  try {
    return normalizePersonaId(globalThis.localStorage?.getItem(LAST_PERSONA_KEY));
  } catch {
    return normalizePersonaId('');
  }
}

class ChatState {
  personaId = $state<PersonaId>(readLastPersona());
  sessionId = $state('');
  previousResponseId = $state('');
  messages = $state<ChatMessage[]>([]);
  input = $state('');
  note = $state('');
  expanded = $state<Record<string, boolean>>({});
  lastContext = $state<AdvisorManuscriptContext | null>(null);
  debugText = $state('');
  pendingTurn = $state.raw<AdvisorTurn | null>(null);
  previewText = $state('');
  loadingThread = $state(false);
  inFlight = $state(false);
  pickerOpen = $state(false);
  reviewOpen = $state(false);
  debugOpen = $state(false);
  operationId = $state('');
  progressLabel = $state('Reading...');
  progressRows = $state<ProgressRow[]>([]);
  applying = $state<{ messageId: string; index: number } | null>(null);
  savingNote = $state('');
  character = $state<CharacterChat | null>(null);
  modelPick = $state('');
  tierPick = $state('');
  /** Per book: the audience the prompts are written for. */
  variables = $state<Record<string, PersonaPromptVariables>>({});
  /** Per book and persona: the stored configuration and its hash. */
  configs = $state<Record<string, { config: PersonaConfig; configHash: string }>>({});
  /** The thread the turn in flight belongs to, and what it is about. */
  flightKey = $state('');
  flightLabel = $state('');
  /** Set when the panel is opened with a note of its own to show (a character chat started). */
  keepNoteOnOpen = false;
}

export const chat = new ChatState();

onBookCacheReset(() => {
  chat.variables = {};
  chat.configs = {};
});

// ---- what the chat is about -------------------------------------------------------------------

function openDocument(): (MarkdownDocument & { kind: OpenKind }) | null {
  const doc = openedDocument.activeDocument;
  if (!doc || !openedBook.bookPath) return null;
  return { ...doc, kind: documentViewKind(doc.relativePath, doc.markdown) };
}

/** The document the current thread is about: '' is the book thread. */
export function threadDocument(): string {
  if (chat.character) return chat.character.dossierPath;
  return openDocument()?.relativePath ?? '';
}

/**
 * The name the thread is stored under: the thread document, except that a character's chat is
 * kept apart from the board member's own thread about the character's dossier.
 */
export function threadStoreId(): string {
  if (chat.character) return `character-chat:${chat.character.dossierPath}`;
  return threadDocument();
}

export function threadKey(): string {
  return `${openedBook.bookPath}::${chat.personaId}::${threadStoreId()}`;
}

function bookTitle(): string {
  return (openedBook.bookDetails?.['title'] ?? '').trim() || (workspace.currentBook?.title ?? '').trim();
}

/** The open document's label, as the header and the turn name it. */
export function currentDocumentLabel(): string {
  const doc = openDocument();
  return documentLabel(doc, Boolean(openedBook.bookPath), bookTitle(), doc ? null : entryBeingMade());
}

/** The selection the editor captured, while its document is still the open one. */
export function currentSelection(): CapturedSelection | null {
  const captured = editorSession.sourceSelection;
  const doc = openDocument();
  if (!captured) return null;
  const selection: CapturedSelection = {
    text: captured.text.trim(),
    wordCount: captured.wordCount,
    documentPath: captured.documentPath,
    documentTitle: doc?.title ?? '',
    documentSignature: documentSignature(doc?.projectPath ?? '', captured.documentPath),
    capturedAt: Date.parse(captured.capturedAt) || 0,
    source: 'editor',
  };
  const valid = doc ? validSelection(selection, documentSignature(doc.projectPath, doc.relativePath)) : null;
  if (!valid) editorSession.sourceSelection = null;
  return valid;
}

export function currentContextLabel(): string {
  return contextLabel(currentDocumentLabel(), currentSelection());
}

export function currentCaptureContext(): CaptureContext | null {
  if (chat.character || !openedBook.bookPath) return null;
  const doc = openDocument();
  const persona = personaById(chat.personaId);
  return captureContextFor({
    document: doc ? { relativePath: doc.relativePath, markdown: doc.markdown, kind: doc.kind } : null,
    chapterTitle: currentDocumentLabel(),
    bookOpen: true,
    bookTitle: bookTitle(),
    formOpen: !doc && entryBeingMade() !== null,
    personaId: persona.id,
    personaName: persona.name,
  });
}

// ---- model, tier and the book's prompt settings --------------------------------------------------

export function modelChoices(): string[] {
  return chatModelChoices();
}

export function currentModel(): string {
  const choices = modelChoices();
  return chatModel(chat.modelPick, choices, choices[0]);
}

export function currentTier() {
  return chatTier(chat.tierPick);
}

function variablesFromBook(markdown: string): PersonaPromptVariables {
  const flat = readFrontmatter(markdown).flat;
  return {
    genre: (flat['genre'] ?? '').trim(),
    audienceAgeGroup: (flat['audience_age_group'] ?? '').trim(),
    audienceSexGender: (flat['audience_sex_gender'] ?? '').trim() || 'any',
  };
}

/** The book's audience: from its open overview when that is shown, else read once per book. */
export async function ensureVariables(projectPath: string): Promise<PersonaPromptVariables> {
  const open = openedDocument.activeDocument;
  if (open && open.projectPath === projectPath && open.relativePath === 'book.md') {
    const values = variablesFromBook(open.markdown);
    chat.variables = { ...chat.variables, [projectPath]: values };
    return values;
  }
  const cached = chat.variables[projectPath];
  if (cached) return cached;
  let values: PersonaPromptVariables;
  try {
    const doc = await commandBridge('read_tree_entry', { projectPath, relativePath: 'book.md' });
    values = variablesFromBook(doc.markdown);
  } catch {
    values = { ...EMPTY_PROMPT_VARIABLES, audienceSexGender: 'any' };
  }
  chat.variables = { ...chat.variables, [projectPath]: values };
  return values;
}

export function variablesOf(projectPath: string): PersonaPromptVariables {
  return chat.variables[projectPath] ?? EMPTY_PROMPT_VARIABLES;
}

async function ensurePersonaConfig(projectPath: string, personaId: PersonaId): Promise<{ config: PersonaConfig; configHash: string }> {
  const key = `${projectPath}::${personaId}`;
  const cached = chat.configs[key];
  if (cached) return cached;
  let loaded: { config: PersonaConfig; configHash: string };
  try {
    const answer = await commandBridge('load_persona_config', {
      request: { projectPath, personaId },
    });
    loaded = { config: answer.config, configHash: answer.configHash };
  } catch (error) {
    console.warn('could not load the persona settings', errorText(error));
    loaded = { config: emptyPersonaConfig(personaId), configHash: '' };
  }
  chat.configs = { ...chat.configs, [key]: loaded };
  return loaded;
}

function sessionHash(projectPath: string, personaId: PersonaId): string {
  const stored = chat.configs[`${projectPath}::${personaId}`];
  return personaSessionHash(stored?.configHash, variablesOf(projectPath));
}

/** What names a stored thread: the book, the persona with its settings, and the document. */
function threadRequest(projectPath: string, personaId: PersonaId, documentId: string) {
  return {
    projectPath,
    personaId,
    provider: 'openai',
    model: currentModel(),
    personaConfigHash: sessionHash(projectPath, personaId),
    sourceDocumentId: documentId,
  };
}

// ---- the thread ---------------------------------------------------------------------------------

let loadNumber = 0;

function forgetThread(): void {
  chat.sessionId = '';
  chat.previousResponseId = '';
  chat.messages = [];
  chat.expanded = {};
}

/** The thread's latest load, which a turn waits for: the turn continues the thread as stored. */
const threadLoad = new LatestLoad();

/** Loads the thread of the current key; an older load's answer is dropped. */
export function loadThread(): Promise<void> {
  return threadLoad.start(readThread());
}

async function readThread(): Promise<void> {
  const number = ++loadNumber;
  forgetThread();
  const projectPath = openedBook.bookPath;
  if (!projectPath) return;
  const personaId = chat.personaId;
  const documentId = threadStoreId();
  chat.loadingThread = true;
  try {
    await ensureVariables(projectPath);
    await ensurePersonaConfig(projectPath, personaId);
    const answer = await commandBridge('load_ai_chat_session', {
      request: threadRequest(projectPath, personaId, documentId),
    });
    const stale =
      number !== loadNumber ||
      personaId !== chat.personaId ||
      projectPath !== openedBook.bookPath ||
      documentId !== threadStoreId() ||
      answer.personaId !== personaId ||
      (answer.sourceDocumentId ?? '').trim() !== documentId ||
      (chat.reviewOpen && chat.messages.length === 0) ||
      (chat.inFlight && chat.messages.length > 0);
    if (stale) return;
    chat.sessionId = answer.sessionId ?? '';
    chat.previousResponseId = (answer.previousResponseId ?? '').trim();
    // the thread holds what the page stored: its roles and evidence in the page's own form
    chat.messages = (answer.messages ?? []).map((m) => ({ ...(m as Omit<ChatMessage, 'id'>), id: chatMessageId() }));
    chat.expanded = {};
    chat.lastContext = null;
    editorSession.sourceSelection = null;
    chat.previewText = '';
    chat.pendingTurn = null;
    chat.reviewOpen = false;
  } catch (error) {
    if (number === loadNumber) chat.note = errorText(error);
  } finally {
    if (number === loadNumber) chat.loadingThread = false;
  }
}

/**
 * Saves the visible conversation; its answer names the session and the previous response. With
 * `own`, saves that conversation instead (a turn's, no longer on screen) and leaves the screen as it is.
 */
async function saveThread(
  projectPath: string,
  personaId: PersonaId,
  documentId: string,
  selectionHash: string,
  own?: { messages: ChatMessage[]; previousResponseId: string },
): Promise<void> {
  const messages = (own?.messages ?? chat.messages)
    .filter((m) => m.status !== 'failed' && m.content.trim() !== '')
    .map((m) => ({
      role: m.role,
      content: m.content,
      provider: m.provider ?? null,
      model: m.model ?? null,
      provenanceId: m.provenanceId ?? null,
      status: m.status ?? null,
      captureContext: m.captureContext ?? null,
      evidenceTrace: m.evidenceTrace ?? null,
    }));
  try {
    const answer = await commandBridge('save_ai_chat_session', {
      request: {
        ...threadRequest(projectPath, personaId, documentId),
        previousResponseId: (own ? own.previousResponseId : chat.previousResponseId) || null,
        messages,
        sourceSelectionHash: selectionHash,
      },
    });
    if (own) return;
    chat.sessionId = answer.sessionId ?? chat.sessionId;
    chat.previousResponseId = (answer.previousResponseId ?? '').trim();
  } catch (error) {
    if (!own) chat.note = errorText(error);
  }
}

/**
 * The board stored new settings for a member: the thread of that member is looked up again,
 * since the settings name its session.
 */
export function personaSettingsSaved(projectPath: string, personaId: PersonaId): void {
  if (projectPath === openedBook.bookPath && personaId === chat.personaId && !chat.character && !chat.inFlight) void loadThread();
}

// ---- personas -----------------------------------------------------------------------------------

/** Makes `id` the active persona; the typed draft stays. Ignored while a turn is in flight. */
export function switchPersona(id: string): void {
  if (chat.inFlight) return;
  const next = normalizePersonaId(id);
  if (next !== chat.personaId) {
    chat.personaId = next;
    try {
      globalThis.localStorage?.setItem(LAST_PERSONA_KEY, next);
    } catch {
      // the choice is kept for this page only
    }
    chat.character = null;
    chat.note = '';
    chat.debugText = '';
    chat.previewText = '';
    chat.pendingTurn = null;
    chat.lastContext = null;
    editorSession.sourceSelection = null;
    forgetThread();
  }
  chat.pickerOpen = false;
}

// ---- a turn -------------------------------------------------------------------------------------

function requestSettings() {
  const p = preferences.value;
  return { ollamaBaseUrl: p.ollamaBaseUrl, reasoningEffort: p.openAiReasoningEffort, verbosity: p.openAiVerbosity };
}

function openText() {
  const doc = openDocument();
  if (!doc) return null;
  return { path: doc.relativePath, title: doc.title ?? '', body: readFrontmatter(doc.markdown).body.trim() };
}

/** The turn the input would send now (an empty input only for the preview). */
export function assembleTurn(instruction: string, preview = false): AdvisorTurn | null {
  const projectPath = openedBook.bookPath;
  if (!projectPath) return null;
  const personaId = chat.personaId;
  const stored = chat.configs[`${projectPath}::${personaId}`];
  return assembleAdvisorTurn({
    instruction,
    preview,
    projectPath,
    personaId,
    personaConfig: stored?.config ?? null,
    personaConfigHash: sessionHash(projectPath, personaId),
    variables: variablesOf(projectPath),
    previousResponseId: chat.previousResponseId,
    messages: chat.messages,
    selection: currentSelection(),
    open: openText(),
    documentPath: openDocument()?.relativePath ?? '',
    documentLabel: currentDocumentLabel(),
    model: currentModel(),
    tier: currentTier().id,
    character: chat.character,
    captureContext: currentCaptureContext(),
  });
}

function startProgress(tier: string, operationId: string): void {
  chat.operationId = operationId;
  chat.progressLabel = tier === 'flex' ? 'Reading with Flex...' : tier === 'fast' ? 'Reading with Fast...' : 'Reading...';
  chat.progressRows = preferences.value.showAdvisorRoutingDetail ? [{ id: `provider-${tier}`, label: chat.progressLabel, status: 'active' }] : [];
}

function setRow(row: ProgressRow): void {
  const rows = [...chat.progressRows];
  const at = rows.findIndex((r) => r.id === row.id);
  if (at >= 0) rows[at] = row;
  else rows.push(row);
  chat.progressRows = rows.slice(-MAX_PROGRESS_ROWS);
}

/** One progress event of the back end: only the turn in flight's own events count. */
export function advisorProgress(payload: unknown): void {
  const event = (payload ?? {}) as AdvisorProgress;
  if (!chat.operationId || event.operationId !== chat.operationId) return;
  const message = typeof event.message === 'string' ? event.message : '';
  const stage = event.stage ?? '';
  if (stage === 'provider_started' || stage === 'provider_finished') {
    if (!preferences.value.showAdvisorRoutingDetail) {
      chat.progressLabel = 'Reading...';
      return;
    }
    chat.progressLabel = message || 'Reading...';
    setRow({ id: `provider-${event.executionTier || 'managed'}`, label: message, status: stage === 'provider_finished' ? 'done' : 'active' });
    return;
  }
  if (!preferences.value.showAdvisorToolCallDetail) {
    chat.progressLabel = 'Reading...';
    return;
  }
  chat.progressLabel = message;
  const call = event.toolCall;
  const id = call ? `tool-${call.toolName ?? ''}-${JSON.stringify(call.arguments ?? null)}` : `tool-${message}`;
  const status = stage === 'tool_finished' ? (call?.status === 'error' ? 'error' : 'done') : 'active';
  setRow({ id, label: message, status });
}

let unsubscribe: Promise<() => void> | null = null;
/** Listens to the back end's advisor progress (once). */
export function listenToAdvisorProgress(): void {
  unsubscribe ??= eventSubscription(ADVISOR_PROGRESS_EVENT, (event) => advisorProgress(event.payload));
}

function debugOfError(error: unknown): string {
  const calls = (error as { debug?: unknown } | null)?.debug;
  return Array.isArray(calls) ? debugText(calls) : '';
}

function markFailed(id: string): void {
  chat.messages = chat.messages.map((m) => (m.id === id ? { ...m, status: 'failed' } : m));
}

/** Sends the input (or `text`) as a turn of the active persona. */
export async function sendTurn(text: string = chat.input): Promise<void> {
  if (chat.inFlight) return;
  const projectPath = openedBook.bookPath;
  if (!projectPath) {
    chat.note = NO_PROJECT;
    return;
  }
  if (!text.trim()) return;
  // signed out, the sign-in message comes before any command is sent
  let credentials: GatewayCredentials;
  try {
    credentials = await requireAiCredentials();
  } catch (error) {
    chat.note = errorText(error);
    return;
  }
  // A thread still being read would otherwise answer after the turn began: the turn would go
  // without the earlier conversation and be saved over it, or the reply would be replaced on
  // screen by the thread as it stood before.
  await threadLoad.settled();
  const personaId = chat.personaId;
  await ensureVariables(projectPath);
  await ensurePersonaConfig(projectPath, personaId);
  if (chat.inFlight) return;
  const turn = assembleTurn(text);
  if (!turn) return;
  const tier = turn.executionTier;
  const operationId = advisorOperationId();
  startProgress(tier, operationId);
  const userMessage: ChatMessage = { id: chatMessageId(), role: 'user', content: turn.content };
  const before = chat.messages;
  const previousResponseId = chat.previousResponseId;
  chat.messages = [...chat.messages, userMessage];
  // Another book, member or document shown meanwhile loads its own thread: the reply then goes
  // to the conversation it belongs to, not into the one on screen.
  const loaded = loadNumber;
  const shown = () => loaded === loadNumber;
  const key = threadKey();
  const storeId = threadStoreId();
  // the panel may show another thread by the time the answer comes: the note then says where it went
  const about = chat.character ? chat.character.characterName : currentDocumentLabel();
  const elsewhere = () => threadKey() !== key;
  const question = turn.content;
  let showAgain = false;
  chat.lastContext = turn.context;
  chat.debugText = '';
  chat.input = '';
  chat.note = '';
  chat.reviewOpen = false;
  chat.pendingTurn = null;
  chat.flightKey = key;
  chat.flightLabel = about;
  chat.inFlight = true;
  const send = (executionTier: string) =>
    commandBridge('generate_ai_chat_response', {
      request: chatRequestRecord(turn, requestSettings(), { executionTier, clientOperationId: operationId, credentials }),
    });
  try {
    let reply = await send(tier);
    let debug = debugText(reply.debug);
    if (shouldRetryOnFast(tier, reply)) {
      chat.progressLabel = FLEX_RETRY_LABEL;
      reply = await send('fast');
      debug = joinRetriedDebug(debug, debugText(reply.debug));
    }
    if (!reply.ok) {
      if (!shown()) return failedAway(errorText(reply.message));
      chat.debugText = debug;
      chat.note = errorText(reply.message);
      markFailed(userMessage.id);
      chat.input = turn.content;
      return;
    }
    const toolCalls = reply.evidenceTrace?.toolCalls ?? [];
    const context = turn.context;
    const trace: EvidenceTrace | null =
      toolCalls.length || context
        ? {
            toolCalls,
            manuscriptContext: context
              ? {
                  source: context.source,
                  label: context.source === 'selection' ? 'Focused selection' : 'Manuscript context',
                  documentPath: context.documentPath,
                  documentTitle: context.documentTitle,
                  wordCount: context.wordCount,
                  contextWordCount: context.contextWordCount,
                  truncated: context.truncated,
                }
              : null,
          }
        : null;
    const answer: ChatMessage = {
      ...replyMessage(chatMessageId(), reply),
      captureContext: turn.captureContext,
      evidenceTrace: trace,
      canonProposals: (reply.canonProposals ?? []).map((p) => ({ ...p, applied: false })),
    };
    if (!shown()) {
      const own = { messages: [...before, userMessage, answer], previousResponseId: reply.responseId || previousResponseId };
      await saveThread(projectPath, personaId, storeId, turn.sourceSelectionHash, own);
      // back on the turn's own thread, read before the turn was stored: read it again
      showAgain = !elsewhere();
      if (elsewhere()) chat.note = `The reply about ${about} was saved in that conversation.`;
      refreshUsageSoon(projectPath);
      return;
    }
    chat.debugText = debug;
    chat.messages = [...chat.messages, answer];
    if (reply.responseId) chat.previousResponseId = reply.responseId;
    chat.note = replyNote(reply);
    await saveThread(projectPath, personaId, storeId, turn.sourceSelectionHash);
    refreshUsageSoon(projectPath);
  } catch (error) {
    if (!shown()) return failedAway(errorText(error));
    chat.note = errorText(error);
    const debug = debugOfError(error);
    if (debug) chat.debugText = debug;
    markFailed(userMessage.id);
    chat.input = turn.content;
  } finally {
    chat.inFlight = false;
    chat.operationId = '';
    chat.flightKey = '';
    chat.flightLabel = '';
    if (showAgain) void loadThread();
  }

  /** The turn failed while the panel showed another load of a thread: nothing of it was stored. */
  function failedAway(message: string): void {
    if (elsewhere()) {
      chat.note = `The question about ${about} was not answered: ${message}`;
      return;
    }
    // back on its thread, read again without it: the question returns to the input
    chat.note = message;
    if (!chat.input.trim()) chat.input = question;
  }
}

// ---- prompt review ------------------------------------------------------------------------------

/** Opens the review of the next request: the assembled messages and the tools they may use. */
export async function reviewPrompt(): Promise<void> {
  if (chat.inFlight) return;
  const projectPath = openedBook.bookPath;
  if (!projectPath) {
    chat.note = NO_PROJECT;
    return;
  }
  if (!chat.input.trim() && chat.messages.length === 0) loadNumber++;
  await ensureVariables(projectPath);
  await ensurePersonaConfig(projectPath, chat.personaId);
  const turn = assembleTurn(chat.input, true);
  if (!turn) return;
  let lines: string[] = [];
  if (!chat.character) {
    try {
      const tools = await commandBridge('preview_ai_chat_tools', {
        request: chatRequestRecord(turn, requestSettings(), null),
      });
      lines = toolLines(Array.isArray(tools) ? tools : []);
    } catch (error) {
      console.warn('could not preview the advisor tools', errorText(error));
    }
  }
  chat.pendingTurn = turn;
  chat.previewText = promptPreviewText({
    turn,
    personaName: personaById(chat.personaId).name,
    contextLabel: currentContextLabel(),
    character: chat.character,
    tierLabel: currentTier().label,
    toolLines: lines,
  });
  chat.reviewOpen = true;
}

// ---- clearing -----------------------------------------------------------------------------------

export function canClear(): boolean {
  return (
    !chat.inFlight &&
    Boolean(
      chat.messages.length ||
      chat.lastContext ||
      currentSelection() ||
      chat.debugText ||
      chat.previewText ||
      chat.pendingTurn ||
      chat.note ||
      chat.input,
    )
  );
}

/** Deletes the current thread (after the author confirmed); a failure keeps everything. */
export async function clearThread(): Promise<boolean> {
  if (chat.inFlight) return false;
  const projectPath = openedBook.bookPath;
  if (projectPath) {
    try {
      const answer = await commandBridge('clear_ai_chat_session', {
        request: threadRequest(projectPath, chat.personaId, threadStoreId()),
      });
      chat.sessionId = answer.sessionId ?? '';
      chat.previousResponseId = '';
    } catch (error) {
      chat.note = errorText(error);
      return false;
    }
  }
  chat.messages = [];
  chat.expanded = {};
  chat.lastContext = null;
  editorSession.sourceSelection = null;
  chat.debugText = '';
  chat.previewText = '';
  chat.pendingTurn = null;
  chat.note = '';
  chat.input = '';
  return true;
}

// ---- canon proposals ----------------------------------------------------------------------------

async function entryExists(projectPath: string, relativePath: string): Promise<boolean> {
  const entries = await commandBridge('list_tree_entries', { projectPath, section: codexSectionFor(relativePath) });
  if ((entries ?? []).some((e) => e.relativePath === relativePath)) return true;
  try {
    await commandBridge('read_tree_entry', { projectPath, relativePath });
    return true;
  } catch {
    return false;
  }
}

function codexSectionFor(path: string): string {
  const folder = path.startsWith('codex/') ? path.split('/')[1] : path.split('/')[0];
  const sections: Record<string, string> = {
    characters: 'Characters',
    people: 'Characters',
    locations: 'Locations',
    organizations: 'Organizations',
    items: 'Items',
    concepts: 'Concepts',
    events: 'Events',
    style: 'Style',
  };
  return sections[folder] ?? 'Codex';
}

async function saveMarkdown(projectPath: string, relativePath: string, markdown: string): Promise<MarkdownDocument> {
  const answer = await commandBridge('save_markdown_document', {
    request: { projectPath, relativePath, markdown },
  });
  return answer.document;
}

/** Applies one proposal of a reply: a new codex entry, or a change to an existing one. */
export async function applyProposal(messageId: string, index: number): Promise<void> {
  const projectPath = openedBook.bookPath;
  const message = chat.messages.find((m) => m.id === messageId);
  const proposal = message?.canonProposals?.[index];
  if (!projectPath || !proposal || proposal.applied || chat.applying) return;
  const path = proposal.path.trim();
  if (!isCodexProposalPath(path)) {
    chat.note = `This proposal names a path outside the codex folders and was not applied: ${proposal.path}`;
    return;
  }
  // the form open on the entry would write its own text over the change when saved
  if (entryHasUnsavedChanges(projectPath, path)) {
    chat.note = `${path} has changes that are not saved yet. Save them, then apply the proposal.`;
    return;
  }
  chat.applying = { messageId, index };
  try {
    // typing in the open document is in the file the change is made to
    await savePendingDocument();
    let saved: MarkdownDocument;
    const create = isCreateProposal(proposal);
    if (create) {
      const markdown = proposedMarkdownOf(proposal.proposedMarkdown);
      if (!markdown) throw new Error(NO_MARKDOWN);
      const soulPath = (proposal.soulPath ?? '').trim();
      const soul = (proposal.proposedSoulMarkdown ?? '').trim();
      if (soulPath && soul && !isCodexProposalPath(soulPath))
        throw new Error(`This proposal names a path outside the codex folders and was not applied: ${soulPath}`);
      if (await entryExists(projectPath, path)) throw new Error(`${path} already exists; the proposal would replace it and was not applied.`);
      if (soulPath && soul && (await entryExists(projectPath, soulPath)))
        throw new Error(`${soulPath} already exists; the proposal would replace it and was not applied.`);
      saved = await saveMarkdown(projectPath, path, markdown);
      if (soulPath && soul) await saveMarkdown(projectPath, soulPath, soul);
    } else {
      const current = await commandBridge('read_tree_entry', { projectPath, relativePath: path });
      const changed = applyChangeProposal(current.markdown, proposal);
      if ('error' in changed) throw new Error(changed.error);
      saved = await saveMarkdown(projectPath, path, changed.text);
    }
    const open = openedDocument.activeDocument;
    if (open && open.projectPath === projectPath && open.relativePath === saved.relativePath) {
      workspace.showDocument(saved);
      entryWrittenElsewhere(saved);
    }
    await workspace.loadTrees(projectPath, [codexSectionOf(proposal.entryType)], { reload: true });
    chat.messages = chat.messages.map((m) =>
      m.id === messageId ? { ...m, canonProposals: m.canonProposals?.map((p, i) => (i === index ? { ...p, applied: true } : p)) } : m,
    );
    await saveThread(projectPath, chat.personaId, threadStoreId(), '');
    chat.note = create ? `Created ${path}` : `Applied change to ${path}`;
  } catch (error) {
    chat.note = errorText(error);
  } finally {
    chat.applying = null;
  }
}

// ---- saving a reply as a note ------------------------------------------------------------------

export async function saveReplyAsNote(messageId: string): Promise<void> {
  const projectPath = openedBook.bookPath;
  const message = chat.messages.find((m) => m.id === messageId);
  if (!projectPath || !message || chat.savingNote) return;
  const context = saveContextOf(message, currentCaptureContext());
  if (!context) return;
  const chapter = context.scope === 'chapter';
  chat.savingNote = messageId;
  chat.note = chapter ? 'Creating chapter note...' : 'Creating manuscript note...';
  try {
    const answer = await commandBridge('create_captured_ai_chapter_note', {
      request: {
        projectPath,
        ...(chapter ? { chapterPath: context.chapterPath } : {}),
        title: CAPTURED_NOTE_TITLE,
        boardMemberId: context.personaId,
        boardMemberName: context.personaName,
        assistantContent: message.content,
        aiProvider: message.provider ?? null,
        aiModel: message.model ?? null,
        aiProvenanceId: message.provenanceId ?? null,
      },
    });
    await workspace.loadTrees(projectPath, ['Manuscript', 'Notes'], { reload: true });
    const note = `${chapter ? 'Saved chapter note' : 'Saved manuscript note'} ${answer.entry.title}`;
    await workspace.openDocument(projectPath, answer.entry.relativePath);
    chat.note = note;
    refreshUsageSoon(projectPath);
  } catch (error) {
    chat.note = errorText(error);
  } finally {
    chat.savingNote = '';
  }
}

// ---- finding a quoted passage -------------------------------------------------------------------

/** Selects a quoted phrase in the thread's document, opening that document first. */
export async function locatePhrase(phrase: string): Promise<void> {
  const projectPath = openedBook.bookPath;
  const documentId = threadDocument();
  if (projectPath && documentId && openedDocument.activeDocument?.relativePath !== documentId) {
    await workspace.openDocument(projectPath, documentId);
    if (openedDocument.activeDocument?.relativePath !== documentId) {
      chat.note = mainPane.statusMessage || `Could not open ${documentId}.`;
      return;
    }
  }
  const doc = openedDocument.activeDocument;
  if (!doc) {
    chat.note = 'Open a manuscript document before locating text.';
    return;
  }
  const editor = await waitForEditor(doc.relativePath);
  const text = phrase.trim();
  const found = editor?.selectFound((all) => findPhrase(all, text)) ?? false;
  if (!found) {
    chat.note = `Could not find "${text}" in ${doc.title || doc.relativePath}.`;
    return;
  }
  // the passage is shown selected where the author writes (and taken as the chat's selection)
  editor?.focus();
  chat.note = '';
}

// ---- character chat -----------------------------------------------------------------------------

/** Starts a chat with a character at a story moment (from the character's dossier). */
export function startCharacterChat(character: CharacterChat): void {
  chat.character = { ...character, characterName: character.characterName.trim() || 'Untitled Character' };
  forgetThread();
  chat.input = '';
  chat.lastContext = null;
  editorSession.sourceSelection = null;
  chat.debugText = '';
  chat.previewText = '';
  chat.pendingTurn = null;
  chat.note = `Chatting as ${chat.character.characterName} at ${chat.character.storyMomentLabel}`;
  chat.keepNoteOnOpen = !mainPane.chatPanelOpen;
  mainPane.openChat();
}

export function exitCharacterChat(): void {
  if (chat.inFlight) return;
  chat.character = null;
}
