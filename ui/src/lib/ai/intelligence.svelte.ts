// Manuscript Intelligence: what the manuscript pages of the open book establish. A chat thread
// about them, and per kind (characters, items, locations) a discovery run whose candidates the
// author turns into Codex entries.
import { commandBridge, errorText, type CommandName } from '$lib/bridge';
import { debugText, replyMessage, replyNote, tierForFeature } from '$lib/ai/advisor-turn';
import {
  candidateList,
  candidateNote,
  chatMessages,
  codexMatch,
  DISCOVERY_KINDS,
  DISCOVERY_TAG,
  draftOf,
  isEmptyResult,
  kindLabel,
  KIND_SINGULAR,
  knownCodexNames,
  loadedStatus,
  withTag,
  withUpdateNote,
  type Candidate,
  type CodexListEntry,
  type DiscoveryKind,
  type DiscoveryResult,
  type ThreadMessage,
} from '$lib/ai/discovery';
import { createCharacterRequest, dossierMarkdown, newDossier, readDossier } from '$lib/codex/dossier';
import { entryMarkdown, newEntryForm, parseEntry, createEntryRequest } from '$lib/codex/entry-form';
import { textHash } from '$lib/vocabulary';
import { confirmLeave } from '$lib/components/unsaved-guard.svelte';
import { aiModel, managedAi, refreshUsageSoon, requireAiCredentials } from './ai.svelte';
import { addLeaveGuard, mayLeaveView, savePendingDocument } from '../state/hooks';
import { LatestLoad } from './latest-load';
import { preferences } from '../state/preferences.svelte';
import { workspace } from '../state/workspace.svelte';
import { mainPane } from '../state/main-pane.svelte';
import { openedBook } from '../state/opened-book.svelte';

export type IntelligenceTab = 'chat' | DiscoveryKind;

interface KindState {
  candidates: Candidate[];
  selectedId: string;
  draft: string;
  /** The draft as the selected candidate proposed it, to tell an edited one. */
  draftBaseline: string;
  provenanceId: string;
  summary: string;
  contextSummary: string;
  status: string;
  running: boolean;
  run: number;
  /** A candidate is being written to the Codex. */
  adding: boolean;
  codex: CodexListEntry[];
}

const emptyKind = (): KindState => ({
  candidates: [],
  selectedId: '',
  draft: '',
  draftBaseline: '',
  provenanceId: '',
  summary: '',
  contextSummary: '',
  status: '',
  running: false,
  run: 0,
  adding: false,
  codex: [],
});

interface Thread {
  responseId: string;
  hash: string;
}

export interface IntelligenceMessage extends ThreadMessage {
  id: string;
  provider?: string | null;
  model?: string | null;
  provenanceId?: string | null;
}

class IntelligenceState {
  bookPath = $state('');
  tab = $state<IntelligenceTab>('characters');
  kinds = $state<Record<DiscoveryKind, KindState>>({ characters: emptyKind(), items: emptyKind(), locations: emptyKind() });
  evidence = $state('');
  evidenceHash = $state('');
  evidenceLoaded = $state(false);
  evidenceLoading = $state(false);
  discoveryThread = $state<Thread | null>(null);
  chatThread = $state<Thread | null>(null);
  messages = $state<IntelligenceMessage[]>([]);
  input = $state('');
  chatStatus = $state('');
  debugText = $state('');
  sessionId = $state('');
  chatLoading = $state(false);
  sending = $state(false);
  chatPanelShown = $state(true);
}

export const intelligence = new IntelligenceState();

/** The kind the tab acts on: the chat acts on characters. */
export function activeKind(): DiscoveryKind {
  return intelligence.tab === 'chat' ? 'characters' : intelligence.tab;
}

/** The thread the provider continues: the chat's own, else the discovery run's, while the evidence is unchanged. */
export function validThread(): string {
  for (const t of [intelligence.chatThread, intelligence.discoveryThread])
    if (t && t.responseId && t.hash === intelligence.evidenceHash) return t.responseId;
  return '';
}

export function listOf(kind: DiscoveryKind): Candidate[] {
  const k = intelligence.kinds[kind];
  return candidateList(kind, k.candidates, k.codex);
}

