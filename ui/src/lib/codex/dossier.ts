// The character dossier's rules: reading a character file in any of the layouts dossiers have
// been written in, and writing the one layout the form keeps.
import type { CreateCodexEntryRequest } from '$lib/contract.generated';
import { NARRATIVE_ROLES, readFrontmatter } from '$lib/vocabulary';
import { frontmatterChunks } from './frontmatter-chunks';
import { firstBodyImage, markdownDestination } from '$lib/book/image-picker';
import { splitCommas } from './entry-form';

export interface DossierFields {
  name: string;
  aliases: string;
  role: string;
  age: string;
  birth: string;
  citizenship: string;
  origin: string;
  firstAppearance: string;
  currentTimelineAnchor: string;
  image: string;
  gallery: string;
  tags: string;
  logline: string;
  description: string;
  appearance: string;
  psychology: string;
  motivations: string;
  relationships: string;
  timeline: string;
  voice: string;
  continuityNotes: string;
  legacyNotes: string;
}

export const EMPTY_DOSSIER: Readonly<DossierFields> = {
  name: '',
  aliases: '',
  role: '',
  age: '',
  birth: '',
  citizenship: '',
  origin: '',
  firstAppearance: '',
  currentTimelineAnchor: '',
  image: '',
  gallery: '',
  tags: '',
  logline: '',
  description: '',
  appearance: '',
  psychology: '',
  motivations: '',
  relationships: '',
  timeline: '',
  voice: '',
  continuityNotes: '',
  legacyNotes: '',
};

export function newDossier(name = ''): DossierFields {
  return { ...EMPTY_DOSSIER, name };
}

/** A dossier read from a file, with the file's other frontmatter kept as it was written. */
export interface DossierDocument {
  fields: DossierFields;
  /** Raw lines of frontmatter keys the dossier has no field for, in file order. */
  extraFrontmatter: string[];
}

// ---- reading -------------------------------------------------------------------------------

const DOSSIER_HEADING = /^#{1,3}\s+Character Dossier/i;
const IMAGE_LINE = /^\s*(!\[\[|!\[[^\]]*\]\([^)]*\))/;

interface ReadSection {
  heading: string;
  content: string;
}

