// The codes of prose annotations ("awk", "cut", "pov", ...): the built-in list, the rules that
// bring a typed or stored code, colour and list into shape, and the lookup of a mark's code.
import type { ProseAnnotationType } from '$lib/contract.generated';

export type { ProseAnnotationType };

/** The colour of a code whose own colour is not a plain "#RRGGBB". */
export const FALLBACK_ANNOTATION_HEX = '#B88A3A';

export const DEFAULT_PROSE_ANNOTATION_TYPES: readonly ProseAnnotationType[] = [
  ['awk', 'Awkward phrasing', 'Amber', '#B88A3A'],
  ['cut', 'Remove this', 'Muted red', '#B85C5C'],
  ['tighten', 'Say it with fewer words', 'Orange', '#C47A3A'],
  ['rep', 'Repetition', 'Rust', '#A65F3F'],
  ['unclear', 'Meaning is muddy', 'Parchment yellow', '#B59B45'],
  ['logic', 'Cause and effect problem', 'Purple', '#8065A8'],
  ['timeline', 'Sequence or time issue', 'Indigo', '#686FA8'],
  ['pov', 'Point-of-view slip', 'Blue', '#5E7FA8'],
  ['voice', 'Character or narrator voice issue', 'Teal', '#4E8A84'],
  ['tone', 'Emotional register feels off', 'Mauve', '#A06F8F'],
  ['show', 'Too much telling', 'Green', '#6C8F5F'],
  ['beat', 'Needs a reaction beat', 'Blue-green', '#5E9188'],
  ['slow', 'Pacing drags', 'Gray-blue', '#6F8191'],
  ['rush', 'Moment needs more space', 'Warm gold', '#B59B45'],
  ['echo', 'Similar word or phrase repeated too close together', 'Brown', '#8A6A4E'],
  ['sensory', 'Add sensory detail', 'Moss green', '#73885A'],
  ['stakes', 'What matters is unclear', 'Deep red', '#9F4D4D'],
  ['conflict', 'Scene lacks tension', 'Crimson', '#A84E5C'],
  ['subtext', 'Dialogue is too direct', 'Violet', '#8C67A2'],
  ['expo', 'Exposition dump', 'Slate', '#6F7885'],
  ['continuity', 'Conflicts with earlier detail', 'Navy', '#4E5D78'],
  ['fact', 'Verify factual detail', 'Cyan', '#4F8EA3'],
  ['canon', 'Check against story/world canon', 'Dark purple', '#6F5798'],
  ['nice', 'Keep this, it works', 'Soft green', '#7FA66A'],
].map(([code, meaning, colorName, hex]) => ({ code, meaning, colorName, hex }));

export function defaultAnnotationTypes(): ProseAnnotationType[] {
  return DEFAULT_PROSE_ANNOTATION_TYPES.map((t) => ({ ...t }));
}

/** Trimmed, one leading "@" dropped, lower case, only a-z, 0-9, "_" and "-" kept. */
export function normalizeAnnotationCode(value: unknown): string {
  const text = typeof value === 'string' ? value.trim() : '';
  return text
    .replace(/^@/, '')
    .toLowerCase()
    .replace(/[^a-z0-9_-]/g, '');
}

/** A letter, then 1 to 23 letters, digits, "_" or "-". */
export function isValidAnnotationCode(code: string): boolean {
  return /^[a-z][a-z0-9_-]{1,23}$/.test(code);
}

/** "#" and six hexadecimal digits in upper case; anything else is the fallback colour. */
export function normalizeAnnotationHex(value: unknown): string {
  const text = typeof value === 'string' ? value : '';
  return /^#[0-9a-fA-F]{6}$/.test(text) ? text.toUpperCase() : FALLBACK_ANNOTATION_HEX;
}

function field(value: unknown): string {
  return typeof value === 'string' ? value.trim() : '';
}

/**
 * Each entry normalised; entries with an invalid code, a code already seen (the first wins)
 * or no meaning dropped; nothing left gives the built-in list.
 */
export function normalizeAnnotationTypes(list: unknown): ProseAnnotationType[] {
  const out: ProseAnnotationType[] = [];
  const seen = new Set<string>();
  for (const entry of Array.isArray(list) ? list : []) {
    if (!entry || typeof entry !== 'object') continue;
    const e = entry as Record<string, unknown>;
    const code = normalizeAnnotationCode(e.code);
    const meaning = field(e.meaning);
    if (!isValidAnnotationCode(code) || seen.has(code) || !meaning) continue;
    seen.add(code);
    out.push({ code, meaning, colorName: field(e.colorName), hex: normalizeAnnotationHex(e.hex) });
  }
  return out.length ? out : defaultAnnotationTypes();
}

/** A mark's code in the user's list, else in the built-in list, else a plain custom entry. */
export function annotationTypeFor(mark: string, types: readonly ProseAnnotationType[]): ProseAnnotationType {
  const code = normalizeAnnotationCode(mark);
  const found = types.find((t) => t.code === code) ?? DEFAULT_PROSE_ANNOTATION_TYPES.find((t) => t.code === code);
  // the colour is drawn into a style property: only a plain "#RRGGBB" ever gets there
  if (found) return { ...found, hex: normalizeAnnotationHex(found.hex) };
  return { code, meaning: code, colorName: 'Custom', hex: FALLBACK_ANNOTATION_HEX };
}
