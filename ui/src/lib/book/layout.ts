// The interior layout of the printed book: its settings with their defaults and accepted values,
// the normalising that every loaded or sent value passes through, the fields of the print
// preview's groups, and the key that tells when the live preview is out of date.

export type TrimSizePreset = '5x8' | '5.25x8' | '5.5x8.5' | '6x9' | 'a5' | 'us-letter' | 'custom';
export type LengthUnit = 'in' | 'mm';

export interface BookLayoutSettings {
  trimSizePreset: TrimSizePreset;
  customTrimSize?: { width: number; height: number; unit: LengthUnit };
  margins: { top: number; bottom: number; inside: number; outside: number; unit: LengthUnit };
  typography: {
    bodyFontFamily: string;
    headingFontFamily: string;
    fontSizePt: number;
    lineHeight: number;
    paragraphIndentIn: number;
    paragraphSpacingPt: number;
    textAlign: 'left' | 'justify';
  };
  sceneBreak: { style: 'blank-line' | 'asterism' | 'custom'; customText: string };
  pageNumbers: {
    enabled: boolean;
    style: 'none' | 'bottom-center' | 'bottom-outside' | 'top-outside';
    startMainMatterAt: number;
    frontMatterRoman: boolean;
  };
  runningHeaders: {
    enabled: boolean;
    style: 'none' | 'book-title' | 'chapter-title' | 'author-left-title-right';
    includeOnChapterStartPages: boolean;
  };
  chapters: {
    startBehavior: 'next-page' | 'right-page';
    showChapterNumber: boolean;
    showChapterTitle: boolean;
    dropCapFirstParagraph: boolean;
    spacingBeforePt: number;
    spacingAfterPt: number;
  };
  tableOfContents: {
    enabled: boolean;
    title: string;
    includeActs: boolean;
    includeChapters: boolean;
    includeScenes: boolean;
    showPageNumbers: boolean;
    fontSizePt: number;
    lineHeight: number;
    titleSpacingPt: number;
    entrySpacingPt: number;
    indentPt: number;
  };
  export: { pdfProfile: 'standard' | 'press-ready'; includeBleed: boolean; bleedIn: number; cropMarks: boolean };
}

export const TRIM_SIZE_PRESETS: readonly TrimSizePreset[] = ['5x8', '5.25x8', '5.5x8.5', '6x9', 'a5', 'us-letter', 'custom'];

export function defaultLayoutSettings(): BookLayoutSettings {
  return {
    trimSizePreset: '6x9',
    margins: { top: 0.75, bottom: 0.75, inside: 0.75, outside: 0.75, unit: 'in' },
    typography: {
      bodyFontFamily: 'Georgia',
      headingFontFamily: 'Georgia',
      fontSizePt: 11,
      lineHeight: 1.45,
      paragraphIndentIn: 1.25,
      paragraphSpacingPt: 0,
      textAlign: 'justify',
    },
    sceneBreak: { style: 'asterism', customText: '* * *' },
    pageNumbers: { enabled: true, style: 'bottom-center', startMainMatterAt: 1, frontMatterRoman: false },
    runningHeaders: { enabled: false, style: 'none', includeOnChapterStartPages: false },
    chapters: {
      startBehavior: 'next-page',
      showChapterNumber: true,
      showChapterTitle: true,
      dropCapFirstParagraph: false,
      spacingBeforePt: 0,
      spacingAfterPt: 18,
    },
    tableOfContents: {
      enabled: true,
      title: 'Contents',
      includeActs: true,
      includeChapters: true,
      includeScenes: false,
      showPageNumbers: true,
      fontSizePt: 10.5,
      lineHeight: 1.2,
      titleSpacingPt: 10,
      entrySpacingPt: 4,
      indentPt: 18,
    },
    export: { pdfProfile: 'standard', includeBleed: false, bleedIn: 0.125, cropMarks: false },
  };
}

// ---- normalising --------------------------------------------------------------------------------

type Obj = Record<string, unknown>;

