// A search hit's snippet as the author reads the text: the book's Markdown as plain text (no
// emphasis marks, link and image syntax, embeds, locate markers, line-start marks or backslash
// escapes), the match still marked where it was.

export interface SnippetSource {
  snippet?: string;
  snippetMatchStart?: number;
  snippetMatchEnd?: number;
}

const ESCAPABLE = new Set('!"#$%&\'()*+,-./:;<=>?@[\\]^_`{|}~');
const LINE_MARK = /^[ \t]*(?:#{1,6}[ \t]+|>[ \t]?|[-*+][ \t]+|\d{1,9}[.)][ \t]+)/;
const WORD = /[\p{L}\p{N}]/u;
const SPACE = /\s/u;

/** Stretches of the snippet that are markup; `always` ones go even inside the match. */
interface Markup {
  ranges: Array<[number, number]>;
  always?: boolean;
}

function markupOf(text: string): Markup[] {
  const found: Markup[] = [];
  let lineStart = !text.startsWith('... ');
  // where a link's target begins: the scan goes on after it
  const jumps = new Map<number, number>();
  let i = 0;
  while (i < text.length) {
    const jump = jumps.get(i);
    if (jump !== undefined) {
      i = jump;
      continue;
    }
    if (lineStart) {
      lineStart = false;
      const mark = LINE_MARK.exec(text.slice(i));
      if (mark && mark[0].trim() !== '') {
        found.push({ ranges: [[i, i + mark[0].length]] });
        i += mark[0].length;
        continue;
      }
    }
    const c = text[i];
    if (c === '\n') {
      lineStart = true;
      i++;
      continue;
    }
    if (c === '\\' && i + 1 < text.length && ESCAPABLE.has(text[i + 1])) {
      found.push({ ranges: [[i, i + 1]], always: true });
      i += 2;
      continue;
    }
    if (c === '`') {
      let run = i;
      while (run < text.length && text[run] === '`') run++;
      const fence = text.slice(i, run);
      // a code span ends at the next run of exactly as many backquotes; its text stays as written
      let close = text.indexOf(fence, run);
      while (close >= 0 && (text[close + fence.length] === '`' || text[close - 1] === '`')) {
        let next = close;
        while (next < text.length && text[next] === '`') next++;
        close = text.indexOf(fence, next);
      }
      if (close < 0) {
        i = run;
        continue;
      }
      found.push({
        ranges: [
          [i, run],
          [close, close + fence.length],
        ],
      });
      i = close + fence.length;
      continue;
    }
    if (text.startsWith('[[', i) || text.startsWith('![[', i)) {
      const open = text[i] === '!' ? i + 3 : i + 2;
      const close = text.indexOf(']]', open);
      if (close >= 0) {
        const inner = text.slice(open, close);
        // embeds and locate markers are not text; a wiki link shows its name
        if (text[i] === '!' || inner.startsWith('locate:') || inner.startsWith('locate-inferred:')) found.push({ ranges: [[i, close + 2]] });
        else
          found.push({
            ranges: [
              [i, open],
              [close, close + 2],
            ],
          });
        i = close + 2;
        continue;
      }
    }
    if (c === '[' || (c === '!' && text[i + 1] === '[')) {
      // a link or an image: its text (or alternative text) stays
      const open = c === '!' ? i + 2 : i + 1;
      const close = text.indexOf(']', open);
      if (close >= 0 && text[close + 1] === '(') {
        const end = text.indexOf(')', close + 2);
        if (end >= 0) {
          found.push({
            ranges: [
              [i, open],
              [close, end + 1],
            ],
          });
          jumps.set(close, end + 1);
          i = open;
          continue;
        }
      }
    }
    if (c === '*' || c === '_') {
      let run = i;
      while (run < text.length && text[run] === c) run++;
      const before = i > 0 ? text[i - 1] : ' ';
      const after = run < text.length ? text[run] : ' ';
      const spaced = SPACE.test(before) && SPACE.test(after);
      const intraword = c === '_' && WORD.test(before) && WORD.test(after);
      if (!spaced && !intraword) found.push({ ranges: [[i, run]] });
      i = run;
      continue;
    }
    i++;
  }
  return found;
}

/**
 * The snippet as plain text, and for each position of the snippet the position it has in that
 * text. Markup that overlaps the match stays, so that the match is shown as it was found
 * (backslash escapes go everywhere).
 */
export function plainSnippet(text: string, matchStart = 0, matchEnd = 0): { text: string; at: (offset: number) => number } {
  const ranges = markupOf(text)
    .filter((m) => m.always || !m.ranges.some(([from, to]) => from < matchEnd && to > matchStart))
    .flatMap((m) => m.ranges)
    .sort((a, b) => a[0] - b[0]);
  // removed[i]: characters taken out before position i of the snippet
  const removed = new Int32Array(text.length + 1);
  let out = '';
  let dropped = 0;
  let next = 0;
  for (let i = 0; i < text.length; i++) {
    removed[i] = dropped;
    while (next < ranges.length && ranges[next][1] <= i) next++;
    if (next < ranges.length && ranges[next][0] <= i) dropped++;
    else out += text[i];
  }
  removed[text.length] = dropped;
  return { text: out, at: (offset) => offset - removed[Math.max(0, Math.min(offset, text.length))] };
}

/** The snippet cut around its match, as shown; the match bounds are kept inside the snippet. */
export function snippetParts(result: SnippetSource): [string, string, string] {
  const raw = result.snippet ?? '';
  const start = Math.max(0, Math.min(Number(result.snippetMatchStart) || 0, raw.length));
  const end = Math.max(start, Math.min(Number(result.snippetMatchEnd) || 0, raw.length));
  const { text, at } = plainSnippet(raw, start, end);
  const from = at(start);
  const to = Math.max(from, at(end));
  return [text.slice(0, from), text.slice(from, to), text.slice(to)];
}
