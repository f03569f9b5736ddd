// Manuscript Intelligence: the candidates a discovery run finds, compared with the Codex, and
// the texts and Codex changes made from them.
import type { GenerateManuscriptCharacterCandidatesResult, ManuscriptCharacterCandidate, ManuscriptCharacterEvidence } from '$lib/contract.generated';
import { textHash } from '$lib/vocabulary';

export type DiscoveryKind = 'characters' | 'items' | 'locations';
export const DISCOVERY_KINDS: readonly DiscoveryKind[] = ['characters', 'items', 'locations'];
export const KIND_TAB: Record<DiscoveryKind, string> = { characters: 'Characters', items: 'Items', locations: 'Locations' };
export const KIND_SINGULAR: Record<DiscoveryKind, string> = { characters: 'Character', items: 'Item', locations: 'Location' };
export const DISCOVERY_TAG = 'manuscript-discovery';
export const UPDATE_HEADING = 'Manuscript Intelligence Update';

/** A passage a candidate was found in. */
export type CandidateEvidence = ManuscriptCharacterEvidence;
/** One character, item or place a discovery run found. */
export type Candidate = ManuscriptCharacterCandidate;
/** What a discovery run answers, and what the book keeps of the last run. */
export type DiscoveryResult = GenerateManuscriptCharacterCandidatesResult;

/** A Codex entry as `list_codex_entries` lists it. */
export interface CodexListEntry {
  name: string;
  path: string;
  aliases?: string[];
  shortDescription?: string;
}

/** Trimmed, lower-cased, every run of other than letters and digits one space. */
export function normalizeName(name: string): string {
  return name
    .trim()
    .toLowerCase()
    .replace(/[^\p{L}\p{N}]+/gu, ' ')
    .replace(/ +/g, ' ')
    .trim();
}

/** Names and aliases of the kind's Codex entries: trimmed, no blanks or repeats, in locale order. */
export function knownCodexNames(entries: readonly CodexListEntry[]): string[] {
  const names = new Set<string>();
  for (const e of entries) for (const n of [e.name, ...(e.aliases ?? [])]) if (n?.trim()) names.add(n.trim());
  return [...names].sort((a, b) => a.localeCompare(b));
}

/** The Codex entry a candidate matches: by its path (a path not in the list still matches), else by name. */
export function codexMatch(candidate: Candidate, entries: readonly CodexListEntry[]): { matched: boolean; entry: CodexListEntry | null } {
  const path = candidate.existingCodexPath?.trim();
  if (path) return { matched: true, entry: entries.find((e) => e.path === path) ?? null };
  const name = normalizeName(candidate.name);
  if (!name) return { matched: false, entry: null };
  const entry = entries.find((e) => [e.name, ...(e.aliases ?? [])].some((n) => normalizeName(n ?? '') === name)) ?? null;
  return { matched: entry !== null, entry };
}

/** A candidate standing for a Codex entry that no run found. */
function entryCandidate(kind: DiscoveryKind, entry: CodexListEntry): Candidate {
  return {
    id: `codex-${kind}-${textHash(entry.path).slice(0, 12)}`,
    name: entry.name,
    kind: KIND_SINGULAR[kind].toLowerCase(),
    confidence: 1,
    firstSeen: 'Codex',
    chapters: [],
    description: entry.shortDescription?.trim() || 'Existing Codex entry.',
    coverage: ['in-codex'],
    evidence: [],
    proposedCodexDescription: entry.shortDescription ?? '',
    warnings: [],
    existingCodexPath: entry.path,
  };
}

/** The list of a kind: new candidates, then matched ones, then the Codex entries no candidate matches. */
export function candidateList(kind: DiscoveryKind, candidates: readonly Candidate[], entries: readonly CodexListEntry[]): Candidate[] {
  const fresh: Candidate[] = [];
  const matched: Candidate[] = [];
  const used = new Set<string>();
  for (const c of candidates) {
    const m = codexMatch(c, entries);
    if (m.matched) {
      matched.push(c);
      used.add(m.entry?.path ?? c.existingCodexPath ?? '');
    } else fresh.push(c);
  }
  const rest = entries.filter((e) => !used.has(e.path)).map((e) => entryCandidate(kind, e));
  return [...fresh, ...matched, ...rest];
}

export function percent(confidence: number): string {
  const c = Number.isFinite(confidence) ? Math.min(1, Math.max(0, confidence)) : 0;
  return `${Math.round(c * 100)}%`;
}

/** Words split at "-", "_" and ":", each capitalised. */
export function words(text: string): string {
  return text
    .split(/[-_:\s]+/)
    .filter(Boolean)
    .map((w) => w.charAt(0).toUpperCase() + w.slice(1))
    .join(' ');
}

