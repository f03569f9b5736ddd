// The covers tab of the book panel: the covers of the open book (read from and written into the
// book details' "Book Covers" section), the one selected, the preview mode, and the work of the
// tab: generating, uploading, downloading and deleting cover images, and the AI drafts.
import { assetUrl, commandBridge, errorText, openDialog, revealInFileManager } from '$lib/bridge';
import type { BookDetails } from '$lib/book/book-file';
import { checkedAssetRef } from '$lib/codex/images';
import {
  coverDimensions,
  coversSectionFor,
  defaultCover,
  deskImageOf,
  emptyVersion,
  flatImageOf,
  importedLabel,
  isDefaultDescription,
  isEmptyVersion,
  ownedAssets,
  readCoversSection,
  selectedVersion,
  versionLabel,
  type BookCover,
  type CoverVersion,
} from '$lib/covers/cover-file';
import { audienceMarketFeel, deskMockupPrompt, deskOptionsSnapshot, flatCoverPrompt, flatPromptSnapshot } from '$lib/covers/prompts';
import {
  allowedArtStyles,
  allowedChoices,
  allowedGenreVisualLanguages,
  COLOR_PALETTES,
  genreVisualLanguages,
  LIGHTING,
  matchAnswer,
  matchArtStyle,
  MOODS,
  RENDERING_STYLES,
} from '$lib/covers/vocabularies';
import { artStyle } from '$lib/ai/art-styles';
import { noteAi } from '../ai/ai-note.svelte';
import { aiModel, refreshUsageSoon, requireAiCredentials } from '../ai/ai.svelte';
import { bookPanel, saveBookSummary } from '../book/book-panel.svelte';
import { onBookCacheReset } from '../state/hooks';
import { mainPane } from '../state/main-pane.svelte';
import { openedBook } from '../state/opened-book.svelte';

export type CoverPanel = 'generated' | 'deskGenerated' | 'deskOptions' | 'physical' | 'structure' | 'style' | 'production';
export type PreviewMode = 'flat' | 'desk';

class CoversState {
  list = $state<BookCover[]>([defaultCover(1)]);
  index = $state(0);
  mode = $state<PreviewMode>('flat');
  showGuides = $state(true);
  collapsed = $state<Record<CoverPanel, boolean>>({
    generated: false,
    deskGenerated: false,
    deskOptions: false,
    physical: false,
    structure: false,
    style: false,
    production: false,
  });
  generating = $state(false);
  generatingDesk = $state(false);
  drafting = $state(false);
  styling = $state(false);
  uploading = $state(false);
  deleting = $state(false);
  /** Shown images by reference: the address the page loads them from. */
  urls = $state<Record<string, string>>({});
  review = $state<{ open: boolean; kind: PreviewMode }>({ open: false, kind: 'flat' });
  deleteOpen = $state(false);

  /** The section text last read or written, and whether the file had the section then. */
  section: string | null | undefined = undefined;
  hadSection = false;

  current = $derived(this.list[Math.min(this.index, this.list.length - 1)]);
}

export const covers = new CoversState();

/**
 * A key of each cover of `covers.list`, in the same order: a generation finds its cover again by
 * it when it answers, whatever was renamed, added or deleted meanwhile. Kept in the page only.
 */
let nextKey = 0;
let keys: number[] = [++nextKey];
const freshKeys = (count: number) => Array.from({ length: count }, () => ++nextKey);

/** Reads the covers again when the book details' section changed from outside the tab. */
export function syncCovers(details: BookDetails | null): void {
  if (!details) return;
  if (details.coversSection === covers.section) return;
  const before = covers.list;
  covers.section = details.coversSection;
  covers.hadSection = details.coversSection !== null;
  covers.list = readCoversSection(details.coversSection);
  // read again from outside: a cover of the same place and title is taken as the same cover
  keys = covers.list.map((c, i) => (i < keys.length && before[i]?.title === c.title ? keys[i] : ++nextKey));
  covers.index = Math.min(covers.index, covers.list.length - 1);
}

