// Pure rules of the word assistant: the context of a selection, the local results of the
// built-in dictionary, reading the managed AI's answer, and the codex lookup's phrase, order
// and guessed entry type.
import { DICTIONARY, WEAK_WORDS } from './dictionary';

export type WordAction = 'define' | 'synonyms' | 'weak_word_check';

export const WORD_ACTIONS: ReadonlyArray<{ action: WordAction; label: string; feature: string }> = [
  { action: 'define', label: 'Define', feature: 'word_define' },
  { action: 'synonyms', label: 'Synonyms', feature: 'word_synonyms' },
  { action: 'weak_word_check', label: 'Weak-word check', feature: 'word_weak_check' },
];

export function actionLabel(action: WordAction): string {
  return WORD_ACTIONS.find((a) => a.action === action)?.label ?? action;
}

export interface WordAssistantContext {
  selectedText: string;
  selectionStart: number;
  selectionEnd: number;
  sentenceText: string;
  paragraphText: string;
  surroundingText: string;
  documentPath: string;
  documentTitle: string;
}

export interface WordEntry {
  label: string;
  replacementText?: string;
  value?: string;
  note?: string;
  partOfSpeech?: string;
  tags?: string[];
}

export interface WordResult {
  action: WordAction;
  selectedText: string;
  title: string;
  summary?: string;
  source: 'local' | 'ai';
  rawText?: string;
  entries: WordEntry[];
}

// ---- the context of a selection ------------------------------------------------------------

const BLANK_LINE = /\n[ \t\r\f\v]*\n/g;
const SURROUNDING = Math.max(250, 1200 / 2);

function collapse(text: string): string {
  return text.replace(/\s+/g, ' ').trim();
}

/** The paragraph around a body range: between the blank lines before and after it. */
export function paragraphBounds(body: string, start: number, end: number): [number, number] {
  let a = start;
  while (a > 0 && !/\n[ \t\r\f\v]*\n$/.test(body.slice(Math.max(0, a - 3), a + 1))) a--;
  while (a < start && /\s/.test(body[a])) a++;
  BLANK_LINE.lastIndex = end;
  const next = BLANK_LINE.exec(body);
  return [a, next ? next.index : body.length];
}

/** The sentence around a body range, inside its paragraph. */
export function sentenceBounds(body: string, start: number, end: number, paragraph: [number, number]): [number, number] {
  let a = start;
  while (a > paragraph[0] && !/[.!?]\s/.test(body.slice(Math.max(0, a - 2), a + 1))) a--;
  while (a < start && /\s/.test(body[a])) a++;
  let b = end;
  while (b < paragraph[1] && !/[.!?]/.test(body[b - 1] ?? '')) b++;
  return [a, b];
}

/** What the word assistant knows of a selection: its text, sentence, paragraph and surroundings. */
export function wordContext(
  body: string,
  range: { start: number; end: number; text: string },
  document: { path: string; title?: string | null },
): WordAssistantContext {
  const clamp = (n: number) => Math.max(0, Math.min(Math.round(n), body.length));
  const start = Math.min(clamp(range.start), clamp(range.end));
  const end = Math.max(clamp(range.start), clamp(range.end));
  const paragraph = paragraphBounds(body, start, end);
  const sentence = sentenceBounds(body, start, end, paragraph);
  return {
    selectedText: range.text,
    selectionStart: start,
    selectionEnd: end,
    sentenceText: collapse(body.slice(sentence[0], sentence[1])),
    paragraphText: collapse(body.slice(paragraph[0], paragraph[1])),
    surroundingText: collapse(body.slice(Math.max(0, start - SURROUNDING), Math.min(body.length, end + SURROUNDING))),
    documentPath: document.path,
    documentTitle: document.title?.trim() || document.path,
  };
}

// ---- local results -------------------------------------------------------------------------

/** The dictionary key of a selection: trimmed, lower case, without marks at either end. */
export function dictionaryKey(selection: string): string {
  return selection
    .trim()
    .toLowerCase()
    .replace(/^[^\p{L}\p{N}]+|[^\p{L}\p{N}]+$/gu, '');
}

const quoted = (text: string) => `"${text}"`;