function isObject(value: unknown): value is Obj {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** A finite number, also from non-empty numeric text; else null. */
export function numberOf(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'string' && value.trim() !== '') {
    const n = Number(value.trim());
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

const positive = (fallback: number) => (v: unknown) => {
  const n = numberOf(v);
  return n !== null && n > 0 ? n : fallback;
};
const nonNegative = (fallback: number) => (v: unknown) => {
  const n = numberOf(v);
  return n !== null && n >= 0 ? n : fallback;
};
const wholeFromOne = (fallback: number) => (v: unknown) => {
  const n = numberOf(v);
  return n !== null && n >= 1 ? Math.floor(n) : fallback;
};
const bool = (fallback: boolean) => (v: unknown) => (typeof v === 'boolean' ? v : fallback);
const text = (fallback: string) => (v: unknown) => (typeof v === 'string' ? v : fallback);
const choice =
  <T extends string>(allowed: readonly T[], fallback: T) =>
  (v: unknown): T =>
    typeof v === 'string' && (allowed as readonly string[]).includes(v) ? (v as T) : fallback;

type Rule = (value: unknown) => unknown;

function group<T extends object>(raw: unknown, defaults: T, rules: Partial<Record<keyof T, (fallback: never) => Rule>>): T {
  const source = isObject(raw) ? raw : {};
  const out = { ...defaults } as Record<string, unknown>;
  for (const [key, make] of Object.entries(rules) as Array<[string, (fallback: unknown) => Rule]>) {
    if (key in source) out[key] = make((defaults as Record<string, unknown>)[key])(source[key]);
  }
  return out as T;
}

const UNITS: readonly LengthUnit[] = ['in', 'mm'];

function customTrimSize(raw: unknown): BookLayoutSettings['customTrimSize'] {
  if (!isObject(raw)) return undefined;
  const width = numberOf(raw.width);
  const height = numberOf(raw.height);
  if (width === null || height === null || width <= 0 || height <= 0) return undefined;
  return { width, height, unit: choice(UNITS, 'in')(raw.unit) };
}

/** Settings from any value: the defaults, with each key taken where it is of the accepted kind. */
export function normalizeLayoutSettings(raw: unknown): BookLayoutSettings {
  const d = defaultLayoutSettings();
  const source = isObject(raw) ? raw : {};
  const out: BookLayoutSettings = {
    trimSizePreset: choice(TRIM_SIZE_PRESETS, d.trimSizePreset)(source.trimSizePreset),
    margins: group(source.margins, d.margins, {
      top: positive,
      bottom: positive,
      inside: positive,
      outside: positive,
      unit: () => choice(UNITS, 'in'),
    }),
    typography: group(source.typography, d.typography, {
      bodyFontFamily: text,
      headingFontFamily: text,
      fontSizePt: positive,
      lineHeight: positive,
      paragraphIndentIn: nonNegative,
      paragraphSpacingPt: nonNegative,
      textAlign: () => choice(['left', 'justify'] as const, 'justify'),
    }),
    sceneBreak: group(source.sceneBreak, d.sceneBreak, {
      style: () => choice(['blank-line', 'asterism', 'custom'] as const, 'asterism'),
      customText: text,
    }),
    pageNumbers: group(source.pageNumbers, d.pageNumbers, {
      enabled: bool,
      style: () => choice(['none', 'bottom-center', 'bottom-outside', 'top-outside'] as const, 'bottom-center'),
      startMainMatterAt: wholeFromOne,
      frontMatterRoman: bool,
    }),
    runningHeaders: group(source.runningHeaders, d.runningHeaders, {
      enabled: bool,
      style: () => choice(['none', 'book-title', 'chapter-title', 'author-left-title-right'] as const, 'none'),
      includeOnChapterStartPages: bool,
    }),
    chapters: group(source.chapters, d.chapters, {
      startBehavior: () => choice(['next-page', 'right-page'] as const, 'next-page'),
      showChapterNumber: bool,
      showChapterTitle: bool,
      dropCapFirstParagraph: bool,
      spacingBeforePt: nonNegative,
      spacingAfterPt: nonNegative,
    }),
    tableOfContents: group(source.tableOfContents, d.tableOfContents, {
      enabled: bool,
      title: text,
      includeActs: bool,
      includeChapters: bool,
      includeScenes: bool,
      showPageNumbers: bool,
      fontSizePt: positive,
      lineHeight: positive,
      titleSpacingPt: nonNegative,
      entrySpacingPt: nonNegative,
      indentPt: nonNegative,
    }),
    export: group(source.export, d.export, {
      pdfProfile: () => choice(['standard', 'press-ready'] as const, 'standard'),
      includeBleed: bool,
      bleedIn: nonNegative,
      cropMarks: bool,
    }),
  };
  const custom = customTrimSize(source.customTrimSize);
  if (custom) out.customTrimSize = custom;
  return out;
}

// ---- the live preview -----------------------------------------------------------------------------

/** The key of a preview: a new generation is due when it differs from the last one's. */
export function previewKey(bookPath: string, settings: BookLayoutSettings): string {
  return `preview-pdf:${bookPath}:${JSON.stringify(settings)}`;
}

/** The number a field's typed text stands for, or null while it is not one yet ("", "-", "."). */
export function typedNumber(typed: string): number | null {
  const t = typed.trim();
  if (t === '' || t === '-' || t === '.' || t === '-.') return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

// ---- the form's fields ----------------------------------------------------------------------------

export type SettingsGroupId = 'page' | 'type' | 'structure' | 'toc';

export const SETTINGS_GROUPS: ReadonlyArray<{ id: SettingsGroupId; label: string }> = [
  { id: 'page', label: 'Page' },
  { id: 'type', label: 'Type' },
  { id: 'structure', label: 'Structure' },
  { id: 'toc', label: 'TOC' },
];

export const TRIM_SIZE_CHOICES: ReadonlyArray<{ value: TrimSizePreset; label: string }> = [
  { value: '6x9', label: 'Paperback 6 x 9' },
  { value: '5.5x8.5', label: 'Paperback 5.5 x 8.5' },
  { value: '5x8', label: 'Paperback 5 x 8' },
  { value: '5.25x8', label: 'Paperback 5.25 x 8' },
  { value: 'a5', label: 'A5' },
  { value: 'us-letter', label: 'US Letter' },
  { value: 'custom', label: 'Custom' },
];

export const FONT_CHOICES = [
  'Georgia',
  'Times New Roman',
  'Palatino',
  'Hoefler Text',
  'Baskerville',
  'Garamond',
  'Helvetica',
  'Arial',
  'Courier New',
] as const;

export const SCENE_BREAK_CHOICES = [
  { value: 'asterism', label: '* * *' },
  { value: 'blank-line', label: 'Blank line' },
  { value: 'custom', label: 'Custom' },
] as const;

export const PAGE_NUMBER_CHOICES = [
  { value: 'bottom-center', label: 'Bottom center' },
  { value: 'bottom-outside', label: 'Bottom outside' },
  { value: 'top-outside', label: 'Top outside' },
  { value: 'none', label: 'None' },
] as const;

export const CHAPTER_START_CHOICES = [
  { value: 'next-page', label: 'Next available page' },
  { value: 'right-page', label: 'Right-facing page' },
] as const;

/** The custom trim size, starting from 6 x 9 in when none is set. */
export function customTrimOf(settings: BookLayoutSettings): { width: number; height: number; unit: LengthUnit } {
  return settings.customTrimSize ?? { width: 6, height: 9, unit: 'in' };
}
