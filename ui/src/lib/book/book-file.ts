// The book overview `book.md` as the book panel edits it: its frontmatter and sections read into
// the book details, and the details written back as the whole file. Frontmatter keys and
// sections that the form does not know are kept as they were.
import { readFrontmatter, type FrontmatterValue } from '$lib/vocabulary';
import { frontmatterKeeping, frontmatterLinesByKey } from '$lib/codex/frontmatter-chunks';

export type BookType = 'fiction' | 'nonfiction';
export type PointOfView = 'first_person' | 'second_person' | 'third_person';

export interface BookSection {
  heading: string;
  content: string;
}

export interface BookDetails {
  title: string;
  subtitleOrSeriesLine: string;
  authorName: string;
  bookNumber: string;
  seriesName: string;
  bookType: BookType;
  projectFlavor: string;
  description: string;
  genre: string;
  audienceAgeGroup: string;
  audienceSexGender: string;
  pointOfView: PointOfView;
  overview: string;
  backCoverTagline: string;
  backCoverBlurb: string;
  publisherOrImprint: string;
  isbnPlaceholder: string;
  manuscriptText: string;
  codexText: string;
  /** The "Book Covers" section as it stands in the file, or null when the file has none. */
  coversSection: string | null;
  /** Text before the first section. */
  leadingBody: string;
  /** Every frontmatter key of the file, in its order, with its value. */
  frontmatter: Array<[string, FrontmatterValue]>;
  /** Each frontmatter key's lines as written, so keys the form leaves are put back unchanged. */
  rawFrontmatter: Record<string, string[]>;
  /** Sections the form does not edit, in file order. */
  sections: BookSection[];
}

export const DEFAULT_MANUSCRIPT_TEXT = 'Use the Manuscript section for acts, chapters, scenes, sections, and notes.';
export const DEFAULT_CODEX_TEXT = 'Use the Codex sections for characters, locations, organizations, items, concepts, events, and style.';

export const PROJECT_FLAVORS = ['fiction', 'nonfiction', 'short_story', 'worldbuilding'] as const;
export const AGE_GROUPS = ['child', 'teen', 'young-adult', 'adult'] as const;
export const SEX_GENDER_LENSES = ['any', 'female', 'male'] as const;

export const POINT_OF_VIEW_LABELS: Record<PointOfView, string> = {
  first_person: 'First person',
  second_person: 'Second person',
  third_person: 'Third person',
};

