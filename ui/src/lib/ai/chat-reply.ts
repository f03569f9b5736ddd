// What the chat panel does with an advisor's reply before and after it shows it: quoted
// passages that match the open document get a locate marker, stale markers go, numbered items
// keep their paragraphs; the evidence the reply consulted is summarised; and which replies can
// be saved as notes, with the context they are saved in.
import { isBeatSheetPath, readFrontmatter } from '$lib/vocabulary';
import type { AdvisorEvidenceToolCall, CaptureContext, ChatMessage, EvidenceTrace } from './advisor-turn';
import { fileNameLabel } from './advisor-turn';

// ---- finding a phrase ----------------------------------------------------------------------

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** Where a phrase stands in a text: exactly, else ignoring case, else word by word across any white space. */
export function findPhrase(text: string, phrase: string): { start: number; end: number } | null {
  if (!phrase.trim()) return null;
  const exact = text.indexOf(phrase);
  if (exact >= 0) return { start: exact, end: exact + phrase.length };
  const folded = text.toLowerCase().indexOf(phrase.toLowerCase());
  if (folded >= 0 && text.slice(folded, folded + phrase.length).toLowerCase() === phrase.toLowerCase())
    return { start: folded, end: folded + phrase.length };
  const words = phrase.trim().split(/\s+/).map(escapeRegExp);
  const match = new RegExp(words.join('\\s+'), 'iu').exec(text);
  return match ? { start: match.index, end: match.index + match[0].length } : null;
}

// ---- preparing a reply for the renderer ----------------------------------------------------------

const INFERRED = /\[\[locate-inferred:([\s\S]*?)\]\]/g;
const ANY_MARKER = /\[\[locate(?:-inferred)?:[\s\S]*?\]\]/g;
const QUOTED_LINE = /^\s*>/;
const NUMBERED_BOLD = /^\d+\.\s+\*\*.+\*\*/;

