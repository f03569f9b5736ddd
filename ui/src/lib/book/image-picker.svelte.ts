// The prose image picker: the codex images of the open book by section, and putting the chosen
// one into the prose at an insertion point or in place of an image already there.
import { assetUrl, commandBridge, errorText } from '$lib/bridge';
import { entryImageReferences, fileNameOf, imageMarkdown, isLoadableAddress, type PickerImage } from '$lib/book/image-picker';
import { annotations } from '$lib/annotations/annotations.svelte';
import { session } from '$lib/editor/session.svelte';
import { readFrontmatter } from '$lib/vocabulary';
import { CODEX_SECTIONS, workspace } from '../state/workspace.svelte';
import { openedBook, treeKey } from '../state/opened-book.svelte';
import { openedDocument } from '../state/opened-document.svelte';

export interface ReplaceTarget {
  imageSrc: string;
  imageAlt: string;
}

class ImagePicker {
  open = $state(false);
  mode = $state<'insert' | 'replace'>('insert');
  offset = $state<number | null>(null);
  target = $state<ReplaceTarget | null>(null);
  images = $state<Record<string, PickerImage[]>>({});
  section = $state<string>('Characters');
  index = $state(0);
  loading = $state(false);
  error = $state('');
  busy = $state(false);
  /** Called after a replacement, for views that keep the replaced image's layout. */
  onReplaced: ((src: string, alt: string) => Promise<void> | void) | null = null;

  shown = $derived(this.images[this.section] ?? []);
  chosen = $derived(this.shown[this.index] ?? null);
  total = $derived(Object.values(this.images).reduce((n, list) => n + list.length, 0));
}

export const picker = new ImagePicker();

/** Opens the picker to insert at a body offset, or to replace an image of the open document. */
export function openImagePicker(
  mode: 'insert' | 'replace',
  {
    offset = null,
    target = null,
    onReplaced = null,
  }: { offset?: number | null; target?: ReplaceTarget | null; onReplaced?: ((src: string, alt: string) => Promise<void> | void) | null } = {},
): void {
  session.insertMenu = null;
  session.slashMenu = null;
  picker.mode = mode;
  picker.offset = mode === 'insert' ? offset : null;
  picker.target = mode === 'replace' ? target : null;
  picker.onReplaced = onReplaced;
  picker.index = 0;
  picker.error = '';
  picker.open = true;
  void loadPickerImages(openedBook.bookPath);
}

export function closeImagePicker(): void {
  if (picker.busy) return;
  picker.open = false;
}

export function chooseSection(section: string): void {
  picker.section = section;
  picker.index = 0;
}

/** The next or previous image of the shown section, wrapping round. */
export function step(by: number): void {
  const n = picker.shown.length;
  if (n > 0) picker.index = (((picker.index + by) % n) + n) % n;
}

async function entryImages(
  bookPath: string,
  section: string,
  entry: { relativePath: string; title: string; image?: string | null },
): Promise<PickerImage[]> {
  let markdown = '';
  try {
    markdown = (await commandBridge('read_tree_entry', { projectPath: bookPath, relativePath: entry.relativePath })).markdown;
  } catch {
    // an entry that cannot be read offers its tree image
  }
  const { flat } = readFrontmatter(markdown);
  const name = (flat['name'] ?? '').trim() || (flat['title'] ?? '').trim();
  const refs = entryImageReferences(markdown, entry.image ?? '');
  const out: PickerImage[] = [];
  for (const ref of refs) {
    let url = ref;
    let prompt = '';
    if (!isLoadableAddress(ref)) {
      const resolved = await commandBridge('resolve_asset', {
        projectPath: bookPath,
        documentPath: entry.relativePath,
        assetRef: ref,
      }).catch(() => null);
      if (!resolved?.resolvedPath) continue;
      url = assetUrl(resolved.resolvedPath);
      prompt = resolved.prompt ?? '';
    }
    out.push({
      category: section,
      entryTitle: name || entry.title,
      entryPath: entry.relativePath,
      ref,
      url,
      caption: name || fileNameOf(ref),
      prompt,
      primary: out.length === 0,
    });
  }
  return out;
}

// The latest load wins: a load for another book is not skipped because one is under way, and
// the images of one book are never offered for another.
let latestLoad = 0;
let loadingBook = '';
let imagesBook = '';

export async function loadPickerImages(bookPath: string): Promise<void> {
  if (!bookPath || (picker.loading && loadingBook === bookPath)) return;
  const load = ++latestLoad;
  loadingBook = bookPath;
  if (imagesBook !== bookPath) {
    picker.images = {};
    imagesBook = '';
  }
  picker.loading = true;
  picker.error = '';
  try {
    const images: Record<string, PickerImage[]> = {};
    for (const section of CODEX_SECTIONS) {
      await workspace.loadTrees(bookPath, [section]);
      const entries = (openedBook.treeEntries[treeKey(bookPath, section)] ?? []).filter((e) => e.isDocument);
      images[section] = [];
      for (const entry of entries) images[section].push(...(await entryImages(bookPath, section, entry)));
    }
    if (load !== latestLoad || openedBook.bookPath !== bookPath) return;
    picker.images = images;
    imagesBook = bookPath;
    if ((images[picker.section] ?? []).length === 0) {
      picker.section = CODEX_SECTIONS.find((s) => images[s].length > 0) ?? picker.section;
      picker.index = 0;
    }
  } catch (error) {
    if (load === latestLoad) picker.error = errorText(error);
  } finally {
    if (load === latestLoad) picker.loading = false;
  }
}

/** Puts the chosen image into the prose; the picker closes when it is there. */
export async function confirmImagePicker(): Promise<void> {
  const image = picker.chosen;
  if (!image) {
    picker.error = 'Choose an image first.';
    return;
  }
  if (picker.mode === 'insert' && picker.offset === null) {
    picker.error = 'Choose an insertion point in the manuscript first.';
    return;
  }
  const doc = openedDocument.activeDocument;
  const editor = session.editor;
  if (!doc || !editor?.mounted) {
    picker.error = 'The editor is not ready yet. Try Insert again.';
    return;
  }
  picker.error = '';
  picker.busy = true;
  try {
    if (picker.mode === 'insert') {
      const markdown = imageMarkdown(image.caption, image.ref);
      if (markdown === null || !editor.insertMarkdown(markdown, picker.offset ?? undefined)) {
        picker.error = 'The image reference was not inserted. Try again.';
        return;
      }
    } else {
      const target = picker.target;
      if (!target) {
        picker.error = 'Choose an image in the manuscript first.';
        return;
      }
      if (!editor.replaceSelectedImage(image.ref, image.caption)) {
        picker.error = 'The image reference was not replaced. Try again.';
        return;
      }
      if (picker.onReplaced) await picker.onReplaced(image.ref, image.caption);
      else
        await commandBridge('replace_image_layout_src', {
          request: {
            projectPath: doc.projectPath,
            documentPath: doc.relativePath,
            oldImageSrc: target.imageSrc,
            newImageSrc: image.ref,
            newImageAlt: image.caption,
          },
        });
    }
    session.assetUrls = { ...session.assetUrls, [image.ref]: image.url };
    picker.open = false;
  } catch (error) {
    picker.error = errorText(error);
  } finally {
    picker.busy = false;
  }
}

// The editor's insert menu offers "Add image", and the image layout popover "Replace", from now on.
session.imagePicker = (bodyOffset: number) => openImagePicker('insert', { offset: bodyOffset });
annotations.replacePicker = (target, replaced) => openImagePicker('replace', { target, onReplaced: replaced });
