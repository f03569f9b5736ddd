// The prose image picker's rules: which images a codex entry offers, and the Markdown that puts
// one into the prose so that it reads back as the same reference and caption.
import { isInsideBookPath, normalizeImageReference } from '$lib/editor/document-rules';
import { readFrontmatter } from '$lib/vocabulary';

export interface PickerImage {
  category: string;
  entryTitle: string;
  entryPath: string;
  ref: string;
  url: string;
  caption: string;
  prompt: string;
  primary: boolean;
}

const LOADABLE = /^(https?:|data:|blob:|asset:)/i;

/** A reference that is loaded as it stands (web, data, blob and asset addresses). */
export function isLoadableAddress(ref: string): boolean {
  return LOADABLE.test(ref.trim());
}

/** Whether a reference from a file may be offered: an address, or a path inside the book. */
export function isOfferedReference(ref: string): boolean {
  if (!ref || /[\r\n]/.test(ref)) return false;
  if (isLoadableAddress(ref)) return /^(https?:|asset:)/i.test(ref) || /^(data:image\/|blob:)/i.test(ref);
  return isInsideBookPath(ref);
}

/** The first image of a Markdown body: `![alt](ref)` or `![[ref]]`, whichever comes first. */
export function firstBodyImage(body: string): string {
  const markdown = /!\[(?:\\.|[^\]\\])*\]\(\s*(<[^>\n]*>|(?:\\.|[^\s()\\]|\([^\s()]*\))+)/.exec(body);
  const wiki = /!\[\[([^\]\n]+)\]\]/.exec(body);
  const pick = [markdown, wiki].filter((m) => m !== null).sort((a, b) => a!.index - b!.index)[0];
  if (!pick) return '';
  const raw = pick === markdown ? pick[1].replace(/\\([\\()[\]<>])/g, '$1') : pick[1];
  return normalizeImageReference(raw);
}

/** The entry's references: its image and gallery, else the first image of its body, else the tree's. */
export function entryImageReferences(markdown: string, treeImage = ''): string[] {
  const { flat, body } = readFrontmatter(markdown);
  const out: string[] = [];
  const add = (raw: string) => {
    const ref = normalizeImageReference(raw);
    if (ref && !out.includes(ref) && isOfferedReference(ref)) out.push(ref);
  };
  add(flat['image'] ?? '');
  for (const item of (flat['gallery'] ?? '').split(',')) add(item);
  if (out.length === 0) add(firstBodyImage(body));
  if (out.length === 0) add(treeImage);
  return out;
}

/** The file name of a reference, for a caption. */
export function fileNameOf(ref: string): string {
  return ref.split(/[\\/]/).filter(Boolean).pop() ?? ref;
}

const DESTINATION_SPECIALS = /[\\[\]()<>]/g;

/**
 * A reference as a Markdown link destination: backslash, brackets, parentheses and angle
 * brackets escaped, and the whole in angle brackets when it holds white space. Null for a
 * reference with a line break, which no destination can hold.
 */
export function markdownDestination(ref: string): string | null {
  if (/[\r\n]/.test(ref)) return null;
  const escaped = ref.replace(DESTINATION_SPECIALS, (c) => `\\${c}`);
  return /\s/.test(ref) ? `<${escaped}>` : escaped;
}

/** A caption as image text: on one line, with backslashes and brackets escaped. */
export function markdownCaption(caption: string): string {
  return caption
    .replace(/\s*[\r\n]+\s*/g, ' ')
    .trim()
    .replace(/[\\[\]]/g, (c) => `\\${c}`);
}

/** The Markdown the picker inserts: a blank line, the image, a blank line. Null when it cannot. */
export function imageMarkdown(caption: string, ref: string): string | null {
  const destination = markdownDestination(ref);
  if (destination === null || destination === '') return null;
  return `\n\n![${markdownCaption(caption)}](${destination})\n\n`;
}
