// The editor's rules that need no editor: where the frontmatter ends, how offsets move between
// the file, the body and the editor's text, which kind a document is, its scenes, its words and
// its images.
import { hasPathSegment, isBeatSheetPath, isChapterNotesPath, readFrontmatter } from '$lib/vocabulary';

// ---- frontmatter and body --------------------------------------------------------------------

export interface FrontmatterSplit {
  /** From the opening "---" to the closing "---" (its line break excluded); empty when none. */
  block: string;
  /** What follows the block, one leading line break removed. */
  body: string;
}

function dropOneLineBreak(text: string): string {
  if (text.startsWith('\r\n')) return text.slice(2);
  if (text.startsWith('\n')) return text.slice(1);
  return text;
}

export function splitFrontmatter(text: string): FrontmatterSplit {
  if (!text.startsWith('---')) return { block: '', body: text };
  const close = text.indexOf('\n---', 3);
  if (close < 0) return { block: '', body: text };
  const end = close + 4;
  return { block: text.slice(0, end), body: dropOneLineBreak(text.slice(end)) };
}

export function joinFrontmatter(block: string, body: string): string {
  if (!block) return body;
  return `${block}\n\n${dropOneLineBreak(body)}`;
}

/** Length of the frontmatter block with the line break that closes it; 0 without one. */
export function frontmatterLength(text: string): number {
  const { block } = splitFrontmatter(text);
  if (!block) return 0;
  const rest = text.slice(block.length);
  return block.length + (rest.startsWith('\r\n') ? 2 : rest.startsWith('\n') ? 1 : 0);
}

/** A whole-file offset as an offset into the body, never below 0. */
export function bodyOffsetOf(text: string, fileOffset: number): number {
  return Math.max(0, fileOffset - frontmatterLength(text));
}

// ---- frontmatter edits of the document header ------------------------------------------------

function oneLine(value: string): string {
  return value.replace(/[\r\n]+/g, ' ');
}

function quoted(value: string): string {
  return `"${oneLine(value).replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"`;
}

/** Sets `key: value` in the frontmatter: the first line of that key replaced, else added last. */
function setFrontmatterLine(text: string, key: string, line: string): string {
  const { block, body } = splitFrontmatter(text);
  if (!block) return `---\n${line}\n---\n\n${text}`;
  const lines = block.split('\n');
  const at = lines.findIndex((l, i) => i > 0 && i < lines.length - 1 && l.startsWith(`${key}:`));
  if (at >= 0) lines[at] = line;
  else lines.splice(lines.length - 1, 0, line);
  return joinFrontmatter(lines.join('\n'), body);
}

export function withTitle(text: string, title: string): string {
  return setFrontmatterLine(text, 'title', `title: ${quoted(title)}`);
}

export function withoutTitle(text: string): string {
  const { block, body } = splitFrontmatter(text);
  if (!block) return text;
  const lines = block.split('\n');
  const kept = lines.filter((l, i) => i === 0 || i === lines.length - 1 || !l.startsWith('title:'));
  return joinFrontmatter(kept.join('\n'), body);
}

export function withIncludeInManuscript(text: string, include: boolean): string {
  return setFrontmatterLine(text, 'include_in_manuscript', `include_in_manuscript: ${include ? 'true' : 'false'}`);
}

export function frontmatterTitle(text: string): string {
  return (readFrontmatter(text).flat['title'] ?? '').trim();
}

// ---- document kinds ---------------------------------------------------------------------------

export function isMarkdownPath(path: string): boolean {
  return /\.(md|mdx|markdown|mdown)$/i.test(path);
}

/** A Markdown document under "manuscript/", "books/" or "scenes/". */
export function isManuscriptDocument(path: string): boolean {
  const lower = path.toLowerCase();
  return isMarkdownPath(lower) && (hasPathSegment(lower, 'manuscript') || hasPathSegment(lower, 'books') || hasPathSegment(lower, 'scenes'));
}

function isPlanningDocument(path: string): boolean {
  return isBeatSheetPath(path) || isChapterNotesPath(path.toLowerCase());
}

