// The Research Desk's rules: its vocabularies and labels, how a list row and the form are filled
// from the back end's records, what a save sends, and the sidebar's order of items.
import { bookPathSegments } from '$lib/book-paths';
import type {
  AddResearchLinkRequest,
  ImportResearchSourcesResult,
  ListResearchItemsRequest,
  ResearchAttachment,
  ResearchItemDetail,
  ResearchItemSummary,
  ResearchLink,
  ResearchNote,
  ResearchSourceMetadata,
  SaveResearchItemRequest,
} from '$lib/contract.generated';

export const RESEARCH_KINDS: ReadonlyArray<{ value: string; label: string }> = [
  { value: 'canon_note', label: 'Canon Note' },
  { value: 'source', label: 'Source' },
  { value: 'research_note', label: 'Research Note' },
  { value: 'quote_excerpt', label: 'Quote / Excerpt' },
  { value: 'idea', label: 'Idea' },
  { value: 'collection', label: 'Collection' },
];

export const SOURCE_TYPES = ['book', 'article', 'website', 'pdf', 'video', 'interview', 'image', 'archive_item', 'other'] as const;
export const RESEARCH_STATUSES = ['active', 'draft', 'needs_review', 'archived'] as const;
export const RELATIONSHIP_TYPES = ['related', 'supports', 'informs', 'contradicts', 'appears_in', 'inspiration_for', 'continuity_rule'] as const;
export const LINK_TARGET_TYPES = ['chapter', 'scene', 'character', 'location', 'codex_entry', 'note', 'book', 'series', 'act', 'part'] as const;

export type ResearchScope = 'book' | 'series';

/** A stored value as shown: "_" as spaces. */
export function valueLabel(value: string): string {
  return value.replace(/_/g, ' ');
}

const KIND_LABELS: Record<string, string> = {
  ...Object.fromEntries(RESEARCH_KINDS.map((k) => [k.value, k.label])),
  general_note: 'Research Note',
  quote: 'Quote / Excerpt',
  excerpt: 'Quote / Excerpt',
};

export function kindLabel(kind: string): string {
  return KIND_LABELS[kind] ?? valueLabel(kind);
}

export function scopeLabel(scope: string): string {
  if (scope === 'book') return 'This Book';
  if (scope === 'series') return 'Series Canon';
  return 'Global';
}

/** The scope id sent with saves and imports: the book's folder, with ":series" for the series canon. */
export function scopeId(projectPath: string, scope: ResearchScope): string {
  return scope === 'series' ? `${projectPath}:series` : projectPath;
}

// ---- records -----------------------------------------------------------------------------------

export type { ResearchAttachment, ResearchItemDetail, ResearchItemSummary, ResearchLink, ResearchNote, ResearchSourceMetadata };
/** What `import_research_sources` answers. */
export type ImportResult = ImportResearchSourcesResult;

// ---- the list ----------------------------------------------------------------------------------

/** The line under a row's title: summary, body excerpt, citation key, else the scope. */
export function rowDetail(item: ResearchItemSummary): string {
  const first = [item.summary, item.bodyExcerpt, item.citationKey].map((v) => (v ?? '').trim()).find((v) => v !== '');
  return first ?? scopeLabel(item.scopeType);
}

/** A row's markers: "@key", "<n> links", "<n> files", when present. */
export function rowMarkers(item: ResearchItemSummary): string[] {
  const out: string[] = [];
  if (item.citationKey?.trim()) out.push(`@${item.citationKey.trim()}`);
  if (item.linkCount > 0) out.push(`${item.linkCount} ${item.linkCount === 1 ? 'link' : 'links'}`);
  if (item.attachmentCount > 0) out.push(`${item.attachmentCount} ${item.attachmentCount === 1 ? 'file' : 'files'}`);
  return out;
}

/** Every tag of the listed items, sorted, each once. */
export function listedTags(items: readonly ResearchItemSummary[]): string[] {
  return [
    ...new Set(
      items
        .flatMap((i) => i.tags ?? [])
        .map((t) => t.trim())
        .filter((t) => t !== ''),
    ),
  ].sort((a, b) => a.localeCompare(b));
}

export interface ListFilters {
  scope: ResearchScope;
  kind: string;
  status: string;
  tag: string;
  query: string;
}

/** The request of `list_research_items`: the scope and the filters that are set. */
export function listRequest(projectPath: string, filters: ListFilters): ListResearchItemsRequest {
  const request: ListResearchItemsRequest = { projectPath, scopeType: filters.scope };
  if (filters.kind) request.kind = filters.kind;
  if (filters.status) request.status = filters.status;
  if (filters.tag) request.tag = filters.tag;
  if (filters.query.trim()) request.query = filters.query;
  request.limit = 300;
  return request;
}

// ---- the form ----------------------------------------------------------------------------------

export interface ResearchForm {
  title: string;
  kind: string;
  collectionId: string;
  sourceType: string;
  summary: string;
  body: string;
  tagsText: string;
  status: string;
  citationKey: string;
  authorsText: string;
  containerTitle: string;
  publisher: string;
  issuedDate: string;
  url: string;
  doi: string;
  isbn: string;
}

/** An empty form for a new item of a kind (a research note unless told). */
export function newResearchForm(kind = 'research_note', collectionId = ''): ResearchForm {
  return {
    title: '',
    kind,
    collectionId: kind === 'collection' ? '' : collectionId,
    sourceType: kind === 'source' ? 'book' : 'other',
    summary: '',
    body: '',
    tagsText: '',
    status: 'active',
    citationKey: '',
    authorsText: '',
    containerTitle: '',
    publisher: '',
    issuedDate: '',
    url: '',
    doi: '',
    isbn: '',
  };
}