/** Puts the covers into the book details (unsaved until the book is saved). */
function writeCovers(list: BookCover[]): void {
  const details = openedBook.bookDetails;
  if (keys.length !== list.length) keys = freshKeys(list.length);
  covers.list = list;
  covers.index = Math.max(0, Math.min(covers.index, list.length - 1));
  if (!details) return;
  const section = coversSectionFor(list, covers.hadSection);
  covers.section = section;
  openedBook.setDetails({ ...details, coversSection: section });
}

function patchCover(index: number, patch: Partial<BookCover>): void {
  if (!covers.list[index]) return;
  writeCovers(covers.list.map((c, i) => (i === index ? { ...c, ...patch } : c)));
}

/** Changes a field of the selected cover. */
export function setCoverField<K extends keyof BookCover>(key: K, value: BookCover[K]): void {
  patchCover(covers.index, { [key]: value } as Partial<BookCover>);
}

export function selectCover(index: number): void {
  covers.index = Math.max(0, Math.min(index, covers.list.length - 1));
  covers.mode = 'flat';
}

export async function newCover(): Promise<void> {
  keys = [...keys, ++nextKey];
  writeCovers([...covers.list, defaultCover(covers.list.length + 1)]);
  covers.index = covers.list.length - 1;
  covers.mode = 'flat';
  await saveBookSummary();
}

// ---- images shown -------------------------------------------------------------------------

const WEB = /^(https?:|data:|blob:)/i;

/** Looks up the files behind references not yet shown. */
export async function resolveImages(refs: string[]): Promise<void> {
  const doc = bookPanel.doc;
  if (!doc) return;
  for (const ref of refs) {
    if (!ref || covers.urls[ref] !== undefined) continue;
    if (WEB.test(ref)) {
      covers.urls = { ...covers.urls, [ref]: ref };
      continue;
    }
    covers.urls = { ...covers.urls, [ref]: '' };
    try {
      const asset = await commandBridge('resolve_asset', {
        projectPath: doc.projectPath,
        documentPath: doc.relativePath,
        assetRef: ref,
      });
      if (asset?.resolvedPath) covers.urls = { ...covers.urls, [ref]: assetUrl(asset.resolvedPath) };
    } catch {
      // a missing file shows as a placeholder
    }
  }
}

function remember(ref: string, resolvedPath: string): void {
  covers.urls = { ...covers.urls, [ref]: assetUrl(resolvedPath) };
}

// ---- prompts ----------------------------------------------------------------------------

function bookOrNull(): BookDetails | null {
  return openedBook.bookDetails;
}

/** The prompt the review dialog shows: the selected version's, else the one built now. */
export function reviewPromptText(kind: PreviewMode): string {
  const book = bookOrNull();
  const cover = covers.current;
  if (!book || !cover) return '';
  const version = selectedVersion(cover);
  if (kind === 'flat') return version?.flatPrompt.trim() ? version.flatPrompt : flatCoverPrompt(book, cover);
  return version?.deskPrompt.trim() ? version.deskPrompt : deskMockupPrompt(cover);
}

export async function copyReviewPrompt(): Promise<void> {
  try {
    await navigator.clipboard.writeText(reviewPromptText(covers.review.kind));
    noteAi('ImageGen prompt copied');
  } catch (error) {
    mainPane.setStatus(errorText(error));
  }
}

// ---- generation ---------------------------------------------------------------------------

function target(): { projectPath: string; bookPath: string; book: BookDetails; index: number; key: number; cover: BookCover } | null {
  const doc = bookPanel.doc;
  const book = openedBook.bookDetails;
  const cover = covers.current;
  if (!doc || !book || !cover) return null;
  const index = covers.list.indexOf(cover);
  return { projectPath: doc.projectPath, bookPath: doc.relativePath, book, index, key: keys[index] ?? 0, cover };
}

