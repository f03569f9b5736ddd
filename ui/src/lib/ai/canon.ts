// Codex changes an advisor proposed, applied only when the author asks: where a proposal may
// write (codex folders only), the Markdown it carries, and the change it makes to an entry's text.
import { bookPathSegments } from '$lib/book-paths';
import { joinFrontmatter, splitFrontmatter } from '$lib/editor/document-rules';
import { NARRATIVE_ROLES } from '$lib/vocabulary';
import type { CanonMutationProposal } from './advisor-turn';

export const UNSAFE_APPLY = 'Vozododer could not apply this proposal safely. Open the dossier and apply the proposed Markdown manually.';
export const NO_MARKDOWN = 'The proposal did not include Markdown to apply.';

const CODEX_FOLDERS = ['characters', 'locations', 'organizations', 'items', 'concepts', 'events', 'style'];

/**
 * Whether a proposal's path may be written: a relative Markdown path inside one of the codex
 * folders, with no "..", no hidden or empty segment and no backslash. The book overview and the
 * metadata folder are never codex folders, so they never pass.
 */
export function isCodexProposalPath(path: string): boolean {
  if (typeof path !== 'string' || path !== path.trim() || path.includes('\\') || /^[a-z]+:/i.test(path)) return false;
  const segments = bookPathSegments(path);
  if (!segments || segments.some((s) => s.startsWith('.')) || !/\.md$/i.test(path)) return false;
  const [first, second] = segments;
  const inCodex = first === 'codex' ? CODEX_FOLDERS.includes(second) && segments.length >= 3 : CODEX_FOLDERS.includes(first) || first === 'people';
  return inCodex && segments.length >= 2;
}

/** A proposal that makes a new entry (rather than changing one). */
export function isCreateProposal(p: Pick<CanonMutationProposal, 'action' | 'type'>): boolean {
  return p.action === 'create' || p.type === 'codex_create_proposal';
}

export function proposalHeading(p: Pick<CanonMutationProposal, 'action' | 'type'>): string {
  return isCreateProposal(p) ? 'Proposed codex entry' : 'Proposed canon change';
}

/** The proposed Markdown without a surrounding code fence. */
export function proposedMarkdownOf(markdown: string | null | undefined): string {
  let lines = (markdown ?? '').split('\n');
  if (/^\s*```(markdown)?\s*$/i.test(lines[0] ?? '')) lines = lines.slice(1);
  while (lines.length && lines.at(-1)!.trim() === '') lines.pop();
  if (lines.length && /^\s*```\s*$/.test(lines.at(-1)!)) lines = lines.slice(0, -1);
  return lines.join('\n').trim();
}

/** The sidebar's codex section for a proposal's entry type. */
export function codexSectionOf(entryType: string): string {
  const sections: Record<string, string> = {
    character: 'Characters',
    location: 'Locations',
    organization: 'Organizations',
    item: 'Items',
    event: 'Events',
    style: 'Style',
  };
  return sections[entryType.trim().toLowerCase()] ?? 'Concepts';
}

// ---- changing an entry -------------------------------------------------------------------------

const ROLE_LINE = /^\s*(?:[-*+]\s+)?(?:narrative\s+)?role:\s*(.+)$/im;

function titleCase(text: string): string {
  return text
    .split(/\s+/)
    .filter(Boolean)
    .map((w) => w.charAt(0).toUpperCase() + w.slice(1))
    .join(' ');
}

/** The narrative role a character proposal names in a "Role:" line, if any. */
export function proposedRole(markdown: string): string | null {
  const m = ROLE_LINE.exec(markdown);
  if (!m) return null;
  const value = m[1].replace(/[*_]+/g, '').trim().toLowerCase();
  if (!value) return null;
  return (NARRATIVE_ROLES as readonly string[]).find((r) => r === value) ?? value;
}

function quoted(text: string): string {
  return `"${text.replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"`;
}