export function selectedCandidate(kind: DiscoveryKind): Candidate | null {
  const k = intelligence.kinds[kind];
  return listOf(kind).find((c) => c.id === k.selectedId) ?? null;
}

export function selectCandidate(kind: DiscoveryKind, candidate: Candidate): void {
  const k = intelligence.kinds[kind];
  k.selectedId = candidate.id;
  k.draft = draftOf(candidate);
  k.draftBaseline = k.draft;
}

// an edited Codex draft is asked about before the view goes
addLeaveGuard(async () => {
  if (mainPane.activePanel !== 'manuscript-intelligence') return true;
  const edited = DISCOVERY_KINDS.find((kind) => intelligence.kinds[kind].draft !== intelligence.kinds[kind].draftBaseline);
  if (!edited) return true;
  const ok = await confirmLeave('The Codex draft', async () => {
    const candidate = selectedCandidate(edited);
    return candidate ? addToCodex(edited, candidate) : false;
  });
  if (ok) for (const kind of DISCOVERY_KINDS) intelligence.kinds[kind].draftBaseline = intelligence.kinds[kind].draft;
  return ok;
});

// ---- opening --------------------------------------------------------------------------------------

const SESSION = {
  personaId: 'developmental-editor',
  provider: 'openai',
  personaConfigHash: 'manuscript-intelligence-v1',
  sourceDocumentId: 'manuscript/prose',
};

function sessionRequest(projectPath: string) {
  return { projectPath, ...SESSION, model: aiModel('manuscript_chat') };
}

/** Opens the view for a book: its evidence, saved analyses, chat thread and Codex lists. */
export async function openManuscriptIntelligence(bookPath: string): Promise<boolean> {
  if (!bookPath) return false;
  if (!(await mayLeaveView())) return false;
  await savePendingDocument();
  openedBook.setBookPath(bookPath);
  mainPane.select('Manuscript');
  workspace.showOpened(null);
  mainPane.show('manuscript-intelligence');
  if (intelligence.bookPath !== bookPath) resetFor(bookPath);
  const evidence = loadEvidence();
  const thread = evidence.then(loadChat);
  chatReading.start(thread);
  await evidence;
  await Promise.all([
    ...DISCOVERY_KINDS.map((kind) => loadCached(kind)),
    thread,
    ...DISCOVERY_KINDS.map((kind) => loadCodex(kind)),
    ...(['Characters', 'Items', 'Locations'] as const).map((s) => reloadSidebar(bookPath, s)),
  ]);
  return true;
}

function resetFor(bookPath: string): void {
  chatScreen++;
  intelligence.bookPath = bookPath;
  intelligence.kinds = { characters: emptyKind(), items: emptyKind(), locations: emptyKind() };
  intelligence.evidence = '';
  intelligence.evidenceHash = '';
  intelligence.evidenceLoaded = false;
  intelligence.discoveryThread = null;
  intelligence.chatThread = null;
  intelligence.messages = [];
  intelligence.input = '';
  intelligence.chatStatus = '';
  intelligence.debugText = '';
  intelligence.sessionId = '';
}

async function reloadSidebar(bookPath: string, section: string): Promise<void> {
  try {
    const entries = await commandBridge('list_tree_entries', { projectPath: bookPath, section });
    openedBook.setTree(bookPath, section, entries ?? []);
  } catch {
    // the sidebar keeps what it showed
  }
}

async function loadEvidence(): Promise<void> {
  const projectPath = intelligence.bookPath;
  intelligence.evidenceLoading = true;
  try {
    const answer = await commandBridge('get_manuscript_intelligence_context', { projectPath });
    if (projectPath !== intelligence.bookPath) return;
    intelligence.evidence = answer.context ?? '';
    intelligence.evidenceHash = intelligence.evidence ? textHash(intelligence.evidence) : '';
    intelligence.evidenceLoaded = true;
    if (intelligence.chatThread && intelligence.chatThread.hash !== intelligence.evidenceHash) intelligence.chatThread = null;
    if (intelligence.discoveryThread && intelligence.discoveryThread.hash !== intelligence.evidenceHash) intelligence.discoveryThread = null;
    if (!answer.evidenceCount) intelligence.kinds[activeKind()].status = 'No manuscript page intelligence is available yet.';
  } catch (error) {
    intelligence.kinds[activeKind()].status = errorText(error);
  } finally {
    intelligence.evidenceLoading = false;
  }
}

