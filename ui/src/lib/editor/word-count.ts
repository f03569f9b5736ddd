// Word counts, by the one rule the manuscript tree's counts follow too: the words of the text a
// CommonMark reader shows (headings, list items, table cells, link texts, footnotes, inline
// code and code blocks; not images, raw HTML or link targets), where a word is a run of letters
// and digits that a single apostrophe may join. A manuscript unit's heading that only repeats
// its title or chapter label is no part of its words.
import MarkdownIt from 'markdown-it';
import footnotes from 'markdown-it-footnote';
import type { MarkdownDocument, ProjectTreeEntry } from '$lib/contract.generated';
import { readFrontmatter } from '$lib/vocabulary';
import { keepDeepBlocks } from './markdown/deep-blocks';
import { splitFrontmatter } from './document-rules';

type Token = ReturnType<ReturnType<typeof MarkdownIt>['parse']>[number];

// raw HTML is read as HTML (and so not counted); tables, strikethrough and footnotes as well
const reader = new MarkdownIt('commonmark', { html: true, linkify: false, typographer: false }).enable(['table', 'strikethrough']).use(footnotes);
// Blocks nested deeper than this are counted in the words of their lines: a hundred levels of
// lists, far more than any book holds, and far fewer than would exhaust the reader's stack.
keepDeepBlocks(reader, 200);