function quotedText(lines: string[]): string {
  return lines
    .map((line) => line.replace(/^\s*>\s?/, '').trim())
    .filter((line) => line !== '')
    .join(' ')
    .replace(ANY_MARKER, '')
    .replace(/[*_`]+/g, '')
    .replace(/\s+/g, ' ')
    .trim()
    .replace(/^["“”]+|["“”]+$/g, '')
    .trim();
}

function markQuotedRuns(lines: string[], documentText: string): string[] {
  const out = [...lines];
  let i = 0;
  while (i < out.length) {
    if (!QUOTED_LINE.test(out[i])) {
      i++;
      continue;
    }
    let end = i;
    while (end + 1 < out.length && QUOTED_LINE.test(out[end + 1])) end++;
    const run = out.slice(i, end + 1);
    if (!run.some((l) => l.includes('[[locate:'))) {
      const text = quotedText(run);
      if (text.length >= 4 && text.length <= 260 && !text.includes(']]') && findPhrase(documentText, text)) {
        let last = end;
        while (last > i && out[last].replace(/^\s*>/, '').trim() === '') last--;
        out[last] = `${out[last]} [[locate-inferred:${text}]]`;
      }
    }
    i = end + 1;
  }
  return out;
}

function indentNumberedItems(lines: string[]): string[] {
  if (lines.filter((l) => NUMBERED_BOLD.test(l)).length < 2) return lines;
  const first = lines.findIndex((l) => NUMBERED_BOLD.test(l));
  return lines.map((line, i) => {
    if (i <= first || line.trim() === '' || NUMBERED_BOLD.test(line) || /^ {2,}/.test(line)) return line;
    return `   ${line}`;
  });
}

/** A reply's Markdown as the chat renders it against the open document's text. */
export function prepareReply(content: string, documentText: string): string {
  const kept = content.replace(INFERRED, (whole, phrase: string) => (findPhrase(documentText, phrase) ? whole : ''));
  return indentNumberedItems(markQuotedRuns(kept.split('\n'), documentText)).join('\n');
}

// ---- evidence --------------------------------------------------------------------------------

const isEmptyValue = (v: unknown) =>
  v === null ||
  v === undefined ||
  v === '' ||
  (Array.isArray(v) && v.length === 0) ||
  (typeof v === 'object' && !Array.isArray(v) && Object.keys(v as object).length === 0);

/** A tool call as the evidence list writes it: name({ key: value, ... }). */
export function toolCallText(call: AdvisorEvidenceToolCall): string {
  const args =
    call.arguments && typeof call.arguments === 'object' && !Array.isArray(call.arguments) ? (call.arguments as Record<string, unknown>) : {};
  const shown = Object.entries(args).filter(([, v]) => !isEmptyValue(v));
  const inner = shown.length ? `{ ${shown.map(([k, v]) => `${k}: ${JSON.stringify(v)}`).join(', ')} }` : '{}';
  return `${call.toolName}(${inner})`;
}

const clean = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

function isManuscriptCall(call: AdvisorEvidenceToolCall): boolean {
  return call.toolName === 'get_manuscript_context' || call.resultKind === 'manuscript';
}

function refLabel(ref: string, current: { title: string; path: string } | null): string {
  const r = ref.trim();
  if (!r) return '';
  if (r === 'current') return current?.title || current?.path || 'Current';
  if (r === 'selection') return 'Selection';
  const chapter = /chapter[-_ ]?(\d+)/i.exec(r);
  if (chapter) return `Chapter ${Number(chapter[1])}`;
  return fileNameLabel(r);
}

/** The manuscript parts one call read, as labels. */
function partsOf(call: AdvisorEvidenceToolCall, current: { title: string; path: string } | null): string[] {
  const args = (call.arguments && typeof call.arguments === 'object' ? call.arguments : {}) as Record<string, unknown>;
  const refs = Array.isArray(args.refs) ? args.refs : typeof args.ref === 'string' ? [args.ref] : null;
  if (refs) return refs.map((r) => (typeof r === 'string' ? refLabel(r, current) : ''));
  return [clean(call.title) || clean(call.name) || clean(call.path) || clean(call.entryType)];
}

/** The manuscript parts the reply's tools read, without repeats or blanks, in order. */
export function manuscriptPartsRead(calls: AdvisorEvidenceToolCall[], current: { title: string; path: string } | null): string[] {
  const seen = new Set<string>();
  for (const call of calls.filter(isManuscriptCall)) for (const part of partsOf(call, current)) if (part) seen.add(part);
  return [...seen];
}

const currentOf = (trace: EvidenceTrace | null | undefined) =>
  trace?.manuscriptContext ? { title: trace.manuscriptContext.documentTitle, path: trace.manuscriptContext.documentPath } : null;

export function toolCallDescription(call: AdvisorEvidenceToolCall, trace: EvidenceTrace | null | undefined): string {
  if (call.missing) return clean(call.summary) || `No dedicated ${clean(call.entryType) || 'Codex'} dossier found`;
  if (call.resultKind === 'proposal') return clean(call.summary) || 'Reviewable canon proposal';
  if (isManuscriptCall(call)) return `Returned: ${manuscriptPartsRead([call], currentOf(trace)).join(' + ')}`;
  const primary = clean(call.name) || clean(call.title) || clean(call.path) || clean(call.entryType);
  const path = clean(call.path);
  const joined = [primary, path && path !== primary ? path : ''].filter(Boolean).join(' · ');
  return joined || clean(call.summary) || clean(call.status);
}

export function hasEvidence(message: ChatMessage): boolean {
  const trace = message.evidenceTrace;
  return Boolean(trace && ((trace.toolCalls?.length ?? 0) > 0 || trace.manuscriptContext));
}

/** The line under a reply: its tool calls and what they read, or the context it had. */
export function evidenceSummary(trace: EvidenceTrace): string {
  const calls = trace.toolCalls ?? [];
  const count = `${calls.length} tool call${calls.length === 1 ? '' : 's'}`;
  const parts = manuscriptPartsRead(calls, currentOf(trace));
  const what = parts.length ? parts.join(' + ') : (trace.manuscriptContext?.label ?? '');
  return [count, what].filter(Boolean).join(' · ');
}

/** The expanded evidence's manuscript line: what was in view and how many words. */
export function manuscriptContextLines(context: NonNullable<EvidenceTrace['manuscriptContext']>): { label: string; words: string } {
  const title = context.documentTitle || context.documentPath || 'current manuscript';
  return {
    label: context.source === 'selection' ? `Focused selection in ${title}` : title,
    words: `${context.wordCount} words${context.truncated ? ' · truncated' : ''}`,
  };
}

// ---- saving replies as notes -----------------------------------------------------------------

/** A document the chat's replies can be saved against as chapter notes. */
export function isCaptureChapter(path: string, markdown: string): boolean {
  if (!/^(manuscript|books|scenes)\//.test(path)) return false;
  const name = path.slice(path.lastIndexOf('/') + 1).toLowerCase();
  if (isBeatSheetPath(path) || name === 'notes.md' || name.endsWith('.notes.md')) return false;
  const flat = readFrontmatter(markdown).flat;
  if ((flat['unit_type'] ?? flat['unitType'] ?? '').trim() === 'chapter') return true;
  const lower = path.toLowerCase();
  return /^chapter-.*\.md$/.test(name) || /(^|\/)chapter-[^/]*\/(prose|index)\.md$/.test(lower) || /(^|\/)chapters\/[^/]+\.md$/.test(lower);
}

export interface CaptureInput {
  document: { relativePath: string; markdown: string; kind: string } | null;
  chapterTitle: string;
  bookOpen: boolean;
  bookTitle: string;
  /** A codex entry or dossier form is open without a document (one being made). */
  formOpen?: boolean;
  personaId: string;
  personaName: string;
}

/** Where a reply of this moment would be saved; null when it could not be. */
export function captureContextFor(input: CaptureInput): CaptureContext | null {
  const persona = { personaId: input.personaId, personaName: input.personaName };
  const doc = input.document;
  if (doc && isCaptureChapter(doc.relativePath, doc.markdown))
    return { scope: 'chapter', chapterPath: doc.relativePath, chapterTitle: input.chapterTitle, ...persona };
  if (!doc && !input.formOpen && input.bookOpen) return { scope: 'book', bookTitle: input.bookTitle || 'Book', ...persona };
  return null;
}

/** The context a reply is saved in: its own, else (older replies) the panel's present one. */
export function saveContextOf(message: ChatMessage, current: CaptureContext | null): CaptureContext | null {
  if (message.role !== 'assistant' || message.status === 'failed') return null;
  const context = message.captureContext ?? current;
  if (!context) return null;
  if (context.scope === 'chapter' && !context.chapterPath) return null;
  return context;
}

export function saveButtonLabels(context: CaptureContext): { label: string; title: string; busy: string; done: string } {
  return context.scope === 'chapter'
    ? { label: 'Save this response as a chapter note', title: 'Save as chapter note', busy: 'Creating chapter note...', done: 'Saved chapter note' }
    : {
        label: 'Save this response as a manuscript note',
        title: 'Save as manuscript note',
        busy: 'Creating manuscript note...',
        done: 'Saved manuscript note',
      };
}

// ---- character chat -------------------------------------------------------------------------

const UNIT_KINDS = new Set(['chapter', 'scene', 'section', 'manuscript_unit']);

/** The chapters and scenes a character chat can stop at, in tree order. */
export function manuscriptUnits<T extends { kind: string; relativePath: string; isDocument: boolean }>(entries: readonly T[]): T[] {
  return entries.filter((e) => e.isDocument && (UNIT_KINDS.has(e.kind) || /(^|[^a-z])(chapter|scene|section|prose)([^a-z]|$)/i.test(e.relativePath)));
}