export function localResult(action: WordAction, selectedText: string): WordResult {
  const selection = selectedText.trim();
  const key = dictionaryKey(selectedText);
  const entry = Object.hasOwn(DICTIONARY, key) ? DICTIONARY[key] : undefined;
  const base = { action, selectedText, source: 'local' as const };
  if (action === 'define') {
    const title = `Define ${quoted(selection)}`;
    if (entry)
      return {
        ...base,
        title,
        entries: [
          {
            label: selection,
            value: entry.definition,
            note: entry.example ? `Example: ${entry.example}` : undefined,
            partOfSpeech: entry.partOfSpeech,
          },
        ],
      };
    return {
      ...base,
      title,
      summary: 'No local dictionary entry yet.',
      entries: [
        {
          label: selection || 'Selection',
          note: 'No local definition is available yet. AI and richer dictionary data can use this same result shape later.',
          tags: ['missing'],
        },
      ],
    };
  }
  const synonyms = (entry?.synonyms ?? []).map((s) => ({ label: s.label, replacementText: s.label, note: s.note, tags: [...s.tags] }));
  if (action === 'synonyms') {
    const title = `Synonyms for ${quoted(selection)}`;
    if (entry) return { ...base, title, summary: "Choose the word that matches the character's intent and the sentence's mood.", entries: synonyms };
    return {
      ...base,
      title,
      summary: 'No local thesaurus entry yet.',
      entries: [{ label: selection || 'Selection', note: 'No local synonym set is available yet for this selection.', tags: ['missing'] }],
    };
  }
  const note = (Object.hasOwn(WEAK_WORDS, key) ? WEAK_WORDS[key] : '') || entry?.weakNote || '';
  const title = `Weak-word check: ${quoted(selection)}`;
  if (note)
    return {
      ...base,
      title,
      summary: 'This selection may be vague or overused.',
      entries: [{ label: selection, note, tags: ['weak', 'review'] }, ...synonyms.slice(0, 4)],
    };
  return {
    ...base,
    title,
    summary: 'No common weak-word issue found in the local list.',
    entries: [{ label: selection || 'Selection', note: 'Nothing obvious was flagged. Context may still call for a sharper word.', tags: ['clear'] }],
  };
}

// ---- the managed AI's answer -------------------------------------------------------------------

function text(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

/** Reads the AI's answer; anything that is not the expected JSON shows as one plain entry. */
export function parseAiResult(action: WordAction, selectedText: string, raw: string): WordResult {
  const selection = selectedText.trim();
  const fallbackTitle = `${actionLabel(action)}: ${quoted(selection)}`;
  const trimmed = (raw ?? '').trim();
  const unfenced = trimmed
    .replace(/^```(?:json)?[^\S\n]*\n?/i, '')
    .replace(/\n?```\s*$/, '')
    .trim();
  let parsed: unknown;
  try {
    parsed = JSON.parse(unfenced);
  } catch {
    parsed = undefined;
  }
  const base = { action, selectedText, source: 'ai' as const, rawText: raw };
  if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) {
    return {
      ...base,
      title: fallbackTitle,
      summary: 'The AI returned text instead of structured suggestions.',
      entries: [{ label: 'AI response', value: trimmed || 'No suggestions returned.' }],
    };
  }
  const answer = parsed as Record<string, unknown>;
  const entries: WordEntry[] = [];
  for (const item of Array.isArray(answer.entries) ? answer.entries : []) {
    if (!item || typeof item !== 'object' || Array.isArray(item)) continue;
    const e = item as Record<string, unknown>;
    let replacementText = action === 'define' ? '' : text(e.replacementText);
    if (action === 'weak_word_check' && replacementText.toLowerCase() === selection.toLowerCase()) replacementText = '';
    const value = text(e.value);
    const label = text(e.label) || replacementText || value || selection;
    if (!label) continue;
    const tags = (Array.isArray(e.tags) ? e.tags : []).filter((t): t is string => typeof t === 'string').slice(0, 3);
    const entry: WordEntry = { label };
    if (replacementText) entry.replacementText = replacementText;
    if (value) entry.value = value;
    if (text(e.note)) entry.note = text(e.note);
    if (text(e.partOfSpeech)) entry.partOfSpeech = text(e.partOfSpeech);
    if (tags.length) entry.tags = tags;
    entries.push(entry);
  }
  const kept = action === 'define' ? entries.slice(0, 1) : entries;
  const title = text(answer.title) || fallbackTitle;
  const summary = text(answer.summary) || (action === 'define' ? 'Contextual meaning from AI.' : 'Context-aware alternatives from AI.');
  if (kept.length === 0) {
    kept.push(
      action === 'define'
        ? { label: selection, note: 'The AI response did not include a usable contextual definition.' }
        : { label: 'No suggestions', note: 'The AI response did not include usable entries.' },
    );
  }
  return { ...base, title, summary, entries: kept };
}

