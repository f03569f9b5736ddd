// The shared rules that only the forms use: the codex type of a word, the frontmatter writer and
// the narrative roles. Offered through vocabulary.ts like every other shared rule.
import type { CodexType, FrontmatterValue } from './vocabulary-types';

const CODEX_WORDS: Record<string, CodexType> = {
  character: 'characters',
  person: 'characters',
  location: 'locations',
  place: 'locations',
  organization: 'organizations',
  item: 'items',
  object: 'items',
  concept: 'concepts',
  knowledge: 'concepts',
  event: 'events',
  timeline_event: 'events',
  style: 'style',
};

/** The codex type a word names ("Person" -> characters), or null. */
export function codexTypeOfWord(word: string): CodexType | null {
  return CODEX_WORDS[word.trim().toLowerCase()] ?? null;
}

function needsQuotes(text: string): boolean {
  return (
    /[:#\n\r]/.test(text) ||
    text !== text.trim() ||
    /^["'[]/.test(text) ||
    /["']$/.test(text) ||
    text === 'true' ||
    text === 'false' ||
    text.startsWith('- ') ||
    text.startsWith('---')
  );
}

/** A text as it stands in a frontmatter line: never a raw line break. */
export function frontmatterText(text: string): string {
  if (text.trim() === '') return '';
  if (!needsQuotes(text)) return text;
  const escaped = text.replace(/\\/g, '\\\\').replace(/"/g, '\\"').replace(/\n/g, '\\n').replace(/\r/g, '\\r');
  return `"${escaped}"`;
}

export function writeFrontmatter(entries: Array<[string, FrontmatterValue]> | Record<string, FrontmatterValue>): string {
  const list = Array.isArray(entries) ? entries : Object.entries(entries);
  const lines = ['---'];
  for (const [key, value] of list) {
    if (Array.isArray(value)) {
      if (value.length === 0) lines.push(`${key}: []`);
      else {
        lines.push(`${key}:`);
        for (const item of value) lines.push(`  - ${frontmatterText(item)}`);
      }
    } else if (typeof value === 'boolean') {
      lines.push(`${key}: ${value ? 'true' : 'false'}`);
    } else {
      lines.push(`${key}: ${frontmatterText(value)}`);
    }
  }
  lines.push('---');
  return lines.join('\n');
}

export const NARRATIVE_ROLES = [
  'protagonist',
  'co-protagonist',
  'deuteragonist',
  'antagonist',
  'secondary antagonist',
  'foil',
  'mentor',
  'ally',
  'confidant',
  'love interest',
  'rival',
  'catalyst',
  'threshold guardian',
  'comic relief',
  'supporting character',
  'minor character',
  'background character',
  'viewpoint character',
  'narrator',
] as const;