/** Whether the same book is still open after a command came back. */
const stillOpen = (projectPath: string) => bookPanel.doc?.projectPath === projectPath && !!openedBook.bookDetails;

function dimensionsRequest(cover: BookCover) {
  const dims = coverDimensions(cover);
  return {
    trimWidthIn: cover.trimWidthIn,
    trimHeightIn: cover.trimHeightIn,
    spineWidthIn: cover.spineWidthIn,
    fullCoverWidthIn: dims.fullCoverWidthIn,
    fullCoverHeightIn: dims.fullCoverHeightIn,
    aspectRatioDecimal: dims.aspectRatioDecimal,
  };
}

/** The cover with a new flat image: the empty selected version filled, else a new one in front. */
export function withFlatImage(cover: BookCover, fill: (v: CoverVersion) => CoverVersion, imported: boolean): BookCover {
  const versions = cover.generatedCoverVersions;
  const chosen = selectedVersion(cover);
  let next: CoverVersion[];
  let id: string;
  if (chosen && isEmptyVersion(chosen)) {
    const label = imported ? importedLabel(chosen.createdAt) : versionLabel(versions.length, chosen.createdAt);
    const filled = fill({ ...chosen, label });
    next = versions.map((v) => (v === chosen ? filled : v));
    id = filled.id;
  } else {
    const createdAt = new Date().toISOString();
    const fresh = fill(emptyVersion(imported ? importedLabel(createdAt) : versionLabel(versions.length + 1, createdAt), createdAt));
    next = [fresh, ...versions];
    id = fresh.id;
  }
  const selected = next.find((v) => v.id === id)!;
  return {
    ...cover,
    generatedCoverVersions: next,
    selectedGeneratedCoverVersionId: id,
    generatedCover: selected.flatImage,
    generatedCoverPrompt: selected.flatPrompt,
    generatedDeskCover: selected.deskImage,
    generatedDeskCoverPrompt: selected.deskPrompt,
  };
}

/** Replaces the cover of that key, wherever it is now; false when it was deleted meanwhile. */
function replaceCover(key: number, next: (current: BookCover) => BookCover): boolean {
  const index = keys.indexOf(key);
  if (index < 0 || !covers.list[index]) return false;
  writeCovers(covers.list.map((c, i) => (i === index ? next(c) : c)));
  return true;
}

export async function generateCover(): Promise<void> {
  const at = target();
  if (!at || covers.generating) return;
  mainPane.setStatus('');
  covers.generating = true;
  try {
    const credentials = await requireAiCredentials();
    const prompt = flatCoverPrompt(at.book, at.cover);
    const snapshot = flatPromptSnapshot(at.book, at.cover);
    const result = await commandBridge('generate_book_cover_image', {
      request: {
        projectPath: at.projectPath,
        bookPath: at.bookPath,
        bookTitle: at.book.title,
        authorName: at.book.authorName,
        finalPrompt: prompt,
        ...dimensionsRequest(at.cover),
        model: aiModel('book_cover_generation'),
        ...credentials,
      },
    });
    refreshUsageSoon(at.projectPath);
    if (!stillOpen(at.projectPath)) return;
    remember(result.relativePath, result.resolvedPath);
    const placed = replaceCover(at.key, (c) =>
      withFlatImage(
        c,
        (v) => ({
          ...v,
          flatImage: result.relativePath,
          flatPrompt: result.prompt || prompt,
          flatPromptSnapshot: snapshot,
          provenanceIds: result.provenanceId ? [...v.provenanceIds, result.provenanceId] : v.provenanceIds,
        }),
        false,
      ),
    );
    if (!placed) return;
    covers.mode = 'flat';
    noteAi(`Generated wraparound cover at ${result.size ?? ''}.`);
    await saveBookSummary();
  } catch (error) {
    mainPane.setStatus(errorText(error));
  } finally {
    covers.generating = false;
  }
}

