// The frontmatter block of a file as its raw lines, one chunk per top-level key. The forms
// rewrite the keys they edit and put every other key back exactly as it was written, so YAML
// the shared reader does not model (nested maps, folded text, comments) is never lost.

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
