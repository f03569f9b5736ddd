// The "Book Covers" section of `book.md`: one block per cover with its layout, structure, style,
// production and desk-view fields, its generated images with the prompts that made them, and
// the generated versions kept in HTML comments. The section is read into covers and written
// back whole; text the writer does not know is not kept.
import { normalizeImageReference } from '$lib/editor/document-rules';
import { slugify } from '$lib/vocabulary';
import { ART_STYLES } from '$lib/ai/art-styles';
import { storedArtStyle } from './vocabularies';

export interface CoverVersion {
  id: string;
  label: string;
  createdAt: string;
  flatImage: string;
  flatPrompt: string;
  flatPromptSnapshot: Record<string, string>;
  deskImage: string;
  deskPrompt: string;
  deskOptionsSnapshot: Record<string, string>;
  provenanceIds: string[];
}

export interface BookCover {
  title: string;
  trimWidthIn: string;
  trimHeightIn: string;
  spineWidthIn: string;
  bleedIn: string;
  safeMarginIn: string;
  frontCoverConceptStrategy: string;
  frontCoverVisualDescription: string;
  backCoverVisualDescription: string;
  spineVisualDescription: string;
  frontCoverFocalElements: string;
  backCoverFocalElements: string;
  spineIconOrEmblem: string;
  artStyle: string;
  renderingStyle: string;
  colorPalette: string;
  lightingDescription: string;
  moodDescription: string;
  genreVisualLanguage: string;
  textAccuracyGuidance: string;
  negativePromptRules: string;
  finalImageGoal: string;
  deskBookPose: string;
  deskCameraAngle: string;
  deskCameraDistance: string;
  deskType: string;
  deskRoomAmbiance: string;
  deskLighting: string;
  deskMockupMoodDescription: string;
  deskSurroundingObjects: string;
  generatedCover: string;
  generatedCoverPrompt: string;
  generatedDeskCover: string;
  generatedDeskCoverPrompt: string;
  generatedCoverVersions: CoverVersion[];
  selectedGeneratedCoverVersionId: string;
  front: string;
  frontPrompt: string;
  back: string;
  backPrompt: string;
  spine: string;
  spinePrompt: string;
}

export const DEFAULT_TRIM_WIDTH = '6';
export const DEFAULT_TRIM_HEIGHT = '9';
export const DEFAULT_SPINE_WIDTH = '0.72';

export const DEFAULT_DESCRIPTIONS = {
  frontCoverVisualDescription:
    "A strong central cover image that shows the main subject of the book in a visually compelling scene. The image should clearly communicate the book's genre, mood, and central conflict. Use a clear focal point, atmospheric background, and enough open space for the title, subtitle, and author name.",
  backCoverVisualDescription:
    "A quieter continuation of the front cover's visual world, using the same color palette, lighting, and atmosphere. The back cover should support the front cover without competing with it. Leave clean readable space for a tagline, short blurb, author or publisher details, and a barcode area near the lower right.",
  spineVisualDescription:
    'A clean, readable spine that visually connects the back and front covers. Use a dark or complementary background, clear title text, author name, optional book number, and a small symbolic icon or emblem. Keep the spine uncluttered and readable at small size.',
  frontCoverFocalElements:
    'Main character or central subject, important companion or secondary figure, key setting, symbolic object, atmospheric background, strong title area.',
  backCoverFocalElements:
    'Tagline area, readable blurb area, continuation of the front cover environment, small symbolic story elements, optional review or quote area, publisher or imprint mark, barcode / ISBN placeholder.',
  spineIconOrEmblem:
    "A small symbolic emblem related to the book's central idea, such as a star, compass, key, crown, moon, signal wave, ringed planet, tree, blade, doorway, or abstract mark.",
} as const;

type DescriptionKey = keyof typeof DEFAULT_DESCRIPTIONS;
const DESCRIPTION_KEYS = Object.keys(DEFAULT_DESCRIPTIONS) as DescriptionKey[];

