// Reading CommonMark into the editor's document and writing blocks back as CommonMark.
// Raw HTML is not interpreted (it stays text), and a line break inside a paragraph stays a
// line break in the text, so the editor's text follows the file line for line. A block nested
// deeper than the editor draws is shown as the text it is written as (see `keepDeepBlocks`).
import MarkdownIt from 'markdown-it';
type Tokenizer = ReturnType<typeof MarkdownIt>;
type Token = ReturnType<Tokenizer['parse']>[number];

import { MarkdownParser, MarkdownSerializer, type MarkdownSerializerState } from 'prosemirror-markdown';
import type { Mark, Node as PMNode } from 'prosemirror-model';
import { keepDeepBlocks } from './deep-blocks';
import { schema } from './schema';

/** Blocks nested in one another that the editor draws: twenty levels of lists, forty of quotes. */
const EDITOR_NESTING = 40;

export type MarkdownEnv = Record<string, unknown>;

function createTokenizer(): Tokenizer {
  const md = new MarkdownIt('commonmark', { html: false, linkify: false, typographer: false });
  // A link or image keeps its destination as the file spells it (escapes read), so that an
  // image reference with a space or a bracket is still the name of its file.
  md.normalizeLink = (url) => url;
  // A soft line break is kept as a line feed of the text.
  md.core.ruler.push('softbreak_as_text', (state) => {
    for (const block of state.tokens) {
      if (block.type !== 'inline' || !block.children) continue;
      for (const tok of block.children) {
        if (tok.type === 'softbreak') {
          tok.type = 'text';
          tok.content = '\n';
        }
      }
    }
  });
  // Emphasis nested in emphasis of the same kind (`_a _b_ c_`) reads as the outer one: the
  // document has one mark of a kind on a letter, and the inner markers stay in the block's text
  // (its bytes are kept when it is written back).
  md.core.ruler.push('nested_emphasis_as_one', (state) => {
    for (const block of state.tokens) {
      if (block.type !== 'inline' || !block.children) continue;
      const depth = { em: 0, strong: 0 };
      block.children = block.children.filter((tok) => {
        const kind = tok.type.startsWith('em_') ? 'em' : tok.type.startsWith('strong_') ? 'strong' : null;
        if (!kind) return true;
        if (tok.nesting > 0) return depth[kind]++ === 0;
        return --depth[kind] === 0;
      });
    }
  });
  keepDeepBlocks(md, EDITOR_NESTING);
  // A top-level block that holds a block too deep to draw is shown whole as the text it is
  // written as: its lines as they stand in the file, which it is written back as.
  md.core.ruler.after('block', 'deep_blocks_as_written', (state) => {
    const tokens = state.tokens;
    if (!tokens.some((t) => t.type === 'raw_block' && t.level > 0)) return;
    const lines = state.src.split('\n');
    const out: Token[] = [];
    for (let i = 0; i < tokens.length; i++) {
      const open = tokens[i];
      let end = i;
      if (open.nesting === 1)
        for (let depth = 0; end < tokens.length; end++) {
          depth += tokens[end].nesting;
          if (depth === 0) break;
        }
      const inner = tokens.slice(i, end + 1);
      if (open.nesting === 1 && open.map && inner.some((t) => t.type === 'raw_block')) {
        const [first, endLine] = open.map;
        let last = Math.max(first, endLine - 1);
        while (last > first && lines[last].trim() === '') last--;
        const raw = new state.Token('raw_block', '', 0);
        raw.block = true;
        raw.map = [first, last + 1];
        raw.content = lines.slice(first, last + 1).join('\n');
        out.push(raw);
      } else out.push(...inner);
      i = end;
    }
    state.tokens = out;
  });
  return md;
}

export const tokenizer = createTokenizer();

function listIsTight(tokens: Token[], i: number): boolean {
  while (++i < tokens.length) if (tokens[i].type !== 'list_item_open') return tokens[i].hidden;
  return false;
}

function plainText(tokens: Token[] | null): string {
  let out = '';
  for (const t of tokens ?? []) {
    if (t.type === 'text' || t.type === 'code_inline') out += t.content;
    else if (t.type === 'image') out += plainText(t.children);
    else if (t.type === 'hardbreak') out += '\n';
  }
  return out;
}