function takeOver(kind: DiscoveryKind, result: DiscoveryResult): void {
  const k = intelligence.kinds[kind];
  k.summary = result.summary ?? '';
  k.contextSummary = result.contextSummary ?? '';
  const hash = result.sourceSelectionHash ?? intelligence.evidenceHash;
  if (result.responseId && hash === intelligence.evidenceHash) intelligence.discoveryThread = { responseId: result.responseId, hash };
  const edited = k.draft !== k.draftBaseline ? selectedCandidate(kind) : null;
  k.candidates = result.candidates ?? [];
  k.provenanceId = result.provenanceId ?? '';
  if (edited) {
    // a draft the author edited meanwhile stays, with its candidate
    if (!listOf(kind).some((c) => c.id === edited.id)) k.candidates = [...k.candidates, edited];
    return;
  }
  const first = listOf(kind)[0];
  if (first) selectCandidate(kind, first);
  else {
    k.selectedId = '';
    k.draft = '';
    k.draftBaseline = '';
  }
}

const LOADERS = {
  characters: 'load_manuscript_character_candidates',
  items: 'load_manuscript_item_candidates',
  locations: 'load_manuscript_location_candidates',
} as const satisfies Record<DiscoveryKind, CommandName>;

const GENERATORS = {
  characters: 'generate_manuscript_character_candidates',
  items: 'generate_manuscript_item_candidates',
  locations: 'generate_manuscript_location_candidates',
} as const satisfies Record<DiscoveryKind, CommandName>;

async function loadCached(kind: DiscoveryKind): Promise<void> {
  const projectPath = intelligence.bookPath;
  try {
    const result = await commandBridge(LOADERS[kind], { projectPath });
    if (projectPath !== intelligence.bookPath || isEmptyResult(result)) return;
    takeOver(kind, result);
    intelligence.kinds[kind].status = loadedStatus(kind, result, intelligence.evidenceHash);
  } catch (error) {
    intelligence.kinds[kind].status = errorText(error);
  }
}

// The Codex list of each kind as last asked for. A run waits for it: the names the model is told
// are known, and the order that picks the candidate shown first, both need it.
const codexLoads: Partial<Record<DiscoveryKind, Promise<void>>> = {};

function loadCodex(kind: DiscoveryKind): Promise<void> {
  const loading = readCodex(kind);
  codexLoads[kind] = loading;
  return loading;
}

async function readCodex(kind: DiscoveryKind): Promise<void> {
  const projectPath = intelligence.bookPath;
  try {
    const entries = await commandBridge('list_codex_entries', { request: { projectPath, entryType: kind } });
    if (projectPath === intelligence.bookPath) intelligence.kinds[kind].codex = entries ?? [];
  } catch (error) {
    intelligence.kinds[kind].status = errorText(error);
  }
}

// ---- discovery ----------------------------------------------------------------------------------

export async function runDiscovery(kind: DiscoveryKind): Promise<void> {
  const projectPath = intelligence.bookPath;
  const k = intelligence.kinds[kind];
  if (!projectPath || k.running) return;
  k.status = '';
  k.provenanceId = '';
  const run = ++k.run;
  k.running = true;
  try {
    await codexLoads[kind];
    if (run !== k.run || projectPath !== intelligence.bookPath) return;
    const previous = validThread();
    const result = await commandBridge(GENERATORS[kind], {
      request: {
        projectPath,
        model: aiModel('manuscript_discovery'),
        previousResponseId: previous || null,
        knownCodexNames: knownCodexNames(k.codex),
        ...(await requireAiCredentials()),
      },
    });
    if (run !== k.run || projectPath !== intelligence.bookPath) return;
    takeOver(kind, result);
    k.status = result.provenanceId ? `Saved local provenance ${result.provenanceId}` : `${result.summary} Saved for this book.`;
    refreshUsageSoon(projectPath);
  } catch (error) {
    if (run === k.run) k.status = errorText(error);
  } finally {
    if (run === k.run) k.running = false;
  }
}