/** Whether a document is the book overview: `book.md` at the project root, in any case. */
export function isBookFile(relativePath: string): boolean {
  return relativePath.replace(/^\.\//, '').toLowerCase() === 'book.md';
}

/** The body split at its "## " lines; "###" lines stay inside their section. */
export function splitSections(body: string): { leading: string; sections: BookSection[] } {
  const sections: BookSection[] = [];
  const leading: string[] = [];
  let current: { heading: string; lines: string[] } | null = null;
  for (const line of body.replace(/\r\n/g, '\n').split('\n')) {
    if (line.startsWith('## ')) {
      if (current) sections.push({ heading: current.heading, content: current.lines.join('\n') });
      current = { heading: line.slice(3).trim(), lines: [] };
    } else if (current) {
      current.lines.push(line);
    } else {
      leading.push(line);
    }
  }
  if (current) sections.push({ heading: current.heading, content: current.lines.join('\n') });
  return { leading: leading.join('\n'), sections };
}

const FORM_SECTIONS = new Set(['Overview', 'Point of View', 'Manuscript', 'Codex', 'Book Covers']);

function oneOf<T extends string>(value: string, allowed: readonly string[], fallback: T): T {
  return allowed.includes(value) ? (value as T) : fallback;
}

/** The book details of a `book.md` text; `documentTitle` stands in for a missing title. */
export function readBookFile(markdown: string, documentTitle: string | null = ''): BookDetails {
  const fm = readFrontmatter(markdown);
  const get = (key: string) => (fm.flat[key] ?? '').trim();
  const bookType: BookType = get('book_type') === 'nonfiction' ? 'nonfiction' : 'fiction';
  const { leading, sections } = splitSections(fm.body);
  const section = (heading: string) => sections.find((s) => s.heading === heading)?.content.trim();
  const covers = sections.find((s) => s.heading === 'Book Covers');
  return {
    title: get('title') || (documentTitle ?? ''),
    subtitleOrSeriesLine: get('subtitle_or_series_line'),
    authorName: get('author_name'),
    bookNumber: get('book_number_optional'),
    seriesName: get('series_name_optional'),
    bookType,
    projectFlavor: oneOf<string>(get('project_flavor'), PROJECT_FLAVORS, bookType),
    description: get('description'),
    genre: get('genre'),
    audienceAgeGroup: oneOf<string>(get('audience_age_group'), AGE_GROUPS, ''),
    audienceSexGender: oneOf<string>(get('audience_sex_gender'), SEX_GENDER_LENSES, 'any'),
    pointOfView: oneOf<PointOfView>(get('point_of_view'), ['first_person', 'second_person', 'third_person'], 'third_person'),
    overview: section('Overview') ?? '',
    backCoverTagline: get('back_cover_tagline'),
    backCoverBlurb: get('back_cover_blurb'),
    publisherOrImprint: get('publisher_or_imprint_optional'),
    isbnPlaceholder: get('isbn_placeholder_optional'),
    manuscriptText: section('Manuscript') ?? DEFAULT_MANUSCRIPT_TEXT,
    codexText: section('Codex') ?? DEFAULT_CODEX_TEXT,
    coversSection: covers ? covers.content : null,
    leadingBody: leading,
    frontmatter: Object.entries(fm.values),
    rawFrontmatter: frontmatterLinesByKey(markdown),
    sections: sections.filter((s) => !FORM_SECTIONS.has(s.heading)),
  };
}

/** The frontmatter keys the form writes, in the order they are written. */
const FORM_KEYS: Array<[string, (d: BookDetails) => string]> = [
  ['type', () => 'book'],
  ['title', (d) => d.title],
  ['subtitle_or_series_line', (d) => d.subtitleOrSeriesLine],
  ['author_name', (d) => d.authorName],
  ['book_number_optional', (d) => d.bookNumber],
  ['series_name_optional', (d) => d.seriesName],
  ['book_type', (d) => d.bookType],
  ['project_flavor', (d) => d.projectFlavor],
  ['description', (d) => d.description],
  ['genre', (d) => d.genre],
  ['audience_age_group', (d) => d.audienceAgeGroup],
  ['audience_sex_gender', (d) => d.audienceSexGender],
  ['point_of_view', (d) => d.pointOfView],
  ['back_cover_tagline', (d) => d.backCoverTagline],
  ['back_cover_blurb', (d) => d.backCoverBlurb],
  ['publisher_or_imprint_optional', (d) => d.publisherOrImprint],
  ['isbn_placeholder_optional', (d) => d.isbnPlaceholder],
];

function section(heading: string, content: string): string {
  return `## ${heading}\n\n${content.trim()}`.replace(/\s+$/, '');
}

/** The whole text of `book.md` for the details. */
export function writeBookFile(details: BookDetails): string {
  const kept = new Map(details.frontmatter.filter(([key]) => key !== 'status'));
  const entries: Array<[string, FrontmatterValue]> = FORM_KEYS.map(([key, value]) => [key, value(details).trim()]);
  const written = new Set(entries.map(([key]) => key));
  if (kept.has('created_at')) entries.push(['created_at', trimmed(kept.get('created_at')!)]);
  for (const [key, value] of kept) if (!written.has(key) && key !== 'created_at') entries.push([key, trimmed(value)]);

  const parts: string[] = [];
  if (details.leadingBody.trim()) parts.push(details.leadingBody.trim());
  parts.push(section('Overview', details.overview));
  parts.push(section('Point of View', POINT_OF_VIEW_LABELS[details.pointOfView] ?? POINT_OF_VIEW_LABELS.third_person));
  if (details.coversSection !== null) parts.push(section('Book Covers', details.coversSection));
  parts.push(section('Manuscript', details.manuscriptText));
  parts.push(section('Codex', details.codexText));
  for (const s of details.sections) parts.push(section(s.heading, s.content));
  const frontmatter = frontmatterKeeping(entries, (key) => (written.has(key) ? undefined : details.rawFrontmatter[key]));
  return `${frontmatter}\n\n${parts.join('\n\n')}\n`;
}

function trimmed(value: FrontmatterValue): FrontmatterValue {
  return typeof value === 'string' ? value.trim() : value;
}

/** The ISBN as typed: its first 13 digits grouped 3-1-5-3-1, up to the last group with digits. */
export function formatIsbn(text: string): string {
  const digits = text.replace(/\D/g, '').slice(0, 13);
  const groups: string[] = [];
  let at = 0;
  for (const size of [3, 1, 5, 3, 1]) {
    const group = digits.slice(at, at + size);
    if (!group) break;
    groups.push(group);
    at += size;
  }
  return groups.join('-');
}

/** What the summary would write, as one comparable text: unsaved edits make it differ. */
export function bookSummaryKey(projectPath: string, relativePath: string, details: BookDetails): string {
  return JSON.stringify({ projectPath, relativePath, markdown: writeBookFile(details) });
}