/** A new cover at a 1-based position. */
export function defaultCover(position = 1): BookCover {
  return {
    title: `Cover ${position}`,
    trimWidthIn: DEFAULT_TRIM_WIDTH,
    trimHeightIn: DEFAULT_TRIM_HEIGHT,
    spineWidthIn: DEFAULT_SPINE_WIDTH,
    bleedIn: '',
    safeMarginIn: '',
    frontCoverConceptStrategy: '',
    ...DEFAULT_DESCRIPTIONS,
    artStyle: '',
    renderingStyle: '',
    colorPalette: '',
    lightingDescription: '',
    moodDescription: '',
    genreVisualLanguage: '',
    textAccuracyGuidance: '',
    negativePromptRules: '',
    finalImageGoal: '',
    deskBookPose: '',
    deskCameraAngle: '',
    deskCameraDistance: '',
    deskType: '',
    deskRoomAmbiance: '',
    deskLighting: '',
    deskMockupMoodDescription: '',
    deskSurroundingObjects: '',
    generatedCover: '',
    generatedCoverPrompt: '',
    generatedDeskCover: '',
    generatedDeskCoverPrompt: '',
    generatedCoverVersions: [],
    selectedGeneratedCoverVersionId: '',
    front: '',
    frontPrompt: '',
    back: '',
    backPrompt: '',
    spine: '',
    spinePrompt: '',
  };
}

/** Whether a description still reads as its default (a blank one counts as default too). */
export function isDefaultDescription(key: DescriptionKey, text: string): boolean {
  return !text.trim() || text.trim() === DEFAULT_DESCRIPTIONS[key];
}

// ---- dimensions -----------------------------------------------------------------------------

function positive(text: string): number | null {
  const t = text.trim();
  if (!/^(\d+\.?\d*|\.\d+)$/.test(t)) return null;
  const n = Number(t);
  return Number.isFinite(n) && n > 0 ? n : null;
}

/** Inches with at most three decimals, without trailing zeros or point. */
export function formatInches(n: number): string {
  return n.toFixed(3).replace(/\.?0+$/, '');
}

export interface CoverDimensions {
  fullCoverWidthIn: string;
  fullCoverHeightIn: string;
  aspectRatio: string;
  aspectRatioDecimal: string;
}

/** The full spread of a cover: empty texts when a size is missing, not a number or not positive. */
export function coverDimensions(cover: Pick<BookCover, 'trimWidthIn' | 'trimHeightIn' | 'spineWidthIn'>): CoverDimensions {
  const trim = positive(cover.trimWidthIn);
  const height = positive(cover.trimHeightIn);
  const spine = positive(cover.spineWidthIn);
  if (trim === null || height === null || spine === null)
    return { fullCoverWidthIn: '', fullCoverHeightIn: '', aspectRatio: '', aspectRatioDecimal: '' };
  const width = 2 * trim + spine;
  const fullCoverWidthIn = formatInches(width);
  const fullCoverHeightIn = formatInches(height);
  const decimal = formatInches(width / height);
  return { fullCoverWidthIn, fullCoverHeightIn, aspectRatio: `${fullCoverWidthIn}:${fullCoverHeightIn} (${decimal})`, aspectRatioDecimal: decimal };
}

// ---- content and versions -----------------------------------------------------------------------

const TEXT_FIELDS = [
  'renderingStyle',
  'colorPalette',
  'lightingDescription',
  'moodDescription',
  'genreVisualLanguage',
  'textAccuracyGuidance',
  'negativePromptRules',
  'finalImageGoal',
  'frontCoverConceptStrategy',
  'deskBookPose',
  'deskCameraAngle',
  'deskCameraDistance',
  'deskType',
  'deskRoomAmbiance',
  'deskLighting',
  'deskMockupMoodDescription',
  'deskSurroundingObjects',
  'generatedCover',
  'generatedCoverPrompt',
  'generatedDeskCover',
  'generatedDeskCoverPrompt',
  'front',
  'frontPrompt',
  'back',
  'backPrompt',
  'spine',
  'spinePrompt',
  'bleedIn',
  'safeMarginIn',
] as const satisfies ReadonlyArray<keyof BookCover>;