function withFrontmatterRole(text: string, role: string): string {
  const line = `role: ${quoted(role)}`;
  if (!text.startsWith('---\n')) return `---\n${line}\n---\n\n${text}`;
  const end = text.indexOf('\n---', 3);
  if (end < 0) return `---\n${line}\n---\n\n${text}`;
  const block = text.slice(4, end);
  const lines = block === '' ? [] : block.split('\n');
  const at = lines.findIndex((l) => /^role\s*:/.test(l));
  if (at >= 0) lines[at] = line;
  else lines.push(line);
  return `---\n${lines.join('\n')}${text.slice(end)}`;
}

const IDENTITY_HEADING = /^##\s+Identity\s*&\s*Admin\s*$/i;
const ANCHOR_LABELS = ['Citizenship', 'Birth / Age', 'Birth', 'Birth (CSD)', 'Name'];

function withIdentityRole(text: string, role: string): string {
  const roleLine = `- Role: ${titleCase(role)}`;
  const { block, body } = splitFrontmatter(text);
  const lines = body.split('\n');
  const heading = lines.findIndex((l) => IDENTITY_HEADING.test(l.trim()));
  if (heading < 0) return joinFrontmatter(block, `## Identity & Admin\n\n${roleLine}\n\n${body.replace(/^\n+/, '')}`);
  let end = lines.length;
  for (let i = heading + 1; i < lines.length; i++)
    if (/^#{1,2}\s/.test(lines[i])) {
      end = i;
      break;
    }
  const section = lines.slice(heading + 1, end);
  const existing = section.findIndex((l) => /^\s*[-*+]\s+role\s*:/i.test(l));
  if (existing >= 0) {
    lines[heading + 1 + existing] = roleLine;
  } else {
    const listed = (label: string) =>
      section.findIndex(
        (l) =>
          /^\s*[-*+]\s+/.test(l) &&
          l
            .replace(/^\s*[-*+]\s+/, '')
            .toLowerCase()
            .startsWith(label.toLowerCase()),
      );
    const anchor = ANCHOR_LABELS.map(listed).find((i) => i >= 0);
    lines.splice(anchor === undefined ? heading + 1 : heading + 2 + anchor, 0, roleLine);
  }
  return joinFrontmatter(block, lines.join('\n'));
}

function headingOf(line: string): { level: number; text: string } | null {
  const m = /^(#{1,6})\s+(.*?)\s*#*\s*$/.exec(line);
  return m ? { level: m[1].length, text: m[2].trim() } : null;
}

function replaceSection(text: string, target: string, markdown: string): string | null {
  const lines = text.split('\n');
  const start = lines.findIndex((l) => headingOf(l)?.text.toLowerCase() === target.trim().toLowerCase());
  if (start < 0) return null;
  const level = headingOf(lines[start])!.level;
  let end = lines.length;
  for (let i = start + 1; i < lines.length; i++) {
    const h = headingOf(lines[i]);
    if (h && h.level <= level) {
      end = i;
      break;
    }
  }
  const after = lines.slice(end);
  return [...lines.slice(0, start), markdown, ...(after.length ? ['', ...after] : [''])].join('\n');
}

/**
 * The entry's new text after a change proposal, or the reason it cannot be applied: a
 * character's role goes into its frontmatter and its identity section; other changes replace
 * the excerpt they were made for, or the section they name.
 */
export function applyChangeProposal(fileText: string, proposal: CanonMutationProposal): { text: string } | { error: string } {
  const markdown = proposedMarkdownOf(proposal.proposedMarkdown);
  if (proposal.entryType.trim().toLowerCase() === 'character') {
    const role = proposedRole(markdown);
    if (role) return { text: withIdentityRole(withFrontmatterRole(fileText, role), role) };
  }
  if (!markdown) return { error: NO_MARKDOWN };
  const excerpt = (proposal.originalExcerpt ?? '').trim();
  if (excerpt) {
    const at = fileText.indexOf(excerpt);
    if (at >= 0) return { text: fileText.slice(0, at) + markdown + fileText.slice(at + excerpt.length) };
  }
  const target = (proposal.targetSection ?? '').trim();
  if (target && markdown.startsWith('#')) {
    const replaced = replaceSection(fileText, target, markdown);
    if (replaced !== null) return { text: replaced };
  }
  return { error: UNSAFE_APPLY };
}
