// The Editorial Board view: the six board members, and a member's page where the author adjusts
// the member's prompt sections (and the First-Time Reader's reader variant) for the open book.
// The book's settings of each member are kept in the chat's cache, which every turn reads.
import { commandBridge, errorText } from '$lib/bridge';
import { confirmLeave } from '$lib/components/unsaved-guard.svelte';
import type { PersonaConfigResult } from '$lib/contract.generated';
import { emptyPersonaConfig, normalizePersonaId, PERSONA_IDS, type PersonaConfig, type PersonaId } from '$lib/ai/personas';
import { chat, ensureVariables, personaSettingsSaved } from './chat.svelte';
import { addLeaveGuard, mayLeaveView, savePendingDocument } from '../state/hooks';
import { workspace } from '../state/workspace.svelte';
import { mainPane } from '../state/main-pane.svelte';
import { openedBook } from '../state/opened-book.svelte';

export const READER_FIELDS = ['readingHabits', 'domainLiteracy', 'patienceLevel', 'emotionalSensitivity'] as const;
export type ReaderField = (typeof READER_FIELDS)[number];

class BoardState {
  /** The member whose page is shown; null for the overview. */
  memberId = $state<PersonaId | null>(null);
  working = $state<PersonaConfig | null>(null);
  baseline = $state('');
  storedPath = $state('');
  status = $state('');
  loading = $state(false);
  saving = $state(false);
  /** The field of the inline editor: a section id or "reader.<field>"; '' when closed. */
  editing = $state('');
  buffer = $state('');
}

export const board = new BoardState();

export function boardChanged(): boolean {
  return board.working !== null && JSON.stringify(board.working) !== board.baseline;
}

// a member page with unsaved changes asks before anything replaces it
addLeaveGuard(async () => {
  if (mainPane.activePanel !== 'editorial-board' || !board.memberId || !boardChanged()) return true;
  const name = board.memberId;
  return confirmLeave(`The ${name.replace(/-/g, ' ')} settings`, saveMember);
});

function cache(projectPath: string, personaId: PersonaId, stored: PersonaConfigResult): void {
  chat.configs = { ...chat.configs, [`${projectPath}::${personaId}`]: { config: stored.config, configHash: stored.configHash } };
}

let loads = 0;

async function loadMember(projectPath: string, personaId: PersonaId, visible: boolean): Promise<void> {
  const load = visible ? ++loads : loads;
  if (visible) {
    board.loading = true;
    board.status = '';
  }
  try {
    const stored = await commandBridge('load_persona_config', { request: { projectPath, personaId } });
    cache(projectPath, personaId, stored);
    if (!visible || load !== loads || board.memberId !== personaId || openedBook.bookPath !== projectPath) return;
    board.working = structuredClone($state.snapshot(stored.config)) as PersonaConfig;
    board.baseline = JSON.stringify(board.working);
    board.storedPath = stored.exists ? stored.relativePath : '';
    board.status = stored.exists ? `Saved in ${stored.relativePath}` : 'Using built-in defaults';
    board.editing = '';
  } catch (error) {
    if (visible && load === loads) board.status = errorText(error);
  } finally {
    if (visible && load === loads) board.loading = false;
  }
}

/**
 * Opens the board of a book, on a member's page when one is given. Unsaved edits elsewhere
 * are asked about first; false when the author stays, or chooses something else while it opens.
 */
export async function openEditorialBoard(bookPath: string, memberId: string | null = null): Promise<boolean> {
  if (!bookPath) return false;
  // an opening of the main pane: a document chosen while the book's summary is read keeps it
  const ticket = workspace.beginOpening();
  if (!(await mayLeaveView())) return false;
  await savePendingDocument();
  mainPane.setStatus('');
  // the open summary's audience is what the prompts are written for
  await ensureVariables(bookPath);
  if (!workspace.isLatestOpening(ticket)) return false;
  mainPane.showLibraryList();
  mainPane.setFocusMode(false);
  if (openedBook.bookPath !== bookPath) openedBook.choose(bookPath);
  else openedBook.expandBook(bookPath);
  openedBook.expand({ 'Editorial Board': true });
  mainPane.select('Editorial Board');
  // text typed into the open document while the summary was read is written first
  workspace.showOpened(null);
  board.editing = '';
  const member = memberId ? normalizePersonaId(memberId) : null;
  board.memberId = member;
  board.working = null;
  board.baseline = '';
  board.storedPath = '';
  mainPane.show('editorial-board');
  if (member) await loadMember(bookPath, member, true);
  else await Promise.all(PERSONA_IDS.map((id) => loadMember(bookPath, id, false)));
  return true;
}

export function resetMember(): void {
  if (!board.memberId || board.loading || board.saving) return;
  board.working = emptyPersonaConfig(board.memberId);
  board.editing = '';
  board.status = 'Ready to restore built-in defaults';
}

export function startEditing(field: string, current: string): void {
  board.editing = field;
  board.buffer = current;
}

export function cancelEditing(): void {
  board.editing = '';
  board.buffer = '';
}

/** Writes the buffer into the working copy, even unchanged: the section then counts as replaced. */
export function finishEditing(): void {
  const working = board.working;
  const field = board.editing;
  if (!working || !field) return;
  if (field.startsWith('reader.')) {
    const key = field.slice('reader.'.length) as ReaderField;
    working.reader = { ...working.reader, [key]: board.buffer };
  } else {
    working.promptSections = { ...working.promptSections, [field]: board.buffer };
  }
  board.editing = '';
  board.buffer = '';
}

export function setKnowledgeMode(mode: string): void {
  if (board.working) board.working.reader = { ...board.working.reader, knowledgeMode: mode };
}

/** Stores the working copy; resolves whether it was stored. */
export async function saveMember(): Promise<boolean> {
  const projectPath = openedBook.bookPath;
  const personaId = board.memberId;
  if (!projectPath || !personaId || !board.working || board.saving) return false;
  board.saving = true;
  try {
    const config = $state.snapshot(board.working) as PersonaConfig;
    const stored = await commandBridge('save_persona_config', { request: { projectPath, config } });
    cache(projectPath, personaId, stored);
    if (board.memberId === personaId) {
      // a section finished while the copy was stored stays in the working copy, still unsaved
      const changedSince = JSON.stringify($state.snapshot(board.working)) !== JSON.stringify(config);
      if (!changedSince) board.working = structuredClone(stored.config);
      board.baseline = JSON.stringify(stored.config);
      board.storedPath = stored.exists ? stored.relativePath : '';
      board.status = stored.exists ? 'Saved' : 'Using built-in defaults';
    }
    personaSettingsSaved(projectPath, personaId);
    return true;
  } catch (error) {
    board.status = errorText(error);
    return false;
  } finally {
    board.saving = false;
  }
}
