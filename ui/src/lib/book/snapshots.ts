// What the Version Control tab says about a book's snapshot history: the status card, the
// changed files by kind, the history lines, and the message model and speed choices.

import type { BookSnapshot, BookSnapshotChangedFile, BookVersionControlStatus } from '$lib/contract.generated';

export type { BookVersionControlStatus };
/** A file changed since the last snapshot ('added', 'changed', 'deleted' or 'renamed'). */
export type ChangedFile = BookSnapshotChangedFile;
/** One snapshot of the history. */
export type SnapshotEntry = BookSnapshot;

export type CardTone = 'error' | 'clean' | 'pending' | 'neutral';

export interface StatusCard {
  tone: CardTone;
  title: string;
  text: string;
  /** "<n> changed items", or empty when no badge shows. */
  badge: string;
}

/** Whether the book has snapshot history: at least one snapshot taken. */
export function hasHistory(status: BookVersionControlStatus | null): boolean {
  return !!status && status.snapshots.length > 0;
}

/** Everything captured: history, no changes, and no unsaved summary edits. */
export function isClean(status: BookVersionControlStatus | null, summaryDirty: boolean): boolean {
  return hasHistory(status) && !!status?.clean && status.changedFiles.length === 0 && !summaryDirty;
}

/**
 * The status card. `checking`: the status at hand was read before the tab was shown this time
 * and is being read again, so it says nothing yet of the book as it is now.
 */
export function statusCard(
  status: BookVersionControlStatus | null,
  { loading, error, summaryDirty, checking = false }: { loading: boolean; error: string; summaryDirty: boolean; checking?: boolean },
): StatusCard {
  const history = hasHistory(status);
  const clean = !checking && isClean(status, summaryDirty);
  const title =
    (!status || checking) && loading
      ? 'Checking snapshots'
      : history
        ? clean
          ? 'Everything is captured'
          : 'New snapshot recommended'
        : 'No snapshots yet';
  const statusMessage = (status?.message ?? '').trim();
  let text: string;
  if (error) text = error;
  else if (loading) text = "Looking at this book's snapshot state.";
  else if (history && summaryDirty) {
    text = 'The open book summary has unsaved edits. They will be saved before the snapshot.';
    if (!status?.clean && statusMessage) text += ` ${statusMessage}`;
  } else text = statusMessage || "Check this book's snapshot status.";
  let badge = '';
  if (history && !clean && !checking) {
    const n = (status?.changedFiles.length ?? 0) + (summaryDirty ? 1 : 0);
    badge = `${n} changed ${n === 1 ? 'item' : 'items'}`;
  }
  const tone: CardTone = error ? 'error' : clean ? 'clean' : history && !checking ? 'pending' : 'neutral';
  return { tone, title, text, badge };
}

export const CHANGE_GROUPS: ReadonlyArray<{ status: string; label: string }> = [
  { status: 'added', label: 'Added' },
  { status: 'changed', label: 'Changed' },
  { status: 'deleted', label: 'Deleted' },
  { status: 'renamed', label: 'Renamed' },
];

/** The changed files in the groups Added, Changed, Deleted, Renamed; empty groups left out. */
export function changeGroups(files: ChangedFile[]): Array<{ label: string; files: ChangedFile[] }> {
  return CHANGE_GROUPS.map((g) => ({ label: g.label, files: files.filter((f) => f.status === g.status) })).filter((g) => g.files.length > 0);
}

/** A timestamp in the reader's medium date and short time; unchanged when it does not parse. */
export function snapshotDate(timestamp: string, locale?: string): string {
  const ms = Date.parse(timestamp);
  if (!timestamp || Number.isNaN(ms)) return timestamp;
  return new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(ms));
}

/** "<date and time> · <short id>", with " · <n> files" when files changed. */
export function snapshotLine(s: SnapshotEntry, locale?: string): string {
  let line = `${snapshotDate(s.timestamp, locale)} · ${s.shortId}`;
  const count = s.changedFileCount ?? 0;
  if (count > 0) line += ` · ${count} ${count === 1 ? 'file' : 'files'}`;
  return line;
}

// ---- the message's model and speed ------------------------------------------------------------------

export const SNAPSHOT_MESSAGE_FEATURE = 'book_snapshot_message';
export const SNAPSHOT_MODEL_DEFAULT = 'gpt-5.4-nano';

/** The models offered when no managed settings name any: the category default, then the list. */
export const TEXT_MODEL_FALLBACK = ['gpt-5.4', 'gpt-5.5', 'gpt-5.4', 'gpt-5.4-mini', 'gpt-5.4-nano', 'gpt-4.1', 'gpt-4.1-mini'];

/** gpt-5.4-nano, gpt-5.4-mini and the feature's models, each once. */
export function snapshotModelChoices(allowed: readonly string[] = TEXT_MODEL_FALLBACK): string[] {
  const out: string[] = [];
  for (const m of [SNAPSHOT_MODEL_DEFAULT, 'gpt-5.4-mini', ...allowed]) {
    const id = m.trim();
    if (id && !out.includes(id)) out.push(id);
  }
  return out;
}

/** The remembered model while it is still offered, else the snapshot default. */
export function snapshotModel(remembered: string, choices: readonly string[]): string {
  return remembered && choices.includes(remembered) ? remembered : SNAPSHOT_MODEL_DEFAULT;
}

export const SNAPSHOT_SPEEDS: ReadonlyArray<{ id: 'fast' | 'flex'; label: string }> = [
  { id: 'fast', label: 'Immediate' },
  { id: 'flex', label: 'Flex' },
];
