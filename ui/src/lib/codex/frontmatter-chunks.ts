// The frontmatter block of a file as its raw lines, one chunk per top-level key. The forms
// rewrite the keys they edit and put every other key back exactly as it was written, so YAML
// the shared reader does not model (nested maps, folded text, comments) is never lost.
import { writeFrontmatter, type FrontmatterValue } from '$lib/vocabulary';

export interface FrontmatterChunk {
  key: string;
  /** The key's line and every line that belongs to it (indented, list items, blank lines between). */
  lines: string[];
}

const KEY_LINE = /^([A-Za-z0-9_-]+):(.*)$/;

/** The chunks of the leading frontmatter block, in file order; empty without a block. */
export function frontmatterChunks(text: string): FrontmatterChunk[] {
  if (!text.startsWith('---\n')) return [];
  const end = text.indexOf('\n---', 4);
  if (end < 0) return [];
  const chunks: FrontmatterChunk[] = [];
  // lines before the first key (comments) ride with the first key
  let leading: string[] = [];
  for (const raw of text.slice(4, end).split('\n')) {
    const line = raw.replace(/\r$/, '');
    const m = KEY_LINE.exec(line);
    if (m) {
      chunks.push({ key: m[1], lines: [...leading, line] });
      leading = [];
    } else if (chunks.length > 0) {
      chunks[chunks.length - 1].lines.push(line);
    } else if (line.trim() !== '') {
      leading.push(line);
    }
  }
  for (const chunk of chunks) while (chunk.lines.length > 1 && chunk.lines[chunk.lines.length - 1].trim() === '') chunk.lines.pop();
  return chunks;
}

/** The raw lines of each key of the leading frontmatter block (a repeated key's lines together). */
export function frontmatterLinesByKey(text: string): Record<string, string[]> {
  const out: Record<string, string[]> = {};
  for (const chunk of frontmatterChunks(text)) out[chunk.key] = [...(out[chunk.key] ?? []), ...chunk.lines];
  return out;
}

/**
 * A frontmatter block of the entries in their order: a key is put back as the raw lines `kept`
 * gives for it, else written by the shared writer.
 */
export function frontmatterKeeping(
  entries: Array<[string, FrontmatterValue]>,
  kept: (key: string, value: FrontmatterValue) => string[] | undefined,
): string {
  const lines = ['---'];
  for (const [key, value] of entries)
    lines.push(
      ...(kept(key, value) ??
        writeFrontmatter([[key, value]])
          .split('\n')
          .slice(1, -1)),
    );
  lines.push('---');
  return lines.join('\n');
}