export async function generateDeskView(): Promise<void> {
  const at = target();
  if (!at || covers.generatingDesk) return;
  mainPane.setStatus('');
  const flat = flatImageOf(at.cover);
  if (!flat) {
    mainPane.setStatus('Generate the flat cover before creating the desk view.');
    return;
  }
  // the version whose flat image is the reference: the mock-up is that version's
  const versionId = selectedVersion(at.cover)?.id ?? null;
  covers.generatingDesk = true;
  try {
    const credentials = await requireAiCredentials();
    const prompt = deskMockupPrompt(at.cover);
    const snapshot = deskOptionsSnapshot(at.cover);
    const result = await commandBridge('generate_book_cover_desk_mockup_image', {
      request: {
        projectPath: at.projectPath,
        bookPath: at.bookPath,
        bookTitle: at.book.title,
        authorName: at.book.authorName,
        finalPrompt: prompt,
        referenceCoverPath: flat,
        ...dimensionsRequest(at.cover),
        model: aiModel('book_cover_desk_mockup_generation'),
        ...credentials,
      },
    });
    refreshUsageSoon(at.projectPath);
    if (!stillOpen(at.projectPath)) return;
    remember(result.relativePath, result.resolvedPath);
    let shown = true;
    const placed = replaceCover(at.key, (c) => {
      const own = versionId ? c.generatedCoverVersions.find((v) => v.id === versionId) : null;
      if (versionId && !own) {
        shown = false;
        return c;
      }
      const chosen = own ?? selectedVersion(c) ?? emptyVersion(versionLabel(1, new Date().toISOString()));
      const ids =
        result.provenanceId && !chosen.provenanceIds.includes(result.provenanceId)
          ? [...chosen.provenanceIds, result.provenanceId]
          : chosen.provenanceIds;
      const updated: CoverVersion = {
        ...chosen,
        deskImage: result.relativePath,
        deskPrompt: result.prompt || prompt,
        deskOptionsSnapshot: snapshot,
        provenanceIds: ids,
      };
      const has = c.generatedCoverVersions.some((v) => v.id === chosen.id);
      const versions = has ? c.generatedCoverVersions.map((v) => (v.id === chosen.id ? updated : v)) : [updated, ...c.generatedCoverVersions];
      // another version chosen meanwhile stays the one shown
      shown = !has || selectedVersion(c)?.id === chosen.id;
      if (!shown) return { ...c, generatedCoverVersions: versions };
      return {
        ...c,
        generatedCoverVersions: versions,
        selectedGeneratedCoverVersionId: updated.id,
        generatedDeskCover: updated.deskImage,
        generatedDeskCoverPrompt: updated.deskPrompt,
      };
    });
    if (!placed) return;
    if (shown) covers.mode = 'desk';
    noteAi(`Generated desk view at ${result.size ?? ''}.`);
    await saveBookSummary();
  } catch (error) {
    mainPane.setStatus(errorText(error));
  } finally {
    covers.generatingDesk = false;
  }
}

export async function uploadFlatCover(): Promise<void> {
  const at = target();
  if (!at || covers.uploading) return;
  mainPane.setStatus('');
  covers.uploading = true;
  try {
    const picked = await openDialog({
      title: 'Choose a flat wraparound cover image',
      multiple: false,
      filters: [{ name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'webp'] }],
    });
    const sourcePath = Array.isArray(picked) ? picked[0] : picked;
    if (!sourcePath) return;
    const result = await commandBridge('import_book_cover_asset', {
      request: { projectPath: at.projectPath, bookPath: at.bookPath, coverIndex: Math.max(0, at.index), coverPart: 'generated', sourcePath },
    });
    if (!stillOpen(at.projectPath)) return;
    remember(result.relativePath, result.resolvedPath);
    const placed = replaceCover(at.key, (c) => withFlatImage(c, (v) => ({ ...v, flatImage: result.relativePath }), true));
    if (!placed) return;
    covers.mode = 'flat';
    noteAi('Imported flat cover image.');
    await saveBookSummary();
  } catch (error) {
    mainPane.setStatus(errorText(error));
  } finally {
    covers.uploading = false;
  }
}