/** Whether a cover holds anything an untouched new cover does not. */
export function coverHasContent(cover: BookCover): boolean {
  if (cover.trimWidthIn.trim() !== DEFAULT_TRIM_WIDTH) return true;
  if (cover.trimHeightIn.trim() !== DEFAULT_TRIM_HEIGHT) return true;
  if (cover.spineWidthIn.trim() !== DEFAULT_SPINE_WIDTH) return true;
  if (DESCRIPTION_KEYS.some((key) => !isDefaultDescription(key, cover[key]))) return true;
  if (cover.artStyle.trim()) return true;
  if (TEXT_FIELDS.some((key) => cover[key].trim() !== '')) return true;
  if (cover.generatedCoverVersions.length > 0 || cover.selectedGeneratedCoverVersionId.trim()) return true;
  return !/^cover\s+\d+$/i.test(cover.title.trim());
}

/** Whether a version holds nothing yet: no images, prompts or provenance ids. */
export function isEmptyVersion(v: CoverVersion): boolean {
  return !v.flatImage.trim() && !v.flatPrompt.trim() && !v.deskImage.trim() && !v.deskPrompt.trim() && v.provenanceIds.length === 0;
}

/** "cover-version-" and a random id. */
export function newVersionId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return `cover-version-${crypto.randomUUID()}`;
  const random = Array.from({ length: 6 }, () => Math.floor(Math.random() * 36).toString(36)).join('');
  return `cover-version-${Date.now()}-${random}`;
}

