// The codex entry form's rules: reading an entry's Markdown into the form's fields and writing
// the fields back as Markdown (frontmatter, an optional lead-in and the "## " sections).
import type { CodexEntrySummary, CreateCodexEntryRequest } from '$lib/contract.generated';
import { readFrontmatter, slugify, codexSectionOfPath, codexTypeOfWord, type CodexType, type FrontmatterValue } from '$lib/vocabulary';
import { firstBodyImage } from '$lib/book/image-picker';
import { frontmatterKeeping, frontmatterLinesByKey } from './frontmatter-chunks';
import { BASIC_KEYS, codexDefinition, type CodexTypeDefinition, type DefaultKey } from './types';

export interface FormSection {
  heading: string;
  content: string;
}

export type AttributeValue = string | boolean;

export interface EntryForm {
  mode: 'create' | 'edit';
  projectPath: string;
  /** The entry's file (edit mode); empty while creating. */
  relativePath: string;
  type: CodexType;
  name: string;
  image: string;
  /** Comma-separated references. */
  gallery: string;
  shortDescription: string;
  aliases: string;
  parentLocation: string;
  owner: string;
  currentLocation: string;
  significance: string;
  purpose: string;
  baseLocation: string;
  /** Taken from the frontmatter; the form never edits it. */
  members: string;
  /** Every non-basic default key: text (lists one item per line) or a boolean. */
  attributes: Record<string, AttributeValue>;
  categories: string;
  tags: string;
  categoryInput: string;
  tagInput: string;
  sections: FormSection[];
  extraSections: FormSection[];
  leadingBody: string;
  /** Every frontmatter value as read, in file order. */
  preservedFrontmatter: Array<[string, FrontmatterValue]>;
  /** The raw lines of each key as read, put back for keys whose value did not change. */
  rawFrontmatter: Record<string, string[]>;
  /** The values of the edited keys as read, to tell which ones changed. */
  loaded: Record<string, FrontmatterValue>;
}

// ---- the body ------------------------------------------------------------------------------

export interface BodySections {
  leadIn: string;
  sections: FormSection[];
}