function unitTypeOf(flat: Record<string, string>): string {
  return (flat['unit_type'] ?? flat['unitType'] ?? '').trim().toLowerCase();
}

function isUnitOfKind(path: string, text: string, kind: 'chapter' | 'act'): boolean {
  if (!isManuscriptDocument(path) || isPlanningDocument(path)) return false;
  if (unitTypeOf(readFrontmatter(text).flat) === kind) return true;
  const lower = path.toLowerCase();
  const plural = `${kind}s`;
  return (
    new RegExp(`(^|/)${kind}-[^/]*\\.md$`).test(lower) ||
    new RegExp(`(^|/)${kind}-[^/]*/(prose|index)\\.md$`).test(lower) ||
    new RegExp(`(^|/)${plural}/[^/]+\\.md$`).test(lower)
  );
}

export function isChapterDocument(path: string, text: string): boolean {
  return isUnitOfKind(path, text, 'chapter');
}

export function isActDocument(path: string, text: string): boolean {
  return isUnitOfKind(path, text, 'act');
}

export function isStorySummary(path: string, text: string): boolean {
  if (/(^|\/)state\/chapters\/[^/]+\.state\.md$/i.test(path)) return true;
  return (readFrontmatter(text).flat['state_type'] ?? '').trim() === 'chapter_state';
}

const INCLUDE_KEYS = ['include_in_manuscript', 'includeInManuscript'];

/** Whether the header shows the "Include in book" switch, and whether it is ticked. */
export function includeSwitch(path: string, text: string): { shown: boolean; checked: boolean } {
  const { flat } = readFrontmatter(text);
  const declared =
    INCLUDE_KEYS.some((k) => k in flat) || (flat['type'] ?? '').trim() === 'manuscript_unit' || 'unit_type' in flat || 'unitType' in flat;
  const shown = declared || (isManuscriptDocument(path) && !isPlanningDocument(path));
  const value = INCLUDE_KEYS.map((k) => flat[k]).find((v) => v !== undefined) ?? '';
  return { shown, checked: ['true', 'yes', '1'].includes(value.trim().toLowerCase()) };
}

export function isNoteDocument(path: string, text: string): boolean {
  return (readFrontmatter(text).flat['type'] ?? '').trim() === 'note' || /(^|\/)notes\//i.test(path);
}

// ---- scenes -----------------------------------------------------------------------------------

export interface SceneHeading {
  title: string;
  slug: string;
  /** Line number in the whole file, from 0. */
  line: number;
  /** Offset of the heading line in the whole file. */
  offset: number;
}

export function sceneSlug(title: string): string {
  const slug = title
    .toLowerCase()
    .normalize('NFD')
    .replace(/\p{M}+/gu, '')
    .replace(/['"‘’“”]/g, '')
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '');
  return slug || 'untitled-scene';
}

export function sceneHeadings(text: string): SceneHeading[] {
  const start = frontmatterLength(text);
  const out: SceneHeading[] = [];
  const seen = new Map<string, number>();
  let offset = 0;
  const lines = text.split('\n');
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i].replace(/\r$/, '');
    if (offset >= start) {
      const m = /^##\s+scene:(.*?)\s*#*\s*$/i.exec(line);
      if (m) {
        const title = m[1].trim() || 'Untitled scene';
        const base = sceneSlug(title);
        const count = (seen.get(base) ?? 0) + 1;
        seen.set(base, count);
        out.push({ title, slug: count === 1 ? base : `${base}-${count}`, line: i, offset });
      }
    }
    offset += lines[i].length + 1;
  }
  return out;
}

/** A block of Markdown inserted between `before` and `after`, a blank line either side. */
export function blockMarkdown(before: string, after: string, block: string): string {
  const lead = before === '' || /\n[ \t]*\n$/.test(before) ? '' : before.endsWith('\n') ? '\n' : '\n\n';
  const tail = after === '' || /^[ \t]*\n[ \t]*\n/.test(after) ? '' : after.startsWith('\n') ? '\n' : '\n\n';
  return `${lead}${block}${tail}`;
}