export function formFromDetail(detail: ResearchItemDetail): ResearchForm {
  const item = detail.item;
  const meta = detail.sourceMetadata;
  return {
    title: item.title ?? '',
    kind: item.kind,
    collectionId: item.collectionId ?? '',
    sourceType: item.sourceType || 'other',
    summary: item.summary ?? '',
    body: item.body ?? '',
    tagsText: (item.tags ?? []).join(', '),
    status: item.status || 'active',
    citationKey: meta?.citationKey ?? '',
    authorsText: (meta?.authors ?? []).join('; '),
    containerTitle: meta?.containerTitle ?? '',
    publisher: meta?.publisher ?? '',
    issuedDate: meta?.issuedDate ?? '',
    url: meta?.url ?? '',
    doi: meta?.doi ?? '',
    isbn: meta?.isbn ?? '',
  };
}

function split(text: string, separator: string): string[] {
  return text
    .split(separator)
    .map((s) => s.trim())
    .filter((s) => s !== '');
}

/** The request of `save_research_item` for the form; `id` when it edits a stored item. */
export function saveRequest(projectPath: string, scope: ResearchScope, form: ResearchForm, id: string | null): SaveResearchItemRequest {
  const request: SaveResearchItemRequest = {
    projectPath,
    ...(id ? { id } : {}),
    scopeType: scope,
    scopeId: scopeId(projectPath, scope),
    title: form.title.trim(),
    kind: form.kind,
  };
  if (form.kind !== 'collection' && form.collectionId) request.collectionId = form.collectionId;
  if (form.kind === 'source') request.sourceType = form.sourceType;
  if (form.summary.trim()) request.summary = form.summary;
  if (form.body.trim()) request.body = form.body;
  request.tags = split(form.tagsText, ',');
  request.status = form.status;
  if (form.kind === 'source') {
    const meta: Record<string, string | string[]> = {
      citationKey: form.citationKey.trim(),
      authors: split(form.authorsText, ';'),
      title: form.title.trim(),
      containerTitle: form.containerTitle.trim(),
      publisher: form.publisher.trim(),
      issuedDate: form.issuedDate.trim(),
      url: form.url.trim(),
      doi: form.doi.trim(),
      isbn: form.isbn.trim(),
    };
    for (const [key, value] of Object.entries(meta)) if (value === '') delete meta[key];
    meta.sourceFormat = 'manual';
    request.sourceMetadata = meta;
  }
  return request;
}

/** The record of `add_research_link` from the link row; null without a target id. */
export function linkRequest(
  projectPath: string,
  itemId: string,
  row: { targetType: string; targetId: string; targetPath: string; relationshipType: string },
): AddResearchLinkRequest | null {
  const targetId = row.targetId.trim();
  if (!targetId) return null;
  const targetPath = row.targetPath.trim();
  return {
    projectPath,
    researchItemId: itemId,
    targetType: row.targetType,
    targetId,
    ...(targetPath ? { targetPath } : {}),
    targetLabel: targetPath || targetId,
    relationshipType: row.relationshipType,
  };
}

/** A link chip: "<relationship>: <label, else path, else id>". */
export function linkChip(link: ResearchLink): string {
  const target = [link.targetLabel, link.targetPath, link.targetId].map((v) => (v ?? '').trim()).find((v) => v !== '') ?? '';
  return `${valueLabel(link.relationshipType)}: ${target}`;
}

// ---- the sidebar -------------------------------------------------------------------------------

export interface ResearchSidebarRow {
  item: ResearchItemSummary;
  depth: 0 | 1;
  title: string;
  description: string;
}

/** Collections first, each followed by its members one level deeper, then items without a collection. */
export function sidebarRows(items: readonly ResearchItemSummary[]): ResearchSidebarRow[] {
  const row = (item: ResearchItemSummary, depth: 0 | 1): ResearchSidebarRow => ({
    item,
    depth,
    title: item.title?.trim() || kindLabel(item.kind),
    description: kindLabel(item.kind),
  });
  const collections = items.filter((i) => i.kind === 'collection');
  const ids = new Set(collections.map((c) => c.id));
  const out: ResearchSidebarRow[] = [];
  for (const collection of collections) {
    out.push(row(collection, 0));
    for (const member of items) if (member.kind !== 'collection' && member.collectionId === collection.id) out.push(row(member, 1));
  }
  for (const item of items) if (item.kind !== 'collection' && !(item.collectionId && ids.has(item.collectionId))) out.push(row(item, 0));
  return out;
}

/** The record of `save_research_item` for an item added from the sidebar. */
export function sidebarAddRequest(projectPath: string, kind: string, collectionId: string | null): SaveResearchItemRequest {
  return {
    projectPath,
    scopeType: 'book',
    scopeId: projectPath,
    title: `Untitled ${kindLabel(kind)}`,
    kind,
    ...(kind !== 'collection' && collectionId ? { collectionId } : {}),
    ...(kind === 'source' ? { sourceType: 'book' } : {}),
    status: 'active',
  };
}

// ---- attachments -------------------------------------------------------------------------------

/**
 * The absolute path of an attachment when its stored path is relative and stays inside the
 * book; null for anything else (an absolute path, "..").
 */
export function attachmentPath(projectPath: string, filePath: string): string | null {
  const parts = bookPathSegments(filePath.replace(/\\/g, '/').replace(/^(\.\/)+/, ''));
  if (!parts) return null;
  const root = projectPath.replace(/\/+$/, '');
  return root ? `${root}/${parts.join('/')}` : null;
}