const TOKEN_SPECS = {
  blockquote: { block: 'blockquote' },
  paragraph: { block: 'paragraph' },
  list_item: { block: 'list_item' },
  bullet_list: {
    block: 'bullet_list',
    getAttrs: (tok: Token, tokens: Token[], i: number) => ({ bullet: tok.markup || '-', tight: listIsTight(tokens, i) }),
  },
  ordered_list: {
    block: 'ordered_list',
    getAttrs: (tok: Token, tokens: Token[], i: number) => {
      const start = Number(tok.attrGet('start'));
      return {
        order: Number.isFinite(start) && tok.attrGet('start') !== null ? start : 1,
        delimiter: tok.markup || '.',
        tight: listIsTight(tokens, i),
      };
    },
  },
  heading: {
    block: 'heading',
    getAttrs: (tok: Token) => ({ level: Number(tok.tag.slice(1)), markup: tok.markup === '=' || tok.markup === '-' ? tok.markup : '' }),
  },
  code_block: { block: 'code_block', noCloseToken: true, getAttrs: () => ({ params: '', fence: '' }) },
  fence: {
    block: 'code_block',
    noCloseToken: true,
    getAttrs: (tok: Token) => ({ params: tok.info || '', fence: tok.markup || '```' }),
  },
  hr: { node: 'horizontal_rule', getAttrs: (tok: Token) => ({ markup: (tok.meta as { raw?: string } | null)?.raw ?? tok.markup }) },
  image: {
    node: 'image',
    getAttrs: (tok: Token) => ({ src: tok.attrGet('src') ?? '', title: tok.attrGet('title') || null, alt: plainText(tok.children) }),
  },
  hardbreak: { node: 'hard_break' },
  em: { mark: 'em', getAttrs: (tok: Token) => ({ markup: tok.markup || '*' }) },
  strong: { mark: 'strong', getAttrs: (tok: Token) => ({ markup: tok.markup || '**' }) },
  link: {
    mark: 'link',
    getAttrs: (tok: Token) => ({
      href: tok.attrGet('href') ?? '',
      title: tok.attrGet('title') || null,
      autolink: tok.markup === 'autolink',
    }),
  },
  code_inline: { mark: 'code', noCloseToken: true },
  raw_block: { block: 'raw_block', noCloseToken: true },
};

/** Tokens of a Markdown text; `env` collects (or supplies) the link reference definitions. */
export function tokenize(text: string, env: MarkdownEnv = {}): Token[] {
  return tokenizer.parse(text, env);
}

// The parser builds documents from tokens that were made beforehand, so a text is tokenized
// once even though both its line map and its document are needed.
let pendingTokens: Token[] = [];
const replayTokenizer = { parse: () => pendingTokens } as unknown as Tokenizer;
const parser = new MarkdownParser(schema, replayTokenizer, TOKEN_SPECS as never);

/** The editor document of already tokenized Markdown. */
export function documentOfTokens(tokens: Token[]): PMNode {
  pendingTokens = tokens;
  try {
    return parser.parse('');
  } finally {
    pendingTokens = [];
  }
}

/** Thematic breaks remember the line as written ("* * *", "---"). */
export function rememberThematicBreaks(tokens: Token[], lines: string[]): void {
  for (const tok of tokens) {
    if (tok.type === 'hr' && tok.map) tok.meta = { raw: lines[tok.map[0]].trim() };
  }
}

// ---- escaping ------------------------------------------------------------------------------