const WORD = /[\p{Alphabetic}\p{Nd}\p{Nl}\p{No}]+(?:['’][\p{Alphabetic}\p{Nd}\p{Nl}\p{No}]+)*/gu;

/** Words of a plain text. */
export function textWordCount(text: string): number {
  return text.match(WORD)?.length ?? 0;
}

function tokenWords(tokens: readonly Token[] | null): number {
  let n = 0;
  for (const t of tokens ?? []) {
    if (t.type === 'text' || t.type === 'code_inline' || t.type === 'code_block' || t.type === 'fence' || t.type === 'raw_block')
      n += textWordCount(t.content);
    // an image's description is not part of the prose
    else if (t.children && t.type !== 'image') n += tokenWords(t.children);
  }
  return n;
}

/** Words of a Markdown text (a body without frontmatter). */
export function markdownWordCount(markdown: string): number {
  return markdown === '' ? 0 : tokenWords(reader.parse(markdown, {}));
}

// ---- the heading a manuscript unit's words leave out ------------------------------------------

export interface AtxHeading {
  text: string;
  /** where its line starts, and where the line after it starts (offsets into the body) */
  lineStart: number;
  lineEnd: number;
}

const trimmed = (s: string) => s.replace(/^\s+|\s+$/gu, '');

/** The body's first non-blank line when it is a heading of level one or two. */
export function leadingAtxHeading(body: string): AtxHeading | null {
  let start = 0;
  while (start < body.length) {
    const nl = body.indexOf('\n', start);
    const end = nl < 0 ? body.length : nl + 1;
    const line = body.slice(start, nl < 0 ? body.length : nl).replace(/[\r\n]+$/, '');
    if (trimmed(line) === '') {
      start = end;
      continue;
    }
    const m = /^#{1,2}(?!#) (.*)$/su.exec(line.replace(/^\s+/u, ''));
    if (!m) return null;
    return { text: trimmed(trimmed(m[1]).replace(/#+$/, '')), lineStart: start, lineEnd: end };
  }
  return null;
}

/** The text after a leading "Chapter <digits>" label and its separators; null without one. */
export function stripGenericChapterPrefix(title: string): string | null {
  const t = title.replace(/^\s+/u, '');
  const m = /^chapter\s\s*(\d+)/iu.exec(t);
  if (!m) return null;
  return t
    .slice(m[0].length)
    .replace(/^\s*[-.:\u2013\u2014]*/u, '')
    .replace(/^\s+/u, '');
}

/** The author's own part of a chapter's title, without a generic label. */
export function authorChapterTitle(title: string): string {
  const t = trimmed(title);
  if (/^chapter-c[0-9a-f]{7}$/i.test(t) && t.startsWith('chapter-c')) return '';
  return stripGenericChapterPrefix(t) ?? t;
}

const sameText = (a: string, b: string) =>
  a.length === b.length && a.replace(/[A-Z]/g, (c) => c.toLowerCase()) === b.replace(/[A-Z]/g, (c) => c.toLowerCase());

/** The body without its first heading when that heading only repeats the title or chapter label. */
export function bodyWithoutGeneratedHeading(body: string, title: string, unitType: string, chapterNumber: number): string {
  const h = leadingAtxHeading(body);
  if (!h) return body;
  const chapter = unitType === 'chapter';
  const generated =
    sameText(h.text, trimmed(title)) ||
    (chapter && sameText(h.text, `Chapter ${chapterNumber}`)) ||
    (chapter && stripGenericChapterPrefix(h.text) === '') ||
    ((expected) => expected !== '' && sameText(h.text, expected))(chapter ? authorChapterTitle(title) : trimmed(title));
  if (!generated) return body;
  return body.slice(0, h.lineStart) + body.slice(h.lineEnd).replace(/^[\r\n]+/, '');
}

/** The title a manuscript unit's heading is compared with. */
function unitTitle(relativePath: string, markdown: string, body: string, chapter: boolean): string {
  const { flat } = readFrontmatter(markdown);
  const filled = (key: string) => (flat[key] ?? '').trim() !== '';
  if (chapter) return filled('title') ? flat['title'] : (leadingAtxHeading(body)?.text ?? '');
  const named = Object.keys(flat).find((key) => (key === 'name' || key === 'title') && filled(key));
  if (named) return flat[named];
  const line = body.split('\n').find((l) => l.startsWith('# '));
  if (line !== undefined) return trimmed(line.replace(/\r$/, '').slice(2));
  return (relativePath.split('/').pop() ?? '').replace(/(\.md)+$/i, '').replace(/(\.mdx)+$/i, '');
}

/**
 * The part of a document's body its words are counted in: for a unit of the manuscript (its row
 * in the manuscript tree gives its kind and order) the body without a heading that repeats its
 * title; for any other document the whole body.
 */
export function countedBody(
  doc: Pick<MarkdownDocument, 'relativePath' | 'markdown'>,
  row: Pick<ProjectTreeEntry, 'kind' | 'orderIndex'> | null,
): string {
  const { body } = splitFrontmatter(doc.markdown);
  if (!row) return body;
  const chapter = row.kind === 'chapter';
  const order = typeof row.orderIndex === 'number' && row.orderIndex >= 0 ? row.orderIndex : 0;
  return bodyWithoutGeneratedHeading(body, unitTitle(doc.relativePath, doc.markdown, body, chapter), row.kind, order);
}

// ---- counting a text that changes a little at a time ------------------------------------------

// What can reach across a blank line: fenced code, the raw HTML blocks that end only at their
// closing text, and link and footnote definitions (used anywhere in the text). A text with any
// of these is counted whole.
const REACHES_ACROSS = /```|~~~|<(?:!|\?|script|pre|style|textarea)|\]:/i;

/**
 * `markdownWordCount` of a text that changes a little at a time (the open document after each
 * edit): the text is counted in paragraphs, and a paragraph seen the time before is not counted
 * again, so a chapter of a hundred thousand words costs about what its changed paragraph costs.
 * The result is always what `markdownWordCount` gives for the whole text.
 */
export class WordCounter {
  #paragraphs = new Map<string, number>();

  count(body: string): number {
    if (body.length < 4096 || REACHES_ACROSS.test(body)) {
      this.#paragraphs.clear();
      return markdownWordCount(body);
    }
    const seen = new Map<string, number>();
    let total = 0;
    for (const text of body.split('\n\n')) {
      let words = seen.get(text) ?? this.#paragraphs.get(text);
      if (words === undefined) words = markdownWordCount(text);
      seen.set(text, words);
      total += words;
    }
    this.#paragraphs = seen;
    return total;
  }
}

export function wordCountLabel(n: number): string {
  return `${n.toLocaleString('en-US')} ${n === 1 ? 'word' : 'words'}`;
}