function dossierSections(body: string): { description: string; sections: ReadSection[] } {
  const lead: string[] = [];
  const sections: Array<{ heading: string; lines: string[] }> = [];
  let fenced = false;
  for (const raw of body.split('\n')) {
    const line = raw.replace(/\r$/, '');
    const heading = fenced ? null : /^## (?!#)(.*)$/.exec(line);
    if (/^\s*(```|~~~)/.test(line)) fenced = !fenced;
    if (heading) {
      sections.push({ heading: heading[1].replace(/\s+#*\s*$/, '').trim(), lines: [] });
      continue;
    }
    if (!fenced && (DOSSIER_HEADING.test(line) || IMAGE_LINE.test(line))) continue;
    if (sections.length) sections[sections.length - 1].lines.push(line);
    else lead.push(line);
  }
  return {
    description: lead.join('\n').trim(),
    sections: sections.map((s) => ({ heading: s.heading, content: s.lines.join('\n').trim() })),
  };
}

/** "- Key: value" lines of a section, keys as written. */
function keyedList(content: string): Record<string, string> {
  const out: Record<string, string> = {};
  for (const line of content.split('\n')) {
    const m = /^\s*[-*]\s+([^:]+):\s*(.*)$/.exec(line);
    if (m && !(m[1].trim() in out)) out[m[1].trim()] = m[2].trim();
  }
  return out;
}

const IDENTITY = 'Identity & Admin';
const IDENTITY_NOTES = 'Identity Notes';
/** The identity list's keys the dossier reads into its fields (lower case). */
const IDENTITY_READ = new Set([
  'name',
  'role',
  'starting age',
  'age',
  'birth / age',
  'birth',
  'birth date',
  'birth (csd)',
  'citizenship',
  'story position',
  'timeline anchor',
  'current timeline anchor',
  'logline',
]);
const TIMELINES = ['Background & Timeline', 'Background & Timeline (CSD)'];
/** Sections the dossier reads into its own fields (compared ignoring case). */
const KNOWN_SECTIONS = [
  'Description',
  'Appearance',
  'Psychology',
  'Motivations, Goals, Stakes',
  'Relationships & Social Web',
  ...TIMELINES,
  'Voice & Dialogue',
  'Continuity & Versioning',
];

/** Frontmatter keys the dossier reads its fields from; a save writes them in the dossier layout. */
const READ_KEYS = new Set([
  'type',
  'name',
  'title',
  'aliases',
  'gallery',
  'tags',
  'role',
  'age',
  'birth',
  'birth_date',
  'citizenship',
  'origin',
  'first_appearance',
  'firstAppearance',
  'story_position',
  'timeline_anchor',
  'current_timeline_anchor',
  'currentTimelineAnchor',
  'image',
  'logline',
  'description',
  'short_description',
  'appearance',
  'psychology',
  'motivation',
  'motivations',
  'relationships',
  'background',
  'timeline',
  'voice',
  'continuity_notes',
]);

const TITLE_PREFIX = /^Character Dossier\s*[—-]\s*/;

function nameFromBody(body: string): string {
  const lines = body.split('\n').map((l) => l.replace(/\r$/, ''));
  for (const line of lines) {
    const m = /^#{1,3}\s+Character Dossier\s*[—-]\s*(.+)$/.exec(line);
    if (m && m[1].trim()) return m[1].trim();
  }
  for (const line of lines) if (line.startsWith('# ') && line.slice(2).trim()) return line.slice(2).trim();
  return '';
}

/** Reads a character file into the dossier's fields. */
export function readDossier(doc: { relativePath: string; title: string | null; markdown: string }): DossierDocument {
  const { flat: values, body } = readFrontmatter(doc.markdown);
  const { description, sections } = dossierSections(body);
  const section = (...headings: string[]) => {
    for (const h of headings) {
      const found = sections.find((s) => s.heading.toLowerCase() === h.toLowerCase() && s.content !== '');
      if (found) return found.content;
    }
    return '';
  };
  const identity = keyedList(section(IDENTITY));
  const timelineList = keyedList(section(...TIMELINES));
  const pick = (...candidates: Array<string | null | undefined>) => candidates.map((c) => (c ?? '').trim()).find((c) => c !== '' && c !== '[]') ?? '';
  const fm = (...keys: string[]) => pick(...keys.map((k) => values[k]));
  const id = (...keys: string[]) => pick(...keys.map((k) => identity[k]));

  const fileName = (doc.relativePath.split('/').pop() ?? '').replace(/\.md$/i, '');
  const name = pick(fm('name'), id('Name'), doc.title, nameFromBody(body), fileName).replace(TITLE_PREFIX, '').trim();

  // identity lines the dossier has no field for stay with the imported notes
  const identityLeft = section(IDENTITY)
    .split('\n')
    .filter((line) => {
      if (line.trim() === '') return false;
      const m = /^\s*[-*]\s+([^:]+):/.exec(line);
      return !m || !IDENTITY_READ.has(m[1].trim().toLowerCase());
    });
  const legacy = sections.filter(
    (s) => s.heading.toLowerCase() !== IDENTITY.toLowerCase() && !KNOWN_SECTIONS.some((k) => k.toLowerCase() === s.heading.toLowerCase()),
  );
  const descriptionSection = sections.find((s) => s.heading.toLowerCase() === 'description')?.content ?? '';

  const fields: DossierFields = {
    name,
    aliases: fm('aliases'),
    role: pick(fm('role'), id('Role')),
    age: pick(fm('age'), id('Starting Age', 'Age', 'Birth / Age')),
    birth: pick(fm('birth', 'birth_date'), id('Birth', 'Birth Date', 'Birth (CSD)')),
    citizenship: pick(fm('citizenship'), id('Citizenship')),
    origin: pick(fm('origin'), timelineList['Origins'], timelineList['Origin']),
    firstAppearance: fm('first_appearance', 'firstAppearance'),
    currentTimelineAnchor: pick(
      fm('story_position', 'timeline_anchor', 'current_timeline_anchor', 'currentTimelineAnchor'),
      id('Story Position', 'Timeline Anchor', 'Current Timeline Anchor'),
    ),
    image: pick(fm('image'), firstBodyImage(body)),
    gallery: fm('gallery'),
    tags: fm('tags'),
    logline: pick(fm('logline'), id('Logline')),
    description: pick([description, descriptionSection].filter((t) => t.trim() !== '').join('\n\n'), fm('description', 'short_description')),
    appearance: pick(section('Appearance'), fm('appearance')),
    psychology: pick(section('Psychology'), fm('psychology')),
    motivations: pick(section('Motivations, Goals, Stakes'), fm('motivation', 'motivations')),
    relationships: pick(section('Relationships & Social Web'), fm('relationships')),
    timeline: pick(section(...TIMELINES), fm('background', 'timeline')),
    voice: pick(section('Voice & Dialogue'), fm('voice')),
    continuityNotes: pick(section('Continuity & Versioning'), fm('continuity_notes')),
    legacyNotes: [
      ...(identityLeft.length ? [`## ${IDENTITY_NOTES}\n${identityLeft.join('\n')}`] : []),
      ...legacy.map((s) => `## ${s.heading}\n${s.content}`.trim()),
    ].join('\n\n'),
  };
  const extraFrontmatter = frontmatterChunks(doc.markdown)
    .filter((c) => !READ_KEYS.has(c.key))
    .flatMap((c) => c.lines);
  return { fields, extraFrontmatter };
}

// ---- writing -------------------------------------------------------------------------------

function quoted(value: string): string {
  // one line in the file: a line break in a value is written as its escape, never raw
  const escaped = value
    .replace(/\\/g, '\\\\')
    .replace(/"/g, '\\"')
    .replace(/\r\n|\r|\n/g, ' ');
  return `"${escaped}"`;
}

function oneLine(value: string): string {
  return value.replace(/\s*(\r\n|\r|\n)\s*/g, ' ').trim();
}

function listLines(key: string, text: string): string[] {
  const items = splitCommas(text)
    .map(oneLine)
    .filter((i) => i !== '');
  if (items.length === 0) return [`${key}: []`];
  return [`${key}:`, ...items.map((item) => `  - ${quoted(item)}`)];
}

/** The Markdown of a dossier in the one layout the form writes. */
export function dossierMarkdown(fields: DossierFields, extraFrontmatter: readonly string[] = []): string {
  const name = oneLine(fields.name);
  const shownName = name || 'Untitled Character';
  const image = oneLine(fields.image);
  const scalar = (key: string, value: string) => `${key}: ${quoted(oneLine(value))}`;
  const lines = [
    '---',
    'type: character',
    scalar('name', name),
    scalar('title', shownName),
    scalar('role', fields.role),
    scalar('age', fields.age),
    scalar('birth', fields.birth),
    scalar('citizenship', fields.citizenship),
    scalar('origin', fields.origin),
    scalar('first_appearance', fields.firstAppearance),
    scalar('story_position', fields.currentTimelineAnchor),
    scalar('image', image),
    ...listLines('aliases', fields.aliases),
    ...listLines('gallery', fields.gallery),
    ...listLines('tags', fields.tags),
    ...extraFrontmatter,
    '---',
    '',
    `# Character Dossier - ${shownName}`,
    '',
  ];
  const portrait = image ? markdownDestination(image) : null;
  if (portrait) lines.push(`![Portrait](${portrait})`, '');
  lines.push('## Identity & Admin', `- Name: ${name}`);
  const identity: Array<[string, string]> = [
    ['Starting Age', fields.age],
    ['Birth', fields.birth],
    ['Citizenship', fields.citizenship],
    ['Role', fields.role],
    ['Logline', fields.logline],
    ['Story Position', fields.currentTimelineAnchor],
  ];
  for (const [label, value] of identity) if (oneLine(value)) lines.push(`- ${label}: ${oneLine(value)}`);
  lines.push('');
  const cards: Array<[string, string]> = [
    ['Description', fields.description],
    ['Appearance', fields.appearance],
    ['Psychology', fields.psychology],
    ['Motivations, Goals, Stakes', fields.motivations],
    ['Relationships & Social Web', fields.relationships],
    ['Background & Timeline', fields.timeline],
    ['Voice & Dialogue', fields.voice],
    ['Continuity & Versioning', fields.continuityNotes],
  ];
  for (const [heading, text] of cards) if (text.trim()) lines.push(`## ${heading}`, text.trim(), '');
  if (fields.legacyNotes.trim()) lines.push(fields.legacyNotes.trim(), '');
  return `${lines
    .join('\n')
    .replace(/\n{3,}/g, '\n\n')
    .trim()}\n`;
}

/** The record of `create_codex_entry` for a new character dossier. */
export function createCharacterRequest(projectPath: string, f: DossierFields): CreateCodexEntryRequest {
  return {
    projectPath,
    entryType: 'characters',
    name: f.name.trim(),
    aliases: splitCommas(f.aliases),
    shortDescription: f.logline.trim() || f.description.trim(),
    parentLocation: '',
    owner: '',
    currentLocation: '',
    significance: '',
    purpose: '',
    baseLocation: '',
    members: [],
    categories: [],
    tags: splitCommas(f.tags),
  };
}

export function dossierBaseline(fields: DossierFields): string {
  return JSON.stringify(fields);
}

// ---- narrative roles -------------------------------------------------------------------------

export interface RoleChoice {
  value: string;
  label: string;
}

function capitalised(words: string): string {
  return words.replace(/(^|[\s-])([a-z])/g, (_, sep: string, c: string) => sep + c.toUpperCase());
}

/** "None", the narrative roles, and the current role as "<role> (custom)" when it is none of them. */
export function roleChoices(current: string): RoleChoice[] {
  const choices: RoleChoice[] = [{ value: '', label: 'None' }, ...NARRATIVE_ROLES.map((r) => ({ value: r, label: capitalised(r) }))];
  const role = current.trim();
  if (role && !NARRATIVE_ROLES.some((r) => r === role)) choices.push({ value: role, label: `${role} (custom)` });
  return choices;
}