const HEADING = /^## (?!#)(.*)$/;
const FENCE = /^\s*(```|~~~)/;

/** Splits a body at its "## " lines; lines inside fenced code never split it. */
export function splitBodySections(body: string): BodySections {
  const lines = body.split('\n');
  const lead: string[] = [];
  const sections: Array<{ heading: string; lines: string[] }> = [];
  let fenced = false;
  for (const line of lines) {
    const m = fenced ? null : HEADING.exec(line.replace(/\r$/, ''));
    if (FENCE.test(line)) fenced = !fenced;
    if (m) {
      sections.push({ heading: m[1].replace(/\s+#*\s*$/, '').trim(), lines: [] });
      continue;
    }
    if (sections.length) sections[sections.length - 1].lines.push(line);
    else lead.push(line);
  }
  return {
    leadIn: lead.join('\n').trim(),
    sections: sections.map((s) => ({ heading: s.heading, content: s.lines.join('\n').trim() })),
  };
}

// ---- reading -------------------------------------------------------------------------------

function textOf(value: FrontmatterValue | undefined): string {
  if (value === undefined) return '';
  if (Array.isArray(value)) return value.join(', ');
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  return value;
}

function attributeOf(key: DefaultKey, value: FrontmatterValue | undefined): AttributeValue {
  if (key.kind === 'boolean') {
    if (value === undefined) return key.value === true;
    return value === true || (typeof value === 'string' && value.trim() === 'true');
  }
  if (value === undefined) return typeof key.value === 'string' ? key.value : '';
  if (key.kind === 'list' && Array.isArray(value)) return value.join('\n');
  return textOf(value);
}

/** The codex type of a document: by its folder, else by its frontmatter `type`; null when neither. */
export function entryTypeOf(relativePath: string, markdown: string): CodexType | null {
  return codexSectionOfPath(relativePath) ?? codexTypeOfWord(readFrontmatter(markdown).flat['type'] ?? '');
}

function nonBasicKeys(definition: CodexTypeDefinition): DefaultKey[] {
  return definition.keys.filter((k) => !BASIC_KEYS.has(k.key));
}

function sameHeading(a: string, b: string): boolean {
  return a.trim().toLowerCase() === b.trim().toLowerCase();
}

/** Reads an entry's Markdown into the form (edit mode); null when it is not a codex entry. */
export function parseEntry(doc: { projectPath: string; relativePath: string; title: string | null; markdown: string }): EntryForm | null {
  const type = entryTypeOf(doc.relativePath, doc.markdown);
  if (!type) return null;
  const definition = codexDefinition(type);
  const fm = readFrontmatter(doc.markdown);
  const values = fm.values;
  const { leadIn, sections: bodySections } = splitBodySections(fm.body);
  const remaining = [...bodySections];
  const take = (heading: string): string | null => {
    const i = remaining.findIndex((s) => sameHeading(s.heading, heading));
    if (i < 0) return null;
    return remaining.splice(i, 1)[0].content;
  };
  const isItem = type === 'items';

  let shortDescription = textOf(values['short_description']).trim() || textOf(values['description']).trim();
  if (isItem && !shortDescription) {
    const fromSection = (heading: string) => {
      const i = remaining.findIndex((s) => sameHeading(s.heading, heading) && s.content.trim() !== '');
      return i < 0 ? '' : remaining.splice(i, 1)[0].content;
    };
    shortDescription = fromSection('Description') || fromSection('Summary');
  }

  const sections: FormSection[] = definition.sections.map((heading) => ({ heading, content: take(heading) ?? '' }));
  if (isItem) {
    const fill = (heading: string, fallback: () => string) => {
      const section = sections.find((s) => s.heading === heading)!;
      if (!section.content.trim()) section.content = fallback();
    };
    fill('Function', () => textOf(values['function']));
    fill('Significance', () => textOf(values['significance']));
    fill('Notes', () => take('Continuity Notes') ?? '');
  }

  const attributes: Record<string, AttributeValue> = {};
  for (const key of nonBasicKeys(definition)) attributes[key.key] = attributeOf(key, values[key.key]);

  const loaded: Record<string, FrontmatterValue> = {};
  for (const [key, value] of Object.entries(values)) loaded[key] = value;

  return {
    mode: 'edit',
    projectPath: doc.projectPath,
    relativePath: doc.relativePath,
    type,
    name: textOf(values['name']).trim() || (doc.title ?? ''),
    image: textOf(values['image']).trim() || firstBodyImage(fm.body),
    gallery: textOf(values['gallery']),
    shortDescription,
    aliases: textOf(values['aliases']),
    parentLocation: textOf(values['parent_location']),
    owner: textOf(values['owner']),
    currentLocation: textOf(values['current_location']),
    significance: textOf(values['significance']),
    purpose: textOf(values['purpose']),
    baseLocation: textOf(values['base_location']),
    members: textOf(values['members']),
    attributes,
    categories: textOf(values['categories']),
    tags: textOf(values['tags']),
    categoryInput: '',
    tagInput: '',
    sections,
    // Every section the form has no field for is kept and written back after the others,
    // for items too: nothing of the file is dropped by saving it.
    extraSections: remaining,
    leadingBody: leadIn,
    preservedFrontmatter: Object.entries(values),
    rawFrontmatter: frontmatterLinesByKey(doc.markdown),
    loaded,
  };
}

/** A new entry of a type (create mode), its facts at their defaults. */
export function newEntryForm(projectPath: string, type: CodexType, name = ''): EntryForm {
  const definition = codexDefinition(type);
  const attributes: Record<string, AttributeValue> = {};
  for (const key of nonBasicKeys(definition)) attributes[key.key] = attributeOf(key, undefined);
  return {
    mode: 'create',
    projectPath,
    relativePath: '',
    type,
    name,
    image: '',
    gallery: '',
    shortDescription: '',
    aliases: '',
    parentLocation: '',
    owner: '',
    currentLocation: '',
    significance: '',
    purpose: '',
    baseLocation: '',
    members: '',
    attributes,
    categories: '',
    tags: '',
    categoryInput: '',
    tagInput: '',
    sections: definition.sections.map((heading) => ({ heading, content: '' })),
    extraSections: [],
    leadingBody: '',
    preservedFrontmatter: [],
    rawFrontmatter: {},
    loaded: {},
  };
}

// ---- writing -------------------------------------------------------------------------------

/** A comma-separated field as a list: trimmed, empty items dropped. */
export function splitCommas(text: string): string[] {
  return text
    .split(',')
    .map((s) => s.trim())
    .filter((s) => s !== '');
}

/** A list attribute as typed: one item per line when it has line breaks, else comma-separated. */
export function splitListText(text: string): string[] {
  const parts = /[\r\n]/.test(text) ? text.split(/\r?\n/) : text.split(',');
  return parts.map((s) => s.trim()).filter((s) => s !== '');
}

function defaultValue(key: DefaultKey): FrontmatterValue {
  if (key.kind === 'list') return [];
  if (key.kind === 'boolean') return key.value === true;
  return typeof key.value === 'string' ? key.value : '';
}

function sameValue(a: FrontmatterValue | undefined, b: FrontmatterValue | undefined): boolean {
  if (Array.isArray(a) || Array.isArray(b)) {
    const x = Array.isArray(a) ? a : a === undefined || a === '' ? [] : null;
    const y = Array.isArray(b) ? b : b === undefined || b === '' ? [] : null;
    return !!x && !!y && x.length === y.length && x.every((v, i) => v === y[i]);
  }
  return a === b;
}

/** The references of the gallery field, normalised and without repeats. */
export function galleryReferences(gallery: string): string[] {
  const out: string[] = [];
  for (const ref of splitCommas(gallery)) if (!out.includes(ref)) out.push(ref);
  return out;
}

/** The frontmatter the form would write, keys in their written order. */
export function entryFrontmatter(form: EntryForm): Array<[string, FrontmatterValue]> {
  const definition = codexDefinition(form.type);
  const values = new Map<string, FrontmatterValue>(
    form.mode === 'edit' ? form.preservedFrontmatter : definition.keys.map((k) => [k.key, defaultValue(k)] as [string, FrontmatterValue]),
  );
  values.set('type', definition.semanticType);
  values.set('name', form.name.trim());
  values.set('aliases', splitCommas(form.aliases));
  values.set('categories', splitCommas(form.categories));
  values.set('tags', splitCommas(form.tags));
  values.set('short_description', form.shortDescription.trim());
  values.delete('description');
  values.delete('status');
  if (definition.hasImages) {
    const refs = galleryReferences(form.gallery);
    values.set('image', form.image.trim() || refs[0] || '');
    if (refs.length >= 2) values.set('gallery', refs);
    else values.delete('gallery');
  }
  for (const key of nonBasicKeys(definition)) {
    const value = form.attributes[key.key];
    if (key.kind === 'boolean') values.set(key.key, value === true);
    else if (key.kind === 'list') values.set(key.key, splitListText(typeof value === 'string' ? value : ''));
    else values.set(key.key, (typeof value === 'string' ? value : '').trim());
  }
  if (values.get('id') === '' || values.get('id') === undefined) {
    values.set('id', `${definition.idPrefix}.${slugify(form.name, 'untitled-entry')}`);
  }
  const ordered: Array<[string, FrontmatterValue]> = [];
  for (const key of definition.keys) if (values.has(key.key)) ordered.push([key.key, values.get(key.key)!]);
  const own = new Set(definition.keys.map((k) => k.key));
  for (const [key, value] of values) if (!own.has(key)) ordered.push([key, value]);
  return ordered;
}

/** The frontmatter block: unchanged keys as they were written, changed ones by the shared writer. */
function frontmatterBlock(form: EntryForm, entries: Array<[string, FrontmatterValue]>): string {
  return frontmatterKeeping(entries, (key, value) =>
    key in form.loaded && sameValue(form.loaded[key], value) ? form.rawFrontmatter[key] : undefined,
  );
}

/** The Markdown the form writes. */
export function entryMarkdown(form: EntryForm): string {
  const blocks: string[] = [];
  if (form.leadingBody.trim()) blocks.push(form.leadingBody.trim());
  for (const section of [...form.sections, ...form.extraSections]) {
    const content = section.content.trim();
    blocks.push(content ? `## ${section.heading}\n\n${content}` : `## ${section.heading}`);
  }
  return `${frontmatterBlock(form, entryFrontmatter(form))}\n\n${blocks.join('\n\n')}\n`;
}