/** Stops waiting for a run; its answer, when it comes, is dropped. */
export function cancelDiscovery(kind: DiscoveryKind): void {
  const k = intelligence.kinds[kind];
  k.run++;
  k.running = false;
  k.status = `${KIND_SINGULAR[kind]} analysis canceled.`;
}

// ---- Codex ----------------------------------------------------------------------------------------

async function saveMarkdown(projectPath: string, relativePath: string, markdown: string): Promise<void> {
  await commandBridge('save_markdown_document', { request: { projectPath, relativePath, markdown } });
}

async function saveCharacter(projectPath: string, kind: DiscoveryKind, c: Candidate, draft: string): Promise<string> {
  const note = candidateNote(c);
  const path = c.existingCodexPath?.trim() ?? '';
  let fields = newDossier();
  let extra: string[] = [];
  if (path) {
    const doc = await commandBridge('read_tree_entry', { projectPath, relativePath: path });
    const read = readDossier(doc);
    fields = read.fields;
    extra = read.extraFrontmatter;
  }
  const fill = (value: string, given: string) => (value.trim() ? value : given);
  fields = {
    ...fields,
    name: fill(fields.name, c.name),
    role: fill(fields.role, kindLabel(c, kind)),
    firstAppearance: fill(fields.firstAppearance, c.firstSeen),
    logline: fill(fields.logline, c.description),
    description: fill(fields.description, draft),
    timeline: fill(fields.timeline, c.chapters.length ? `Seen in: ${c.chapters.join(', ')}` : ''),
    tags: withTag(fields.tags, DISCOVERY_TAG),
    continuityNotes: note ? withUpdateNote(fields.continuityNotes, note) : fields.continuityNotes,
  };
  let target = path;
  if (!target) {
    const created = await commandBridge('create_codex_entry', {
      request: createCharacterRequest(projectPath, { ...fields, aliases: '' }),
    });
    target = created.entry.relativePath;
  }
  await saveMarkdown(projectPath, target, dossierMarkdown(fields, extra));
  return target;
}

async function saveEntry(projectPath: string, kind: DiscoveryKind, c: Candidate, draft: string): Promise<string> {
  const path = c.existingCodexPath?.trim() ?? '';
  let form = newEntryForm(projectPath, kind, c.name);
  if (path) {
    const doc = await commandBridge('read_tree_entry', { projectPath, relativePath: path });
    form = parseEntry(doc) ?? form;
  }
  const first = form.sections[0];
  if (first && !first.content.trim() && draft.trim()) first.content = draft;
  if (draft.trim()) form.shortDescription = draft;
  if (kind === 'items' && !form.significance.trim()) form.significance = c.description;
  form.tags = withTag(form.tags, DISCOVERY_TAG);
  const note = candidateNote(c);
  if (note && !form.extraSections.some((s) => s.heading === 'Manuscript Intelligence'))
    form.extraSections = [...form.extraSections, { heading: 'Manuscript Intelligence', content: note }];
  let target = path;
  if (!target) {
    const created = await commandBridge('create_codex_entry', { request: createEntryRequest(form) });
    target = created.entry.relativePath;
    form = { ...form, mode: 'edit', relativePath: target };
  }
  await saveMarkdown(projectPath, target, entryMarkdown(form));
  return target;
}

/** Adds the candidate to the Codex, or updates the entry it matches; resolves whether it was saved. */
export async function addToCodex(kind: DiscoveryKind, candidate: Candidate): Promise<boolean> {
  const projectPath = intelligence.bookPath;
  if (!projectPath) return false;
  const k = intelligence.kinds[kind];
  // one write at a time: a second press while the first is written would add the entry twice
  if (k.adding) return false;
  const match = codexMatch(candidate, k.codex);
  const updating = match.matched;
  const target = { ...candidate, existingCodexPath: candidate.existingCodexPath?.trim() || match.entry?.path || null };
  const name = candidate.name;
  k.status = updating ? `Updating ${name}...` : `Adding ${name}...`;
  const draft = k.selectedId === candidate.id ? k.draft : draftOf(candidate);
  k.adding = true;
  try {
    const saved = kind === 'characters' ? await saveCharacter(projectPath, kind, target, draft) : await saveEntry(projectPath, kind, target, draft);
    // the run's candidate now points at its entry, so a second add updates it
    k.candidates = k.candidates.map((c) => (c.id === candidate.id ? { ...c, existingCodexPath: saved } : c));
    // what was typed while it was saved stays unsaved
    if (k.selectedId === candidate.id) k.draftBaseline = draft;
    const text = updating ? `Updated ${name} in the Codex.` : `Added ${name} in the Codex.`;
    k.status = text;
    await Promise.all([reloadSidebar(projectPath, KIND_TAB_SECTION[kind]), loadCodex(kind)]);
    setTimeout(() => {
      if (k.status.includes(name)) k.status = '';
    }, 1800);
    return true;
  } catch (error) {
    k.status = errorText(error);
    return false;
  } finally {
    k.adding = false;
  }
}