export function kindLabel(candidate: Candidate, kind: DiscoveryKind): string {
  return words(candidate.kind.trim() || KIND_SINGULAR[kind]);
}

export function firstSeenLabel(c: Candidate): string {
  return c.firstSeen.trim() || c.chapters[0]?.trim() || 'Unknown first seen';
}

export function chapterCount(c: Candidate): string {
  return `${c.chapters.length} chapter${c.chapters.length === 1 ? '' : 's'}`;
}

export function rowDescription(c: Candidate): string {
  return c.description.trim() || c.proposedCodexDescription.trim() || 'No description returned.';
}

/** The draft a selected candidate starts: its proposed description, else its description. */
export function draftOf(c: Candidate): string {
  return c.proposedCodexDescription.trim() ? c.proposedCodexDescription : c.description;
}

const COVERAGE: Record<string, string> = {
  'well-grounded': 'Well grounded',
  'thin-description': 'Thin description',
  'in-codex': 'In Codex',
  'timeline-unclear': 'Timeline unclear',
  'possibly-duplicate': 'Possibly duplicate',
  'minor-presence': 'Minor presence',
  ambiguous: 'Ambiguous',
};

export function coverageLabel(tag: string): string {
  return COVERAGE[tag] ?? words(tag);
}

/** The candidate's note for the Codex: its warnings, then its evidence anchors. */
export function candidateNote(c: Candidate): string {
  const parts: string[] = [];
  const warnings = c.warnings.map((w) => w.trim()).filter(Boolean);
  if (warnings.length) parts.push(warnings.join('\n'));
  if (c.evidence.length)
    parts.push(['Evidence anchors:', ...c.evidence.map((e) => `- ${e.chapter.trim() ? `${e.chapter.trim()}: ` : ''}${e.quote}`)].join('\n'));
  return parts.join('\n\n');
}

/** A comma list with one more tag, trimmed, without repeats, in locale order. */
export function withTag(tags: string, tag: string): string {
  const list = [...tags.split(','), tag].map((t) => t.trim()).filter(Boolean);
  return [...new Set(list)].sort((a, b) => a.localeCompare(b)).join(', ');
}

/** Continuity notes with the update section added once. */
export function withUpdateNote(notes: string, note: string): string {
  if (notes.includes(UPDATE_HEADING)) return notes;
  const block = `${UPDATE_HEADING}\n\n${note}`.trimEnd();
  return notes.trim() ? `${notes.trimEnd()}\n\n${block}` : block;
}

/** "Loaded saved ... analysis" for a cached result, and whether the manuscript moved on since. */
export function loadedStatus(kind: DiscoveryKind, result: DiscoveryResult, evidenceHash: string, locale?: string): string {
  const singular = KIND_SINGULAR[kind].toLowerCase();
  const time = Date.parse(result.generatedAt);
  const when =
    result.generatedAt.trim() && !Number.isNaN(time)
      ? new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(time))
      : '';
  let text = when ? `Loaded saved ${singular} analysis from ${when}.` : `Loaded saved ${singular} analysis.`;
  if ((result.sourceSelectionHash ?? '') !== evidenceHash) text += " The manuscript pages have changed since then; refresh when you're ready.";
  return text;
}

/** Whether a stored result holds anything worth showing. */
export function isEmptyResult(r: DiscoveryResult | null): boolean {
  return !r || (!r.generatedAt?.trim() && !(r.candidates?.length ?? 0) && !r.summary?.trim());
}

export const CHAT_SYSTEM =
  "You are Vozododer's manuscript intelligence assistant. Answer questions about the manuscript using only the supplied manuscript-page evidence. Cite chapters and short evidence anchors when they are available. If the manuscript-page evidence is missing, thin, or does not contain the answer, say so plainly. Do not mention internal analysis files to the author.";

export interface ThreadMessage {
  role: 'user' | 'assistant' | 'system';
  content: string;
  status?: string | null;
}

/**
 * The messages of a manuscript chat question: the system message; when not continuing a thread,
 * the evidence and (without a thread of the chat's own) the last 8 good messages; the question.
 */
export function chatMessages(
  question: string,
  history: readonly ThreadMessage[],
  evidence: string,
  continuing: boolean,
  ownThread: boolean,
): Array<{ role: string; content: string }> {
  const out: Array<{ role: string; content: string }> = [{ role: 'system', content: CHAT_SYSTEM }];
  if (!continuing) {
    out.push({ role: 'user', content: `Manuscript-page evidence:\n${evidence.trim() || 'No manuscript-page evidence is available.'}` });
    if (!ownThread)
      for (const m of history.filter((m) => m.status !== 'failed' && m.role !== 'system').slice(-8)) out.push({ role: m.role, content: m.content });
  }
  out.push({ role: 'user', content: question });
  return out;
}