/** What the form is compared with to know whether it changed. */
export function entryBaseline(form: EntryForm): string {
  return JSON.stringify({ projectPath: form.projectPath, relativePath: form.relativePath, type: form.type, markdown: entryMarkdown(form) });
}

// ---- categories, tags, suggestions ---------------------------------------------------------

/** Appends a trimmed value to a comma-separated field unless it is there (ignoring case). */
export function withChip(field: string, value: string): string {
  const item = value.trim();
  const items = splitCommas(field);
  if (!item || items.some((v) => v.toLowerCase() === item.toLowerCase())) return items.join(', ');
  return [...items, item].join(', ');
}

export function withoutChip(field: string, value: string): string {
  return splitCommas(field)
    .filter((v) => v !== value)
    .join(', ');
}

/** Up to eight of the book's values that the field lacks (ignoring case). */
export function chipSuggestions(field: string, known: readonly string[]): string[] {
  const have = new Set(splitCommas(field).map((v) => v.toLowerCase()));
  return known.filter((v) => !have.has(v.toLowerCase())).slice(0, 8);
}

export type { CodexEntrySummary };

export interface CodexSuggestions {
  locations: string[];
  categories: string[];
  tags: string[];
}

function sortedDistinct(values: Iterable<string>): string[] {
  const seen = new Map<string, string>();
  for (const raw of values) {
    const v = raw.trim();
    if (v && !seen.has(v)) seen.set(v, v);
  }
  return [...seen.values()].sort((a, b) => a.localeCompare(b));
}