const KIND_TAB_SECTION: Record<DiscoveryKind, string> = { characters: 'Characters', items: 'Items', locations: 'Locations' };

// ---- chat -----------------------------------------------------------------------------------------

let messageNumber = 0;
const messageId = () => `mi-${Date.now()}-${++messageNumber}`;

/** The latest reading of the evidence and the thread, which a question waits for. */
const chatReading = new LatestLoad();
/** The book whose question is on its way to the model ('' when none is). */
let askingFor = '';
/** Counts the books shown since the page began: a reply tells by it whether its turn is still on screen. */
let chatScreen = 0;
/** Counts each book's turns ended: a thread read across the end of one is older than what the turn stored. */
const chatTurns = new Map<string, number>();
const turnsOf = (projectPath: string) => chatTurns.get(projectPath) ?? 0;
const countTurn = (projectPath: string) => chatTurns.set(projectPath, turnsOf(projectPath) + 1);

async function loadChat(): Promise<void> {
  const projectPath = intelligence.bookPath;
  const turns = turnsOf(projectPath);
  intelligence.chatLoading = true;
  try {
    const answer = await commandBridge('load_ai_chat_session', { request: sessionRequest(projectPath) });
    // a question of this book in flight shows its own turn; its reply stores the thread, and a
    // read that began before the turn ended is older than it
    if (projectPath !== intelligence.bookPath || askingFor === projectPath || turns !== turnsOf(projectPath)) return;
    intelligence.sessionId = answer.sessionId ?? '';
    // the thread holds what the page stored: its roles in the page's own form
    intelligence.messages = (answer.messages ?? []).map((m) => ({ ...(m as Omit<IntelligenceMessage, 'id'>), id: messageId() }));
    const previous = (answer.previousResponseId ?? '').trim();
    const hash = (answer.sourceSelectionHash ?? '').trim();
    intelligence.chatThread = previous && hash === intelligence.evidenceHash ? { responseId: previous, hash } : null;
  } catch (error) {
    intelligence.chatStatus = errorText(error);
  } finally {
    intelligence.chatLoading = false;
  }
}

export function canStartNewChat(): boolean {
  const s = intelligence;
  if (s.sending || s.chatLoading) return false;
  return s.messages.length > 0 || s.chatThread !== null || s.input.trim() !== '' || s.chatStatus !== '' || s.debugText !== '';
}

export async function newChat(): Promise<void> {
  const projectPath = intelligence.bookPath;
  try {
    await commandBridge('clear_ai_chat_session', { request: sessionRequest(projectPath) });
    intelligence.messages = [];
    intelligence.chatThread = null;
    intelligence.discoveryThread = null;
    intelligence.chatStatus = '';
    intelligence.debugText = '';
  } catch (error) {
    intelligence.chatStatus = errorText(error);
  }
}

export async function sendQuestion(): Promise<void> {
  const question = intelligence.input.trim();
  const projectPath = intelligence.bookPath;
  if (!question || !projectPath || intelligence.sending) return;
  intelligence.sending = true;
  try {
    // A thread still being read would answer after the question went: the question would go
    // without the earlier conversation and its evidence, and be saved over them.
    await chatReading.settled();
    if (projectPath !== intelligence.bookPath) return;
    if (!validThread() && !intelligence.evidenceLoaded && !intelligence.evidenceLoading) await loadEvidence();
    if (projectPath !== intelligence.bookPath) return;
    await ask(projectPath, question);
  } finally {
    intelligence.sending = false;
  }
}