/** A creation time as the reader's locale writes it briefly; the raw text when it is no time. */
export function versionTimeText(createdAt: string): string {
  const time = Date.parse(createdAt);
  if (!createdAt.trim() || Number.isNaN(time)) return createdAt;
  return new Date(time).toLocaleString(undefined, { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' });
}

export const versionLabel = (n: number, createdAt: string) => `Version ${n} · ${versionTimeText(createdAt)}`;
export const importedLabel = (createdAt: string) => `Imported · ${versionTimeText(createdAt)}`;

export function emptyVersion(label: string, createdAt = new Date().toISOString()): CoverVersion {
  return {
    id: newVersionId(),
    label,
    createdAt,
    flatImage: '',
    flatPrompt: '',
    flatPromptSnapshot: {},
    deskImage: '',
    deskPrompt: '',
    deskOptionsSnapshot: {},
    provenanceIds: [],
  };
}

const LEGACY_ID = 'legacy-generated-cover';

function legacyVersion(cover: BookCover): CoverVersion {
  return {
    id: LEGACY_ID,
    label: 'Imported generated cover',
    createdAt: '',
    flatImage: cover.generatedCover,
    flatPrompt: cover.generatedCoverPrompt,
    flatPromptSnapshot: {},
    deskImage: cover.generatedDeskCover,
    deskPrompt: cover.generatedDeskCoverPrompt,
    deskOptionsSnapshot: {},
    provenanceIds: [],
  };
}

/** The selected version of a cover: the one with the selected id, else the first; null when none. */
export function selectedVersion(cover: BookCover): CoverVersion | null {
  const list = cover.generatedCoverVersions;
  return list.find((v) => v.id === cover.selectedGeneratedCoverVersionId) ?? list[0] ?? null;
}

/** The flat image shown for a cover: its selected version's, else its own. */
export const flatImageOf = (cover: BookCover) => selectedVersion(cover)?.flatImage || cover.generatedCover;
export const deskImageOf = (cover: BookCover) => selectedVersion(cover)?.deskImage || cover.generatedDeskCover;

// ---- writing --------------------------------------------------------------------------------

const encode = (text: string) => encodeURIComponent(text);

function imageBlock(ref: string, prompt: string, alt: string): string {
  const lines: string[] = [];
  const image = normalizeImageReference(ref);
  if (image) lines.push(`![${alt}](${image})`);
  if (prompt.trim()) lines.push(`<!-- vozododer:image-prompt:${encode(prompt.trim())} -->`);
  return lines.join('\n');
}

/**
 * A field line. A value's later lines that would read as a heading or another field start with
 * a space, so that the text stays in its field (and the file keeps its sections) when read back.
 */
const field = (key: string, value: string) =>
  `**${key}:** ${value
    .trim()
    .split('\n')
    .map((line, i) => (i > 0 && /^(#{2,}\s|\*\*[^*\n]+:\*\*)/.test(line) ? ` ${line}` : line))
    .join('\n')}`;
/** A block's lines in a cover: none for an empty block. */
const block = (text: string) => (text ? [text] : []);

function timeOrder(createdAt: string): number {
  const t = Date.parse(createdAt);
  return Number.isNaN(t) ? -Infinity : t;
}

/** The version as its comment holds it: the keys in their declared order. */
function versionJson(v: CoverVersion): string {
  return JSON.stringify({
    id: v.id,
    label: v.label,
    createdAt: v.createdAt,
    flatImage: v.flatImage,
    flatPrompt: v.flatPrompt,
    flatPromptSnapshot: v.flatPromptSnapshot,
    deskImage: v.deskImage,
    deskPrompt: v.deskPrompt,
    deskOptionsSnapshot: v.deskOptionsSnapshot,
    provenanceIds: v.provenanceIds,
  });
}

function versionsBlock(versions: CoverVersion[], selectedId: string): string {
  const sorted = [...versions].sort((a, b) => timeOrder(b.createdAt) - timeOrder(a.createdAt));
  const blocks = sorted.map((v) =>
    [
      `##### ${v.label.trim() || v.id}`,
      '',
      `<!-- vozododer:cover-version:${encode(versionJson(v))} -->`,
      '',
      imageBlock(v.flatImage, v.flatPrompt, 'Flat generated cover'),
      '',
      imageBlock(v.deskImage, v.deskPrompt, 'Desk generated cover'),
      '',
      `**id:** ${v.id}`,
      `**created_at:** ${v.createdAt}`,
      `**flat_image:** ${normalizeImageReference(v.flatImage)}`,
      `**desk_image:** ${normalizeImageReference(v.deskImage)}`,
    ]
      .join('\n')
      .replace(/\s+$/, ''),
  );
  return ['#### Generated Cover Versions', '', `<!-- vozododer:selected-cover-version:${encode(selectedId)} -->`, '', blocks.join('\n\n')].join('\n');
}

const artStyleLabel = (value: string) => ART_STYLES.find((s) => s.value === value)?.label ?? '';

function writeCover(cover: BookCover, position: number): string {
  const dims = coverDimensions(cover);
  const hasOwnVersions = cover.generatedCoverVersions.length > 0;
  const ownImages = [cover.generatedCover, cover.generatedCoverPrompt, cover.generatedDeskCover, cover.generatedDeskCoverPrompt];
  const versions = hasOwnVersions ? cover.generatedCoverVersions : ownImages.some((t) => t.trim()) ? [legacyVersion(cover)] : [];
  const selected = versions.find((v) => v.id === cover.selectedGeneratedCoverVersionId) ?? versions[0] ?? null;
  const lines = [
    `### ${cover.title.trim() || `Cover ${position}`}`,
    '',
    '#### Physical Layout',
    '',
    field('trim_width_in', cover.trimWidthIn),
    field('trim_height_in', cover.trimHeightIn),
    field('spine_width_in', cover.spineWidthIn),
    field('full_cover_width_in', dims.fullCoverWidthIn),
    field('full_cover_height_in', dims.fullCoverHeightIn),
    field('aspect_ratio', dims.aspectRatio),
    field('bleed_in_optional', cover.bleedIn),
    field('safe_margin_in_optional', cover.safeMarginIn),
    '',
    '#### Cover Structure',
    '',
    field('front_cover_concept_strategy', cover.frontCoverConceptStrategy),
    field('front_cover_visual_description', cover.frontCoverVisualDescription),
    field('back_cover_visual_description', cover.backCoverVisualDescription),
    field('spine_visual_description', cover.spineVisualDescription),
    field('front_cover_focal_elements', cover.frontCoverFocalElements),
    field('back_cover_focal_elements', cover.backCoverFocalElements),
    field('spine_icon_or_emblem_optional', cover.spineIconOrEmblem),
    '',
    '#### Style and Mood',
    '',
    field('art_style', artStyleLabel(cover.artStyle)),
    field('rendering_style', cover.renderingStyle),
    field('color_palette', cover.colorPalette),
    field('lighting_description', cover.lightingDescription),
    field('mood_description', cover.moodDescription),
    field('genre_visual_language', cover.genreVisualLanguage),
    '',
    '#### Production Guidance',
    '',
    field('text_accuracy_guidance', cover.textAccuracyGuidance),
    field('negative_prompt_rules', cover.negativePromptRules),
    field('final_image_goal', cover.finalImageGoal),
    '',
    '#### Desk View Options',
    '',
    field('desk_book_pose', cover.deskBookPose),
    field('desk_camera_angle', cover.deskCameraAngle),
    field('desk_camera_distance', cover.deskCameraDistance),
    field('desk_type', cover.deskType),
    field('desk_room_ambiance', cover.deskRoomAmbiance),
    field('desk_lighting', cover.deskLighting),
    field('desk_mockup_mood_description', cover.deskMockupMoodDescription),
    field('desk_surrounding_objects', cover.deskSurroundingObjects),
    '',
    '#### Generated Cover',
    '',
    ...block(
      imageBlock(
        selected ? selected.flatImage : cover.generatedCover,
        selected ? selected.flatPrompt : cover.generatedCoverPrompt,
        'Generated flat wraparound cover',
      ),
    ),
    '',
    '#### Generated Desk Cover',
    '',
    ...block(
      imageBlock(
        selected ? selected.deskImage : cover.generatedDeskCover,
        selected ? selected.deskPrompt : cover.generatedDeskCoverPrompt,
        'Generated book mockup on desk',
      ),
    ),
    '',
  ];
  if (versions.length > 0) lines.push(versionsBlock(versions, selected?.id ?? ''), '');
  lines.push(
    '#### Front Cover',
    '',
    ...block(imageBlock(cover.front, cover.frontPrompt, 'Front cover')),
    '',
    '#### Back Cover',
    '',
    ...block(imageBlock(cover.back, cover.backPrompt, 'Back cover')),
    '',
    '#### Spine',
    '',
    ...block(imageBlock(cover.spine, cover.spinePrompt, 'Spine')),
  );
  return lines.join('\n').replace(/\s+$/, '');
}

/** The covers a section holds: all of several, a single one only when it has content. */
export function writtenCovers(covers: BookCover[]): BookCover[] {
  if (covers.length > 1) return covers;
  return covers.filter(coverHasContent);
}

/** The section's content for the covers (without its "## Book Covers" line). */
export function writeCoversSection(covers: BookCover[]): string {
  return writtenCovers(covers)
    .map((c, i) => writeCover(c, i + 1))
    .join('\n\n');
}

/**
 * The section as `book.md` should hold it: null (no section) when the file had none and the
 * covers hold nothing worth writing.
 */
export function coversSectionFor(covers: BookCover[], fileHadSection: boolean): string | null {
  if (!fileHadSection && writtenCovers(covers).length === 0) return null;
  return writeCoversSection(covers);
}

// ---- reading --------------------------------------------------------------------------------

/** The largest version comment read; larger ones are skipped. */
export const MAX_VERSION_COMMENT = 256 * 1024;
const MAX_PROVENANCE_IDS = 64;

export const FLAT_SNAPSHOT_KEYS = [
  'bookTitle',
  'subtitleOrSeriesLine',
  'authorName',
  'bookNumber',
  'seriesName',
  'genre',
  'bookType',
  'audienceAgeGroup',
  'audienceSexGender',
  'pointOfView',
  'backCoverTagline',
  'backCoverBlurb',
  'publisherOrImprint',
  'isbn',
  'trimWidthIn',
  'trimHeightIn',
  'spineWidthIn',
  'fullCoverWidthIn',
  'fullCoverHeightIn',
  'aspectRatio',
  'bleedIn',
  'safeMarginIn',
  'frontCoverConceptStrategy',
  'frontCoverVisualDescription',
  'backCoverVisualDescription',
  'spineVisualDescription',
  'frontCoverFocalElements',
  'backCoverFocalElements',
  'spineIconOrEmblem',
  'artStyle',
  'renderingStyle',
  'colorPalette',
  'lightingDescription',
  'moodDescription',
  'genreVisualLanguage',
  'textAccuracyGuidance',
  'negativePromptRules',
  'finalImageGoal',
] as const;

export const DESK_SNAPSHOT_KEYS = [
  'bookPose',
  'cameraAngle',
  'cameraDistance',
  'deskOrSurface',
  'roomOrEnvironment',
  'lightingDescription',
  'mockupMoodDescription',
  'surroundingObjects',
] as const;

function decode(text: string): string | null {
  try {
    return decodeURIComponent(text);
  } catch {
    return null;
  }
}

const own = (record: Record<string, unknown>, key: string) => (Object.hasOwn(record, key) ? record[key] : undefined);

function text(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return '';
}

/** A snapshot of known keys only, values as text, null values dropped. */
function snapshot(value: unknown, keys: readonly string[]): Record<string, string> {
  const out: Record<string, string> = {};
  if (!value || typeof value !== 'object' || Array.isArray(value)) return out;
  for (const key of keys) {
    const v = own(value as Record<string, unknown>, key);
    if (v === null || v === undefined) continue;
    out[key] = typeof v === 'object' ? JSON.stringify(v) : text(v);
  }
  return out;
}

/**
 * A version from the JSON of a comment, which comes from a file anyone may have edited: only
 * the known keys are copied into a fresh record; null when it does not parse or has no id.
 */
export function versionFromJson(json: string, fallbackNumber: number): CoverVersion | null {
  if (json.length > MAX_VERSION_COMMENT) return null;
  let raw: unknown;
  try {
    raw = JSON.parse(json);
  } catch {
    return null;
  }
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return null;
  const r = raw as Record<string, unknown>;
  const id = text(own(r, 'id')).trim();
  if (!id) return null;
  const createdAt = text(own(r, 'createdAt'));
  const ids = own(r, 'provenanceIds');
  return {
    id,
    label: text(own(r, 'label')).trim() || versionLabel(fallbackNumber, createdAt),
    createdAt,
    flatImage: text(own(r, 'flatImage')),
    flatPrompt: text(own(r, 'flatPrompt')),
    flatPromptSnapshot: snapshot(own(r, 'flatPromptSnapshot'), FLAT_SNAPSHOT_KEYS),
    deskImage: text(own(r, 'deskImage')),
    deskPrompt: text(own(r, 'deskPrompt')),
    deskOptionsSnapshot: snapshot(own(r, 'deskOptionsSnapshot'), DESK_SNAPSHOT_KEYS),
    provenanceIds: Array.isArray(ids)
      ? ids
          .map((x) => text(x).trim())
          .filter(Boolean)
          .slice(0, MAX_PROVENANCE_IDS)
      : [],
  };
}

const SUBSECTION = /^####\s/;
const BOLD_KEY = /^\*\*[^*\n]+:\*\*/;

/** The text of a "####" subsection of a cover, or "" when it has none. */
function subsection(lines: string[], name: string): string {
  const start = lines.findIndex((l) => SUBSECTION.test(l) && l.replace(/^####\s+/, '').trim() === name);
  if (start < 0) return '';
  const out: string[] = [];
  for (const line of lines.slice(start + 1)) {
    if (SUBSECTION.test(line)) break;
    out.push(line);
  }
  return out.join('\n').trim();
}

/** A field's value: from after its key to the next bold key or "####" line. */
function fieldValue(lines: string[], key: string): string {
  const marker = `**${key}:**`;
  const start = lines.findIndex((l) => l.startsWith(marker));
  if (start < 0) return '';
  const out = [lines[start].slice(marker.length)];
  for (const line of lines.slice(start + 1)) {
    if (BOLD_KEY.test(line) || line.startsWith('####')) break;
    out.push(line);
  }
  return out.join('\n').trim();
}

const IMAGE_FILE = /\.(png|jpe?g|webp|gif|svg)$/i;
const IMAGE_URL = /^(https?|data|blob|asset):/i;
const PROMPT_COMMENT = /<!--\s*vozododer:image-prompt:([\s\S]*?)\s*-->/;

/** The image and prompt of an image block. */
function readImageBlock(block: string): { image: string; prompt: string } {
  let image = '';
  for (const raw of block.split('\n')) {
    const line = raw.trim();
    const markdown = /^!\[[^\]]*\]\((.*)\)$/.exec(line);
    const wiki = /^!\[\[([^\]|]+)(\|[^\]]*)?\]\]$/.exec(line);
    if (markdown) image = normalizeImageReference(markdown[1]);
    else if (wiki) image = normalizeImageReference(wiki[1]);
    else if (line && !line.startsWith('<!--') && !/\s/.test(line) && (IMAGE_URL.test(line) || IMAGE_FILE.test(line))) image = line;
    if (image) break;
  }
  const comment = PROMPT_COMMENT.exec(block);
  const prompt = comment ? (decode(comment[1].trim()) ?? '') : '';
  return { image, prompt };
}

/** Every image line of a text with its alternative text and the prompt comment after it. */
function imageEntries(block: string): Array<{ alt: string; image: string; prompt: string }> {
  const out: Array<{ alt: string; image: string; prompt: string }> = [];
  for (const raw of block.split('\n')) {
    const line = raw.trim();
    const markdown = /^!\[([^\]]*)\]\((.*)\)$/.exec(line);
    if (markdown) {
      out.push({ alt: markdown[1], image: normalizeImageReference(markdown[2]), prompt: '' });
      continue;
    }
    const comment = PROMPT_COMMENT.exec(line);
    if (comment && out.length > 0 && !out[out.length - 1].prompt) out[out.length - 1].prompt = decode(comment[1].trim()) ?? '';
  }
  return out;
}