export async function downloadImage(kind: PreviewMode): Promise<void> {
  const doc = bookPanel.doc;
  const cover = covers.current;
  if (!doc || !cover) return;
  mainPane.setStatus('');
  const ref = kind === 'flat' ? flatImageOf(cover) : deskImageOf(cover);
  if (!ref) {
    noteAi(kind === 'flat' ? 'Generate or upload a flat cover image before downloading.' : 'Generate a desk view before downloading.');
    return;
  }
  try {
    const file = checkedAssetRef(ref);
    if (!file) throw new Error('Only local project images can be downloaded.');
    const result = await commandBridge('export_project_asset_to_desktop', {
      request: { projectPath: doc.projectPath, assetRef: file },
    });
    noteAi(`Downloaded to ${result.desktopPath}`);
    await revealInFileManager(result.desktopPath).catch(() => {});
  } catch (error) {
    mainPane.setStatus(errorText(error));
  }
}

/** Shows an earlier version of the selected cover again; the book is saved. */
export async function selectVersion(id: string): Promise<void> {
  const cover = covers.current;
  const version = cover?.generatedCoverVersions.find((v) => v.id === id);
  if (!cover || !version || cover.selectedGeneratedCoverVersionId === id) return;
  patchCover(covers.index, {
    selectedGeneratedCoverVersionId: id,
    generatedCover: version.flatImage,
    generatedCoverPrompt: version.flatPrompt,
    generatedDeskCover: version.deskImage,
    generatedDeskCoverPrompt: version.deskPrompt,
  });
  if (!version.deskImage) covers.mode = 'flat';
  noteAi(`Showing ${version.label}.`);
  await saveBookSummary();
}

// ---- text drafts ----------------------------------------------------------------------------

function styleRequest(book: BookDetails) {
  return {
    bookTitle: book.title,
    genre: book.genre,
    audienceMarketFeel: audienceMarketFeel(book),
  };
}

export async function draftFrontDescription(): Promise<void> {
  const at = target();
  if (!at || covers.drafting) return;
  mainPane.setStatus('');
  covers.drafting = true;
  try {
    const credentials = await requireAiCredentials();
    const c = at.cover;
    const result = await commandBridge('generate_book_cover_image_prompt', {
      request: {
        projectPath: at.projectPath,
        bookPath: at.bookPath,
        coverPart: 'front',
        currentPrompt: isDefaultDescription('frontCoverVisualDescription', c.frontCoverVisualDescription) ? '' : c.frontCoverVisualDescription,
        ...styleRequest(at.book),
        genreVisualLanguage: c.genreVisualLanguage,
        frontCoverConceptStrategy: c.frontCoverConceptStrategy,
        artStyle: artStyle(c.artStyle)?.label ?? '',
        renderingStyle: c.renderingStyle,
        colorPalette: c.colorPalette,
        lightingDescription: c.lightingDescription,
        moodDescription: c.moodDescription,
        model: aiModel('book_cover_image_prompt'),
        reasoningEffort: 'medium',
        verbosity: 'low',
        ...credentials,
      },
    });
    refreshUsageSoon(at.projectPath);
    if (!stillOpen(at.projectPath)) return;
    if (!replaceCover(at.key, (cur) => ({ ...cur, frontCoverVisualDescription: result.prompt }))) return;
    noteAi(result.contextSummary?.trim() || 'Drafted front cover visual description from the current book context.');
  } catch (error) {
    mainPane.setStatus(errorText(error));
  } finally {
    covers.drafting = false;
  }
}