/** The text Copy puts on the clipboard: the replacement, else the value, else the label. */
export function copyText(entry: WordEntry): string {
  return entry.replacementText || entry.value || entry.label;
}

/**
 * The replacement with what stood around the word in the selection put back around it: the
 * white space, and the punctuation, quotes and brackets that the lookup left out of the word
 * ("looked," replaced by "studied" is "studied,"). Marks the replacement already carries are
 * not doubled; a selection without a letter or digit keeps only its white space.
 */
export function withSelectionEdges(selection: string, replacement: string): string {
  const word = /[\p{L}\p{N}]/u.test(selection);
  const lead = word ? /^[^\p{L}\p{N}]*/u.exec(selection)![0] : selection.slice(0, selection.length - selection.trimStart().length);
  const tail = word ? /[^\p{L}\p{N}]*$/u.exec(selection)![0] : selection.slice(selection.trimEnd().length);
  const core = replacement.trim();
  const before = lead.trim() && core.startsWith(lead.trim()) ? lead.slice(0, lead.length - lead.trimStart().length) : lead;
  const after = tail.trim() && core.endsWith(tail.trim()) ? tail.slice(tail.trimEnd().length) : tail;
  return `${before}${replacement}${after}`;
}

// ---- codex lookup ---------------------------------------------------------------------------

export interface CodexEntrySummary {
  path: string;
  entryType: string;
  name: string;
  aliases?: string[];
  shortDescription?: string;
}

/** A phrase without the quotes, brackets and closing punctuation around it. */
export function cleanPhrase(text: string): string {
  return text
    .trim()
    .replace(/^[\s"'\u201c\u201d\u2018\u2019`([{<]+/, '')
    .replace(/[\s"'\u201c\u201d\u2018\u2019`.,;:!?)\]}>]+$/, '');
}

export function comparisonForm(text: string): string {
  return cleanPhrase(text).toLowerCase();
}

export function isExactMatch(entry: CodexEntrySummary, query: string): boolean {
  const q = comparisonForm(query);
  return !!q && [entry.name, ...(entry.aliases ?? [])].some((name) => comparisonForm(name ?? '') === q);
}

const TYPE_LABELS: Record<string, string> = {
  character: 'Character',
  location: 'Location',
  item: 'Item',
  organization: 'Organization',
  event: 'Event',
  style: 'Style',
};

export function codexTypeLabel(entryType: string): string {
  return TYPE_LABELS[entryType] ?? 'Concept';
}

/** Exact matches first, then by name; at most five. */
export function codexResults(entries: readonly CodexEntrySummary[], query: string): Array<CodexEntrySummary & { exact: boolean }> {
  return entries
    .map((e) => ({ ...e, exact: isExactMatch(e, query) }))
    .sort((a, b) => Number(b.exact) - Number(a.exact) || a.name.localeCompare(b.name))
    .slice(0, 5);
}

export type CodexCreateType = 'character' | 'location' | 'item' | 'concept';

const PERSON_WORDS =
  /\b(meets?|met|tells?|told|says?|said|asks?|asked|greets?|friend|mother|father|parent|teacher|member|shopkeeper|captain|mayor|protagonist|antagonist)\b/i;
const PLACE_WORDS = /\b(at|in|from|near|inside|outside|toward|through|city|town|village|room|hall|station|shop|academy|garden|river|district)\b/i;
const THING_WORDS = /\b(uses?|holds?|carries|finds?|found|wears?|device|tool|weapon|key|book|letter|signal|insignia|artifact)\b/i;

/** The kind of codex entry a selection most likely names, from its shape and its sentence. */
export function guessCodexType(selection: string, sentence: string): CodexCreateType {
  const name = /^\p{Lu}[\p{L}'’-]*(?: \p{Lu}[\p{L}'’-]*){0,3}$/u.test(cleanPhrase(selection));
  const person = PERSON_WORDS.test(sentence);
  const place = PLACE_WORDS.test(sentence);
  const thing = THING_WORDS.test(sentence);
  if (name && person) return 'character';
  if (name && place) return 'location';
  if (thing && !person) return 'item';
  if (name) return 'character';
  return 'concept';
}

/** The create buttons: the guessed type first. */
export function createOrder(guess: CodexCreateType): CodexCreateType[] {
  return [guess, ...(['character', 'location', 'item', 'concept'] as const).filter((t) => t !== guess)];
}