/** Escapes only what would otherwise change meaning in CommonMark. */
export function escapeMinimal(line: string, startOfLine: boolean): string {
  let out = '';
  for (let i = 0; i < line.length; i++) {
    const c = line[i];
    const prev = i > 0 ? line[i - 1] : '';
    const next = i + 1 < line.length ? line[i + 1] : '';
    switch (c) {
      case '\\':
        out += /[!-/:-@[-`{-~]/.test(next) || next === '' ? '\\\\' : c;
        break;
      case '`':
        out += '\\`';
        break;
      case '*':
      case '_': {
        const spaced = (prev === '' || /\s/.test(prev)) && (next === '' || /\s/.test(next));
        const intraword = c === '_' && /[\p{L}\p{N}]/u.test(prev) && /[\p{L}\p{N}]/u.test(next);
        out += spaced || intraword ? c : `\\${c}`;
        break;
      }
      case '<':
        out += /[A-Za-z/!?]/.test(next) ? '\\<' : c;
        break;
      case '&':
        out += /^&(#\d+|#[xX][0-9a-fA-F]+|[A-Za-z][A-Za-z0-9]*);/.test(line.slice(i)) ? '\\&' : c;
        break;
      case ']':
        out += next === '(' || next === '[' || next === ':' ? '\\]' : c;
        break;
      default:
        out += c;
    }
  }
  if (startOfLine) out = escapeLineStart(out);
  return out;
}

/** Escapes everything that may carry meaning; the last resort when minimal escaping is not enough. */
export function escapeFull(line: string, startOfLine: boolean): string {
  let out = line.replace(/[`*\\~[\]_<&]/g, (m, i: number) =>
    m === '_' && i > 0 && i + 1 < line.length && /\w/.test(line[i - 1]) && /\w/.test(line[i + 1]) ? m : `\\${m}`,
  );
  if (startOfLine) out = escapeLineStart(out);
  return out;
}

function escapeLineStart(line: string): string {
  return line
    .replace(/^(\s*)([-+*>]|={3,}\s*$)/, '$1\\$2')
    .replace(/^(\s*)(#{1,6})(\s|$)/, '$1\\$2$3')
    .replace(/^(\s*\d+)([.)])(\s|$)/, '$1\\$2$3')
    .replace(/^(\s*)(`{3,}|~{3,})/, '$1\\$2')
    .replace(/^(\s*)\[([^\]]*)\]:/, '$1\\[$2]:');
}

// ---- writing -------------------------------------------------------------------------------

type Escape = (line: string, startOfLine: boolean) => string;

function linkDestination(href: string): string {
  // a backslash before punctuation would read as an escape
  const escaped = href.replace(/\\(?=[!-/:-@[-`{-~])/g, '\\\\');
  if (href === '' || /[\s<>]/.test(href) || /[()]/.test(href)) return `<${escaped.replace(/[<>]/g, (m) => `\\${m}`)}>`;
  return escaped;
}

function linkTitle(title: string | null): string {
  return title ? ` "${title.replace(/["\\]/g, '\\$&')}"` : '';
}

function isAutolink(mark: Mark, parent: PMNode, index: number): boolean {
  if (!mark.attrs.autolink) return false;
  const content = parent.child(index);
  const href = String(mark.attrs.href);
  if (!content.isText || (content.text !== href && `mailto:${content.text}` !== href)) return false;
  return index === parent.childCount - 1 || !mark.isInSet(parent.child(index + 1).marks);
}

function fenceFor(node: PMNode): string {
  const fence = String(node.attrs.fence || '```');
  const char = fence[0] === '~' ? '~' : '`';
  let longest = 0;
  for (const m of node.textContent.matchAll(char === '~' ? /~{3,}/g : /`{3,}/g)) longest = Math.max(longest, m[0].length);
  return longest >= fence.length ? char.repeat(longest + 1) : fence;
}

function makeSerializer(escape: Escape, keepMarkers: boolean): MarkdownSerializer {
  const marker = (mark: Mark, plain: string) => (keepMarkers ? String(mark.attrs.markup || plain) : plain);
  let autolinkOpen = false;
  return new MarkdownSerializer(
    {
      blockquote(state, node) {
        state.wrapBlock('> ', null, node, () => state.renderContent(node));
      },
      code_block(state, node) {
        if (!node.attrs.fence) {
          state.wrapBlock('    ', null, node, () => state.text(node.textContent, false));
          return;
        }
        const fence = fenceFor(node);
        state.write(fence + (node.attrs.params || '') + '\n');
        state.text(node.textContent, false);
        state.ensureNewLine();
        state.write(fence);
        state.closeBlock(node);
      },
      heading(state, node) {
        const setext = (node.attrs.markup === '=' || node.attrs.markup === '-') && node.attrs.level <= 2 && node.textContent.trim() !== '';
        if (!setext) state.write('#'.repeat(node.attrs.level) + ' ');
        state.renderInline(node, !setext);
        if (setext) {
          state.ensureNewLine();
          state.write((node.attrs.level === 1 ? '=' : '-').repeat(3));
        }
        state.closeBlock(node);
      },
      raw_block(state, node) {
        state.text(node.textContent, false);
        state.closeBlock(node);
      },
      horizontal_rule(state, node) {
        state.write(node.attrs.markup || '***');
        state.closeBlock(node);
      },
      bullet_list(state, node) {
        state.renderList(node, '  ', () => `${node.attrs.bullet || '-'} `);
      },
      ordered_list(state, node) {
        const start = Number(node.attrs.order ?? 1);
        const delimiter = node.attrs.delimiter === ')' ? ')' : '.';
        const width = String(start + node.childCount - 1).length;
        state.renderList(node, ' '.repeat(width + 2), (i) => `${start + i}${delimiter} `);
      },
      list_item(state, node) {
        state.renderContent(node);
      },
      paragraph(state, node) {
        state.renderInline(node);
        state.closeBlock(node);
      },
      image(state, node) {
        state.write(
          `![${escape(String(node.attrs.alt ?? ''), false)}](${linkDestination(String(node.attrs.src ?? ''))}${linkTitle(node.attrs.title)})`,
        );
      },
      hard_break(state, node, parent, index) {
        for (let i = index + 1; i < parent.childCount; i++)
          if (parent.child(i).type !== node.type) {
            state.write('\\\n');
            return;
          }
      },
      text(state, node) {
        if (autolinkOpen) {
          state.text(node.text ?? '', false);
          return;
        }
        writeEscapedText(state, node.text ?? '', escape);
      },
    },
    {
      em: {
        open: (_s, mark) => marker(mark, '*'),
        close: (_s, mark) => marker(mark, '*'),
        mixable: true,
        expelEnclosingWhitespace: true,
      },
      strong: {
        open: (_s, mark) => marker(mark, '**'),
        close: (_s, mark) => marker(mark, '**'),
        mixable: true,
        expelEnclosingWhitespace: true,
      },
      link: {
        open(_state, mark, parent, index) {
          autolinkOpen = isAutolink(mark, parent, index);
          return autolinkOpen ? '<' : '[';
        },
        close(_state, mark) {
          const wasAuto = autolinkOpen;
          autolinkOpen = false;
          return wasAuto ? '>' : `](${linkDestination(String(mark.attrs.href))}${linkTitle(mark.attrs.title)})`;
        },
        mixable: true,
      },
      code: {
        open: (_s, _m, parent, index) => backticksFor(parent.child(index), -1),
        close: (_s, _m, parent, index) => backticksFor(parent.child(index - 1), 1),
        escape: false,
      },
    },
    { strict: true },
  );
}

function writeEscapedText(state: MarkdownSerializerState, text: string, escape: Escape): void {
  const lines = text.split('\n');
  const atBlockStart = (state as unknown as { atBlockStart: boolean }).atBlockStart;
  const escaped = lines.map((line, i) => escape(line, i === 0 ? atBlockStart : true)).join('\n');
  state.text(escaped, false);
}

function backticksFor(node: PMNode, side: number): string {
  let len = 0;
  if (node.isText) for (const m of (node.text ?? '').matchAll(/`+/g)) len = Math.max(len, m[0].length);
  let result = len > 0 && side > 0 ? ' `' : '`';
  result += '`'.repeat(len);
  if (len > 0 && side < 0) result += ' ';
  return result;
}

// minimal: the author's markers, escapes only where needed; full: plain markers, every escape
const minimalSerializer = makeSerializer(escapeMinimal, true);
const fullSerializer = makeSerializer(escapeFull, false);

/** Markdown of a list of top-level blocks, separated by blank lines. */
export function serializeBlocks(blocks: readonly PMNode[], style: 'minimal' | 'full' = 'minimal'): string {
  const doc = schema.topNodeType.create(null, blocks as PMNode[]);
  return (style === 'full' ? fullSerializer : minimalSerializer).serialize(doc, { tightLists: true });
}
