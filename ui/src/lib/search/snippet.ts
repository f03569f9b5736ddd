// A search hit's snippet as the author reads the text: the book's Markdown with its backslash
// escapes taken out (the editor writes "\*" for an asterisk typed as text), the match still
// marked where it was.

export interface SnippetSource {
  snippet?: string;
  snippetMatchStart?: number;
  snippetMatchEnd?: number;
}

const ESCAPABLE = new Set('!"#$%&\'()*+,-./:;<=>?@[\\]^_`{|}~');

/**
 * The snippet's text without backslash escapes (code spans keep theirs, as CommonMark reads
 * them), and for each position of the snippet the position it has in that text.
 */
export function unescapeSnippet(text: string): { text: string; at: (offset: number) => number } {
  let out = '';
  // removed[i]: backslashes taken out before position i of the snippet
  const removed = new Int32Array(text.length + 1);
  let dropped = 0;
  let i = 0;
  const copy = (to: number) => {
    for (; i < to; i++) {
      removed[i] = dropped;
      out += text[i];
    }
  };
  while (i < text.length) {
    const c = text[i];
    if (c === '\\' && i + 1 < text.length && ESCAPABLE.has(text[i + 1])) {
      removed[i] = dropped;
      dropped++;
      removed[i + 1] = dropped;
      out += text[i + 1];
      i += 2;
      continue;
    }
    if (c === '`') {
      let run = i;
      while (run < text.length && text[run] === '`') run++;
      const fence = text.slice(i, run);
      // a code span ends at the next run of exactly as many backquotes
      let close = text.indexOf(fence, run);
      while (close >= 0 && (text[close + fence.length] === '`' || text[close - 1] === '`')) {
        let next = close;
        while (next < text.length && text[next] === '`') next++;
        close = text.indexOf(fence, next);
      }
      copy(close >= 0 ? close + fence.length : run);
      continue;
    }
    copy(i + 1);
  }
  removed[text.length] = dropped;
  return { text: out, at: (offset) => offset - removed[Math.max(0, Math.min(offset, text.length))] };
}

/** The snippet cut around its match, as shown; the match bounds are kept inside the snippet. */
export function snippetParts(result: SnippetSource): [string, string, string] {
  const raw = result.snippet ?? '';
  const start = Math.max(0, Math.min(Number(result.snippetMatchStart) || 0, raw.length));
  const end = Math.max(start, Math.min(Number(result.snippetMatchEnd) || 0, raw.length));
  const { text, at } = unescapeSnippet(raw);
  const from = at(start);
  const to = Math.max(from, at(end));
  return [text.slice(0, from), text.slice(from, to), text.slice(to)];
}