/** The Markdown of a scene marker inserted between `before` and `after`. */
export function sceneMarkerMarkdown(before: string, after: string): string {
  return blockMarkdown(before, after, '## Scene: Untitled scene');
}

// ---- images -------------------------------------------------------------------------------------

const WEB_SOURCE = /^(https?:|data:|blob:|asset:)/i;

export function normalizeImageReference(ref: string): string {
  let out = ref.trim();
  const bar = out.indexOf('|');
  if (bar >= 0) out = out.slice(0, bar);
  out = out.trim();
  if (out.startsWith('<')) out = out.slice(1);
  if (out.endsWith('>')) out = out.slice(0, -1);
  return out;
}

/** The local image references of a document, each once, in order of appearance. */
export function imageReferences(text: string): string[] {
  const found: string[] = [];
  const { flat } = readFrontmatter(text);
  for (const key of ['image', 'gallery']) for (const part of (flat[key] ?? '').split(',')) found.push(part);
  for (const m of text.matchAll(/!\[\[([^\]]*)\]\]/g)) found.push(m[1]);
  for (const m of text.matchAll(/!\[[^\]]*\]\(([^)\s]*)(?:\s+"[^"]*")?\)/g)) found.push(m[1]);
  for (const m of text.matchAll(/<!--\s*vozododer:cover-version:([\s\S]*?)-->/g)) {
    try {
      const data = JSON.parse(decodeURIComponent(m[1].trim())) as Record<string, unknown>;
      for (const key of ['flatImage', 'deskImage']) if (typeof data[key] === 'string') found.push(data[key] as string);
    } catch {
      // a damaged comment names no image
    }
  }
  const out: string[] = [];
  for (const raw of found) {
    const ref = normalizeImageReference(raw);
    if (ref && !WEB_SOURCE.test(ref) && !out.includes(ref)) out.push(ref);
  }
  return out;
}

/** A relative path that stays inside the book: no "..", not absolute, no home or drive. */
export function isInsideBookPath(path: string): boolean {
  if (!path || path.startsWith('/') || path.startsWith('~') || path.startsWith('\\') || /^[A-Za-z]:/.test(path)) return false;
  return !path.split(/[\\/]/).some((segment) => segment === '..');
}

function joinPath(folder: string, path: string): string {
  return `${folder.replace(/\/+$/, '')}/${path.replace(/^\.\//, '')}`;
}

/** Where an image source may be loaded from, in the order they are tried (absolute paths). */
export function imageCandidates(
  src: string,
  projectPath: string,
  documentPath: string,
  resolved: Readonly<Record<string, string>>,
): Array<{ url: string } | { path: string }> {
  const source = normalizeImageReference(src);
  if (WEB_SOURCE.test(source)) return [{ url: source }];
  const out: Array<{ url: string } | { path: string }> = [];
  if (resolved[source]) out.push({ url: resolved[source] });
  if (!isInsideBookPath(source)) return out;
  if (/^(assets|00-metadata)\//i.test(source)) {
    out.push({ path: joinPath(projectPath, source) });
  } else {
    const folder = documentPath.includes('/') ? documentPath.slice(0, documentPath.lastIndexOf('/')) : '';
    if (folder) out.push({ path: joinPath(joinPath(projectPath, folder), source) });
    out.push({ path: joinPath(projectPath, source) });
  }
  return out;
}

// ---- menus --------------------------------------------------------------------------------------

export type BlockCommand = 'paragraph' | 'heading1' | 'heading2' | 'heading3' | 'bulletList' | 'orderedList' | 'blockquote';

export interface SlashItem {
  command: BlockCommand;
  title: string;
  description: string;
  keywords: string[];
}

export const SLASH_ITEMS: readonly SlashItem[] = [
  { command: 'paragraph', title: 'Paragraph', description: 'Plain body text', keywords: ['text', 'body', 'p'] },
  { command: 'heading1', title: 'Heading 1', description: 'Large section heading', keywords: ['h1', 'title'] },
  { command: 'heading2', title: 'Heading 2', description: 'Medium section heading', keywords: ['h2', 'subtitle'] },
  { command: 'heading3', title: 'Heading 3', description: 'Small section heading', keywords: ['h3'] },
  { command: 'bulletList', title: 'Bullet List', description: 'Start an unordered list', keywords: ['ul', 'bullets', 'unordered'] },
  { command: 'orderedList', title: 'Numbered List', description: 'Start an ordered list', keywords: ['ol', 'numbers', 'ordered'] },
  { command: 'blockquote', title: 'Quote', description: 'Block quote', keywords: ['blockquote', 'citation'] },
];