/** The versions of a cover's versions subsection, and its selected id (or null). */
function readVersions(block: string): { versions: CoverVersion[]; selected: string | null } {
  const versions: CoverVersion[] = [];
  const comments = [...block.matchAll(/<!--\s*vozododer:cover-version:([\s\S]*?)\s*-->/g)];
  comments.forEach((m, i) => {
    if (m[1].length > MAX_VERSION_COMMENT * 3) return;
    const json = decode(m[1].trim());
    const version = json === null ? null : versionFromJson(json, comments.length - i);
    if (version && !versions.some((v) => v.id === version.id)) versions.push(version);
  });
  // "#####" blocks that no comment stands for (hand-written, or their comment was damaged)
  const parts = block.split(/^#####\s+/m).slice(1);
  parts.forEach((part, i) => {
    const lines = part.split('\n');
    const label = lines[0].trim();
    const id = fieldValue(lines, 'id') || `cover-version-${slugify(label)}-${i + 1}`;
    if (versions.some((v) => v.id === id)) return;
    const images = imageEntries(lines.slice(1).join('\n'));
    const flatEntry = images.find((e) => e.alt === 'Flat generated cover') ?? images.find((e) => e.alt !== 'Desk generated cover');
    const deskEntry = images.find((e) => e.alt === 'Desk generated cover');
    const flat = fieldValue(lines, 'flat_image') || flatEntry?.image || '';
    const desk = fieldValue(lines, 'desk_image') || deskEntry?.image || '';
    const flatPrompt = flatEntry?.prompt ?? '';
    const deskPrompt = deskEntry?.prompt ?? '';
    if (!flat && !desk && !flatPrompt && !deskPrompt) return;
    const createdAt = fieldValue(lines, 'created_at');
    versions.push({
      id,
      label: label || versionLabel(parts.length - i, createdAt),
      createdAt,
      flatImage: flat,
      flatPrompt,
      flatPromptSnapshot: {},
      deskImage: desk,
      deskPrompt,
      deskOptionsSnapshot: {},
      provenanceIds: [],
    });
  });
  const selectedComment = /<!--\s*vozododer:selected-cover-version:([\s\S]*?)\s*-->/.exec(block);
  const selected = selectedComment ? (decode(selectedComment[1].trim()) ?? selectedComment[1].trim()) : null;
  return { versions, selected };
}

function readCover(part: string, position: number): BookCover {
  const all = part.split('\n');
  const lines = all.slice(1);
  const cover = defaultCover(position);
  cover.title = all[0].trim() || `Cover ${position}`;
  const get = (key: string) => fieldValue(lines, key);
  cover.trimWidthIn = get('trim_width_in') || DEFAULT_TRIM_WIDTH;
  cover.trimHeightIn = get('trim_height_in') || DEFAULT_TRIM_HEIGHT;
  cover.spineWidthIn = get('spine_width_in') || DEFAULT_SPINE_WIDTH;
  cover.bleedIn = get('bleed_in_optional');
  cover.safeMarginIn = get('safe_margin_in_optional');
  cover.frontCoverConceptStrategy = get('front_cover_concept_strategy');
  const descriptions: Array<[DescriptionKey, string]> = [
    ['frontCoverVisualDescription', 'front_cover_visual_description'],
    ['backCoverVisualDescription', 'back_cover_visual_description'],
    ['spineVisualDescription', 'spine_visual_description'],
    ['frontCoverFocalElements', 'front_cover_focal_elements'],
    ['backCoverFocalElements', 'back_cover_focal_elements'],
    ['spineIconOrEmblem', 'spine_icon_or_emblem_optional'],
  ];
  for (const [key, name] of descriptions) cover[key] = get(name) || DEFAULT_DESCRIPTIONS[key];
  cover.artStyle = storedArtStyle(get('art_style'));
  cover.renderingStyle = get('rendering_style');
  cover.colorPalette = get('color_palette');
  cover.lightingDescription = get('lighting_description');
  cover.moodDescription = get('mood_description');
  cover.genreVisualLanguage = get('genre_visual_language');
  cover.textAccuracyGuidance = get('text_accuracy_guidance');
  cover.negativePromptRules = get('negative_prompt_rules');
  cover.finalImageGoal = get('final_image_goal');
  cover.deskBookPose = get('desk_book_pose');
  cover.deskCameraAngle = get('desk_camera_angle');
  cover.deskCameraDistance = get('desk_camera_distance');
  cover.deskType = get('desk_type');
  cover.deskRoomAmbiance = get('desk_room_ambiance');
  cover.deskLighting = get('desk_lighting');
  cover.deskMockupMoodDescription = get('desk_mockup_mood_description');
  cover.deskSurroundingObjects = get('desk_surrounding_objects');

  const generated = readImageBlock(subsection(lines, 'Generated Cover'));
  const desk = readImageBlock(subsection(lines, 'Generated Desk Cover'));
  cover.generatedCover = generated.image;
  cover.generatedCoverPrompt = generated.prompt;
  cover.generatedDeskCover = desk.image;
  cover.generatedDeskCoverPrompt = desk.prompt;
  for (const [name, image, prompt] of [
    ['Front Cover', 'front', 'frontPrompt'],
    ['Back Cover', 'back', 'backPrompt'],
    ['Spine', 'spine', 'spinePrompt'],
  ] as const) {
    const block = readImageBlock(subsection(lines, name));
    cover[image] = block.image;
    cover[prompt] = block.prompt;
  }

  const read = readVersions(subsection(lines, 'Generated Cover Versions'));
  let versions = read.versions;
  const selected = read.selected;
  if (versions.length === 0 && (generated.image || generated.prompt || desk.image || desk.prompt)) versions = [legacyVersion(cover)];
  cover.generatedCoverVersions = versions;
  cover.selectedGeneratedCoverVersionId = selected || versions[0]?.id || '';
  const chosen = selectedVersion(cover);
  if (chosen) {
    cover.generatedCover = chosen.flatImage;
    cover.generatedCoverPrompt = chosen.flatPrompt;
    cover.generatedDeskCover = chosen.deskImage;
    cover.generatedDeskCoverPrompt = chosen.deskPrompt;
  }
  return cover;
}

/** The covers of a section's content; an empty or missing section gives one new cover. */
export function readCoversSection(content: string | null): BookCover[] {
  const text = (content ?? '').replace(/\r\n/g, '\n');
  if (!text.trim()) return [defaultCover(1)];
  const parts = text.split(/^###(?=[ \t])/m).slice(1);
  if (parts.length === 0) return [defaultCover(1)];
  return parts.map((part, i) => readCover(part.replace(/^[ \t]+/, ''), i + 1));
}

/**
 * The project-relative asset files a cover refers to (its images and its versions' images):
 * only relative paths inside the book's assets folder; web addresses and anything else are left out.
 */
export function coverAssetRefs(cover: BookCover, checked: (ref: string) => string | null): string[] {
  const refs = [
    cover.generatedCover,
    cover.generatedDeskCover,
    cover.front,
    cover.back,
    cover.spine,
    ...cover.generatedCoverVersions.flatMap((v) => [v.flatImage, v.deskImage]),
  ];
  const out: string[] = [];
  for (const ref of refs) {
    const path = checked(ref);
    if (path && path.startsWith('assets/') && !out.includes(path)) out.push(path);
  }
  return out;
}

/** The asset files a cover owns alone: those no other cover refers to. */
export function ownedAssets(covers: BookCover[], index: number, checked: (ref: string) => string | null): string[] {
  const others = new Set(covers.flatMap((c, i) => (i === index ? [] : coverAssetRefs(c, checked))));
  return coverAssetRefs(covers[index], checked).filter((ref) => !others.has(ref));
}