export async function setStyleDefaults(): Promise<void> {
  const at = target();
  if (!at || covers.styling) return;
  mainPane.setStatus('');
  covers.styling = true;
  try {
    const credentials = await requireAiCredentials();
    const c = at.cover;
    const answer = await commandBridge('generate_book_cover_style_defaults', {
      request: {
        projectPath: at.projectPath,
        bookPath: at.bookPath,
        ...styleRequest(at.book),
        backCoverTagline: at.book.backCoverTagline,
        backCoverBlurb: at.book.backCoverBlurb,
        frontCoverVisualDescription: isDefaultDescription('frontCoverVisualDescription', c.frontCoverVisualDescription)
          ? ''
          : c.frontCoverVisualDescription,
        allowedArtStyleChoices: allowedArtStyles(),
        allowedRenderingStyleChoices: allowedChoices(RENDERING_STYLES),
        allowedColorPaletteChoices: allowedChoices(COLOR_PALETTES),
        allowedLightingDescriptionChoices: allowedChoices(LIGHTING),
        allowedMoodDescriptionChoices: allowedChoices(MOODS),
        allowedGenreVisualLanguageChoices: allowedGenreVisualLanguages(at.book.genre),
        model: aiModel('book_cover_style_defaults'),
        reasoningEffort: 'medium',
        verbosity: 'low',
        ...credentials,
      },
    });
    refreshUsageSoon(at.projectPath);
    if (!stillOpen(at.projectPath)) return;
    const pick = (list: Parameters<typeof matchAnswer>[0], key: keyof typeof answer, kept: string) => matchAnswer(list, answer?.[key]) ?? kept;
    const placed = replaceCover(at.key, (cur) => ({
      ...cur,
      artStyle: matchArtStyle(answer?.art_style),
      renderingStyle: pick(RENDERING_STYLES, 'rendering_style', cur.renderingStyle),
      colorPalette: pick(COLOR_PALETTES, 'color_palette', cur.colorPalette),
      lightingDescription: pick(LIGHTING, 'lighting_description', cur.lightingDescription),
      moodDescription: pick(MOODS, 'mood_description', cur.moodDescription),
      genreVisualLanguage: pick(genreVisualLanguages(at.book.genre), 'genre_visual_language', cur.genreVisualLanguage),
    }));
    if (placed) noteAi('Set style and mood defaults from the current book context.');
  } catch (error) {
    mainPane.setStatus(errorText(error));
  } finally {
    covers.styling = false;
  }
}

// ---- deleting -----------------------------------------------------------------------------

/** "Delete book cover": its own asset files go one by one, then the cover; the book is saved. */
export async function deleteSelectedCover(): Promise<void> {
  const doc = bookPanel.doc;
  const index = Math.min(covers.index, covers.list.length - 1);
  const cover = covers.list[index];
  if (!doc || !cover || covers.deleting) return;
  mainPane.setStatus('');
  covers.deleting = true;
  const title = cover.title.trim() || `Cover ${index + 1}`;
  try {
    const files = ownedAssets(covers.list, index, checkedAssetRef);
    for (const file of files) {
      await commandBridge('delete_project_asset', { request: { projectPath: doc.projectPath, assetRef: file } });
      const { [file]: _gone, ...rest } = covers.urls;
      covers.urls = rest;
    }
    const rest = covers.list.filter((_, i) => i !== index);
    keys = keys.filter((_, i) => i !== index);
    covers.index = Math.min(index, Math.max(0, rest.length - 1));
    writeCovers(rest.length ? rest : [defaultCover(1)]);
    covers.mode = 'flat';
    covers.deleteOpen = false;
    noteAi(files.length ? `Deleted ${title} and ${files.length} asset${files.length === 1 ? '' : 's'}.` : `Deleted ${title}.`);
    await saveBookSummary();
  } catch (error) {
    mainPane.setStatus(errorText(error));
  } finally {
    covers.deleting = false;
  }
}

// Another book opened, or this one opened anew: its covers are read again from its details.
onBookCacheReset(() => {
  covers.section = undefined;
  keys = freshKeys(1);
  covers.list = [defaultCover(1)];
  covers.index = 0;
  covers.mode = 'flat';
  covers.urls = {};
  covers.review = { open: false, kind: 'flat' };
  covers.deleteOpen = false;
});