export function codexSuggestions(entries: readonly CodexEntrySummary[]): CodexSuggestions {
  return {
    locations: sortedDistinct(entries.filter((e) => codexTypeOfWord(e.entryType) === 'locations').map((e) => e.name)),
    categories: sortedDistinct(entries.flatMap((e) => e.categories ?? [])),
    tags: sortedDistinct(entries.flatMap((e) => e.tags ?? [])),
  };
}

/** The parent locations a location may choose: every other location of the book. */
export function parentLocationChoices(locations: readonly string[], ownName: string): string[] {
  const own = ownName.trim().toLowerCase();
  return locations.filter((name) => name.trim().toLowerCase() !== own);
}

/** Whether an attribute is edited in a text area: lists, and texts that run long or over lines. */
export function isLongAttribute(kind: DefaultKey['kind'], value: AttributeValue): boolean {
  if (kind === 'list') return true;
  return typeof value === 'string' && (value.includes('\n') || value.length > 80);
}

/** The record of `create_codex_entry` for a form in create mode. */
export function createEntryRequest(form: EntryForm): CreateCodexEntryRequest {
  const text = (key: string) => {
    const v = form.attributes[key];
    return typeof v === 'string' ? v.trim() : '';
  };
  const section = (heading: string) => form.sections.find((s) => s.heading === heading)?.content.trim() ?? '';
  return {
    projectPath: form.projectPath,
    entryType: form.type,
    name: form.name.trim(),
    aliases: splitCommas(form.aliases),
    shortDescription: form.shortDescription.trim(),
    parentLocation: form.type === 'locations' ? text('parent_location') : '',
    owner: form.type === 'items' ? form.owner.trim() : '',
    currentLocation: form.type === 'items' ? form.currentLocation.trim() : '',
    significance: form.type === 'items' ? section('Significance') : '',
    purpose: form.type === 'organizations' ? section('Purpose') : '',
    baseLocation: form.type === 'organizations' ? form.baseLocation.trim() : '',
    members: form.type === 'organizations' ? splitCommas(form.members) : [],
    categories: splitCommas(form.categories),
    tags: splitCommas(form.tags),
  };
}