async function ask(projectPath: string, question: string): Promise<void> {
  const history = intelligence.messages.slice();
  const continuing = validThread();
  const ownThread = intelligence.chatThread !== null && intelligence.chatThread.hash === intelligence.evidenceHash;
  const hash = intelligence.evidenceHash;
  const screen = chatScreen;
  const asked: IntelligenceMessage = { id: messageId(), role: 'user', content: question };
  intelligence.messages = [...intelligence.messages, asked];
  intelligence.input = '';
  intelligence.chatStatus = '';
  intelligence.debugText = '';
  askingFor = projectPath;
  // the book's view may have been left (and even opened again) while the model answered
  const shown = () => screen === chatScreen;
  const fail = (text: string) => {
    // a view of the book opened again since shows the stored conversation (read again below),
    // what went wrong, and the question back in its input
    if (!shown() && intelligence.bookPath !== projectPath) return;
    intelligence.chatStatus = text;
    if (shown()) intelligence.messages = intelligence.messages.map((m) => (m.id === asked.id ? { ...m, status: 'failed' } : m));
    if (!intelligence.input.trim()) intelligence.input = question;
  };
  try {
    const p = preferences.value;
    const reply = await commandBridge('generate_ai_chat_response', {
      request: {
        projectPath,
        provider: 'openai',
        mode: 'chat',
        model: aiModel('manuscript_chat'),
        ollamaBaseUrl: p.ollamaBaseUrl,
        messages: chatMessages(question, history, intelligence.evidence, Boolean(continuing), ownThread),
        previousResponseId: continuing || null,
        responseFormat: 'text',
        maxOutputTokens: 1800,
        reasoningEffort: p.openAiReasoningEffort,
        verbosity: p.openAiVerbosity,
        sourceDocumentId: SESSION.sourceDocumentId,
        sourceSelectionHash: hash || null,
        executionTier: tierForFeature('manuscript_chat', managedAi.featureTiers).id,
        ...(await requireAiCredentials()),
      },
    });
    if (shown()) intelligence.debugText = debugText(reply.debug);
    if (!reply.ok) {
      fail(errorText(reply.message));
      return;
    }
    const answer: IntelligenceMessage = replyMessage(messageId(), reply);
    const responseId = (reply.responseId ?? '').trim();
    if (!shown()) {
      // the turn is stored with the conversation it belongs to, not with what is shown now
      const thread = responseId ? { responseId, hash } : null;
      await saveChat(projectPath, [...history, asked, answer], thread, hash, false);
      refreshUsageSoon(projectPath);
      return;
    }
    intelligence.messages = [...intelligence.messages, answer];
    if (responseId) intelligence.chatThread = { responseId, hash };
    intelligence.chatStatus = replyNote(reply);
    await saveChat(projectPath, intelligence.messages, intelligence.chatThread, hash, true);
    refreshUsageSoon(projectPath);
  } catch (error) {
    fail(errorText(error));
  } finally {
    askingFor = '';
    countTurn(projectPath);
    // the view of this book opened again meanwhile set aside the thread it read: it reads it as stored now
    if (!shown() && intelligence.bookPath === projectPath) await loadChat();
  }
}

async function saveChat(
  projectPath: string,
  shownMessages: IntelligenceMessage[],
  thread: Thread | null,
  hash: string,
  onScreen: boolean,
): Promise<void> {
  const messages = shownMessages
    .filter((m) => m.status !== 'failed' && m.content.trim())
    .map((m) => ({
      role: m.role,
      content: m.content,
      provider: m.provider ?? null,
      model: m.model ?? null,
      provenanceId: m.provenanceId ?? null,
      status: m.status ?? null,
    }));
  try {
    const answer = await commandBridge('save_ai_chat_session', {
      request: {
        ...sessionRequest(projectPath),
        previousResponseId: thread?.responseId ?? null,
        messages,
        sourceSelectionHash: hash,
      },
    });
    if (onScreen && intelligence.bookPath === projectPath) intelligence.sessionId = answer.sessionId ?? intelligence.sessionId;
  } catch (error) {
    if (onScreen && intelligence.bookPath === projectPath) intelligence.chatStatus = errorText(error);
  }
}