export function slashItems(query: string): SlashItem[] {
  const q = query.toLowerCase();
  return SLASH_ITEMS.filter((item) => [item.title, item.description, ...item.keywords].some((field) => field.toLowerCase().includes(q)));
}

/** The slash query before the cursor ("/hea" gives "hea"), or null when no menu opens. */
export function slashQuery(textBefore: string): { query: string; length: number } | null {
  const m = /(?:^|\s)\/([\p{L}\p{N}_-]*)$/u.exec(textBefore);
  return m ? { query: m[1], length: m[1].length + 1 } : null;
}

export function insertMenuPosition(x: number, y: number, width: number, height: number): { x: number; y: number } {
  return { x: Math.min(x + 10, width - 220), y: Math.min(y + 10, height - 92) };
}

// ---- misspellings ---------------------------------------------------------------------------------

export const COMMON_MISSPELLINGS: readonly string[] = [
  'adress',
  'alot',
  'becuase',
  'charcter',
  'definately',
  'ging',
  'goverment',
  'managment',
  'mispel',
  'mispelled',
  'misspel',
  'occured',
  'recieve',
  'seperate',
  'sentance',
  'teh',
  'thier',
  'untill',
  'wierd',
  'writting',
];

/** Ranges [from, to) of the words of `text` found in the misspelling list. */
export function misspelledRanges(text: string, words: ReadonlySet<string>): Array<[number, number]> {
  const out: Array<[number, number]> = [];
  if (words.size === 0) return out;
  for (const m of text.matchAll(/\p{L}[\p{L}'’_-]*/gu)) {
    const key = m[0].replace(/['’_-]/g, '').toLowerCase();
    if (words.has(key)) out.push([m.index!, m.index! + m[0].length]);
  }
  return out;
}

// ---- changes on disk ---------------------------------------------------------------------------

const CHANGED_ON_DISK = 'Changed on disk since it was last read: ';
const GONE_FROM_DISK = 'No longer on disk: ';
/** The back end's reason for a file that is not UTF-8 text. */
const INVALID_TEXT = 'stream did not contain valid UTF-8';

/** Whether a save's failure is the back end's refusal to write over a change on disk. */
export function isDiskConflict(message: string): boolean {
  return message.startsWith(CHANGED_ON_DISK) || message.startsWith(GONE_FROM_DISK);
}

const NOT_FOUND = 'Markdown file not found: ';

/**
 * What the author is told of a document whose file another program deleted or made unreadable
 * (`failure`: the back end's text of the read): with `keptIn`, the file what was typed went to;
 * without, what happens to what is typed next.
 */
export function fileLostText(path: string, failure: string, keptIn?: string): string {
  const gone = failure.startsWith(NOT_FOUND);
  // the back end's text names the file again: only its reason is told, as part of the sentence
  const reason = failure
    .replace(/^Could not read .*?: /, '')
    .replace(/\.$/, '')
    .replace(/^[A-Z](?=[a-z])/, (c) => c.toLowerCase());
  const what = gone
    ? `${path} was deleted or moved by another program.`
    : failure.endsWith(INVALID_TEXT)
      ? `${path} was changed by another program and no longer holds text Vozododer can read.`
      : `${path} was changed by another program and cannot be opened now: ${reason}.`;
  if (keptIn) return `${what} What you typed is kept in ${keptIn}.`;
  return `${what} ${gone ? 'Vozododer will not make it again' : 'Vozododer will not write over it'}: what you type here goes to a new file beside it.`;
}

// ---- font ---------------------------------------------------------------------------------------

export const DEFAULT_DOCUMENT_FONT = 'Georgia, ui-serif, "Times New Roman", Times, serif';
