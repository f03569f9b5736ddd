// The codex views' state: the entry form, the character dossier, their images, and the
// operations that create, save, revert and illustrate entries. Loaded with the codex views.
import { assetUrl, commandBridge, errorText, openDialog, revealInFileManager } from '$lib/bridge';
import type { MarkdownDocument, ProjectTreeEntry } from '$lib/contract.generated';
import { confirmLeave } from '$lib/components/unsaved-guard.svelte';
import type { EntryBeingMade } from '$lib/ai/advisor-turn';
import { artStyle, DEFAULT_ART_STYLE } from '$lib/ai/art-styles';
import type { CodexType } from '$lib/vocabulary';
import {
  codexSuggestions,
  createEntryRequest,
  entryBaseline,
  entryMarkdown,
  newEntryForm,
  parseEntry,
  splitCommas,
  type CodexSuggestions,
  type EntryForm,
} from '$lib/codex/entry-form';
import { createCharacterRequest, dossierBaseline, dossierMarkdown, newDossier, readDossier, type DossierFields } from '$lib/codex/dossier';
import {
  checkedAssetRef,
  generationPrompt,
  projectRelative,
  subjectImages,
  withoutImage,
  withPrimary,
  withPrimaryAdded,
  type GenerationContext,
  type GenerationSettings,
  type ImageFields,
  type ImageSubject,
} from '$lib/codex/images';
import { attributeLabel, codexDefinition } from '$lib/codex/types';
import { addLeaveGuard, mayLeaveView, onBookCacheReset, savePendingDocument } from '../state/hooks';
import { aiModel, refreshUsageSoon, requireAiCredentials } from '../ai/ai.svelte';
import { preferences } from '../state/preferences.svelte';
import { CODEX_SECTIONS, workspace } from '../state/workspace.svelte';
import { mainPane } from '../state/main-pane.svelte';
import { openedBook } from '../state/opened-book.svelte';
import { openedDocument } from '../state/opened-document.svelte';

export type DossierStatus = 'Saved' | 'Created' | '';

export interface DossierState {
  mode: 'create' | 'edit';
  projectPath: string;
  relativePath: string;
  fields: DossierFields;
  baseline: string;
  extraFrontmatter: string[];
  /** The card being edited and its working text. */
  editing: keyof DossierFields | null;
  editingText: string;
  status: DossierStatus;
}

export interface GenerationRequest {
  action: 'new' | 'reference';
  sources: string[];
  description: string;
  lookId: string;
  size: string;
  quality: string;
}

class CodexState {
  form = $state<EntryForm | null>(null);
  formBaseline = $state('');
  dossier = $state<DossierState | null>(null);
  saving = $state(false);
  describing = $state(false);
  suggestions = $state<CodexSuggestions>({ locations: [], categories: [], tags: [] });
  /** Short confirmation of the codex views, shown for 1.6 s. */
  notice = $state('');
  /** Image reference -> loadable address, generation prompt and settings (entry or dossier shown). */
  imageUrls = $state<Record<string, string>>({});
  imagePrompts = $state<Record<string, string>>({});
  imageSettings = $state<Record<string, GenerationSettings>>({});
  /** Image reference -> the file the back end resolved it to. */
  imagePaths: Record<string, string> = {};
  /** Generations running per subject (a placeholder each in the gallery). */
  pending = $state<Record<ImageSubject, number>>({ character: 0, codex: 0 });
  /** "<book>::<entry path>" -> the address of a collection card's picture. */
  cardImages = $state<Record<string, string>>({});
  preview = $state<{ index: number } | null>(null);
  deleteTarget = $state<string | null>(null);
  deleting = $state(false);
  /** The generation dialog: the action asked for and the source it starts from. */
  generation = $state<{ action: 'new' | 'reference'; source: string | null } | null>(null);
}

export const codex = new CodexState();

let noticeTimer: ReturnType<typeof setTimeout> | null = null;
let statusTimer: ReturnType<typeof setTimeout> | null = null;
let imageSequence = 0;

function notify(text: string): void {
  codex.notice = text;
  if (noticeTimer) clearTimeout(noticeTimer);
  noticeTimer = setTimeout(() => (codex.notice = ''), 1600);
}

export function entryChanged(): boolean {
  return !!codex.form && entryBaseline(codex.form) !== codex.formBaseline;
}

export function dossierChanged(): boolean {
  const d = codex.dossier;
  return !!d && dossierBaseline(d.fields) !== d.baseline;
}

/** The new entry or dossier the main pane shows (nothing is written yet), if any. */
export function entryBeingMade(): EntryBeingMade | null {
  const book = openedBook.bookPath;
  const section = mainPane.selectedSection;
  const codexSection = section === 'Codex' || (CODEX_SECTIONS as readonly string[]).includes(section);
  if (!book || openedDocument.activeDocument || mainPane.activePanel !== 'editor' || !codexSection) return null;
  const dossier = codex.dossier;
  if (dossier?.mode === 'create' && dossier.projectPath === book) return { kind: 'dossier', name: dossier.fields.name.trim() };
  const form = codex.form;
  if (form?.mode === 'create' && form.projectPath === book)
    return { kind: 'codex', section: codexDefinition(form.type).label, name: form.name.trim() };
  return null;
}

const isOf = (o: { projectPath: string; relativePath: string } | null, projectPath: string, relativePath: string): boolean =>
  !!o && o.projectPath === projectPath && o.relativePath === relativePath;

/** Whether the open form or dossier of the entry at `relativePath` holds changes not saved yet. */
export function entryHasUnsavedChanges(projectPath: string, relativePath: string): boolean {
  if (isOf(codex.form, projectPath, relativePath)) return entryChanged();
  if (isOf(codex.dossier, projectPath, relativePath)) return dossierChanged();
  return false;
}

/**
 * The entry `doc` was written from outside its form (an advisor's change applied): its open
 * form or dossier shows the new text, unless the author has begun changing it meanwhile.
 */
export function entryWrittenElsewhere(doc: MarkdownDocument): void {
  if (entryHasUnsavedChanges(doc.projectPath, doc.relativePath)) return;
  if (isOf(codex.form, doc.projectPath, doc.relativePath)) {
    const images = imageState();
    openEntry(doc);
    restoreImageState(images);
  } else if (isOf(codex.dossier, doc.projectPath, doc.relativePath)) {
    openDossier(doc);
  }
}

function resetImages(): void {
  imageSequence++;
  codex.imageUrls = {};
  codex.imagePrompts = {};
  codex.imageSettings = {};
  codex.imagePaths = {};
  codex.preview = null;
  codex.deleteTarget = null;
  codex.generation = null;
}

/** What is known of the shown images, and the gallery's open preview. */
function imageState() {
  return {
    urls: codex.imageUrls,
    prompts: codex.imagePrompts,
    settings: codex.imageSettings,
    paths: codex.imagePaths,
    preview: codex.preview,
  };
}

/** After a save the images are the ones just shown: what was known of them stays. */
function restoreImageState(kept: ReturnType<typeof imageState>): void {
  codex.imageUrls = { ...kept.urls, ...codex.imageUrls };
  codex.imagePrompts = { ...kept.prompts, ...codex.imagePrompts };
  codex.imageSettings = { ...kept.settings, ...codex.imageSettings };
  codex.imagePaths = { ...kept.paths, ...codex.imagePaths };
  codex.preview = kept.preview;
}

// ---- opening -------------------------------------------------------------------------------

/** Reads an entry's document into the form (edit mode), with its images and the book's suggestions. */
export function openEntry(doc: MarkdownDocument): void {
  const form = parseEntry(doc);
  codex.dossier = null;
  codex.form = form;
  codex.formBaseline = form ? entryBaseline(form) : '';
  resetImages();
  if (!form) return;
  void resolveImages(doc.projectPath, doc.relativePath, subjectImages(form.image, form.gallery));
  void loadSuggestions(doc.projectPath);
}

function dossierFrom(doc: MarkdownDocument, status: DossierStatus = ''): DossierState {
  const read = readDossier(doc);
  return {
    mode: 'edit',
    projectPath: doc.projectPath,
    relativePath: doc.relativePath,
    fields: read.fields,
    baseline: dossierBaseline(read.fields),
    extraFrontmatter: read.extraFrontmatter,
    editing: null,
    editingText: '',
    status,
  };
}

export function openDossier(doc: MarkdownDocument): void {
  codex.form = null;
  codex.dossier = dossierFrom(doc);
  resetImages();
  const fields = codex.dossier.fields;
  void resolveImages(doc.projectPath, doc.relativePath, subjectImages(fields.image, fields.gallery));
}

/**
 * "Add <type>" from the sidebar, a collection or the word assistant: a new entry form (for
 * characters the dossier) in create mode, with no document open. Nothing is written yet.
 */
export async function startNewEntry(bookPath: string, type: CodexType, name = ''): Promise<void> {
  mainPane.setStatus('');
  // an opening of the main pane: a book still being read does not put its overview over the form
  const ticket = workspace.beginOpening();
  await savePendingDocument();
  if (!(await mayLeaveView()) || !workspace.isLatestOpening(ticket)) return;
  openedBook.setBookPath(bookPath);
  workspace.showOpened(null);
  mainPane.show('editor', codexDefinition(type).label);
  resetImages();
  if (type === 'characters') {
    codex.form = null;
    const fields = newDossier(name);
    codex.dossier = {
      mode: 'create',
      projectPath: bookPath,
      relativePath: '',
      fields,
      baseline: dossierBaseline(fields),
      extraFrontmatter: [],
      editing: null,
      editingText: '',
      status: '',
    };
    return;
  }
  codex.dossier = null;
  codex.form = newEntryForm(bookPath, type, name);
  codex.formBaseline = entryBaseline(codex.form);
  void loadSuggestions(bookPath);
}

/** A codex section's cards (from the overview): the section expanded, selected and loaded. */
export async function openCodexSection(bookPath: string, section: string): Promise<void> {
  mainPane.setStatus('');
  // an opening of the main pane: a document chosen while the open one is written keeps the pane
  const ticket = workspace.beginOpening();
  await savePendingDocument();
  if (!(await mayLeaveView()) || !workspace.isLatestOpening(ticket)) return;
  openedBook.expand({ Codex: true, [section]: true });
  workspace.showOpened(null);
  mainPane.show('editor', section);
  await reloadSection(bookPath, section);
}

async function loadSuggestions(projectPath: string): Promise<void> {
  try {
    const entries = await commandBridge('list_codex_entries', { request: { projectPath } });
    if (codex.form?.projectPath === projectPath) codex.suggestions = codexSuggestions(entries ?? []);
  } catch {
    codex.suggestions = { locations: [], categories: [], tags: [] };
  }
}

const WEB = /^(https?:|data:)/i;

/** Resolves image references of the shown entry or dossier into loadable addresses. */
async function resolveImages(projectPath: string, documentPath: string, refs: string[]): Promise<void> {
  const sequence = imageSequence;
  for (const ref of refs) {
    if (WEB.test(ref)) {
      if (sequence === imageSequence) codex.imageUrls = { ...codex.imageUrls, [ref]: ref };
      continue;
    }
    try {
      const asset = await commandBridge('resolve_asset', { projectPath, documentPath, assetRef: ref });
      if (sequence !== imageSequence || !asset?.resolvedPath) continue;
      codex.imagePaths[ref] = asset.resolvedPath;
      codex.imageUrls = { ...codex.imageUrls, [ref]: assetUrl(asset.resolvedPath) };
      if (asset.prompt) {
        codex.imagePrompts = { ...codex.imagePrompts, [ref]: asset.prompt };
        codex.imageSettings = {
          ...codex.imageSettings,
          [ref]: {
            prompt: asset.prompt,
            imageLookId: asset.imageLookId ?? '',
            imageLookLabel: asset.imageLookLabel ?? '',
            size: asset.size ?? '',
            quality: asset.quality ?? '',
            generationMode: asset.generationMode ?? '',
            referenceImageRefs: asset.referenceImageRefs ?? [],
          },
        };
      }
    } catch {
      // an image that cannot be resolved is not shown
    }
  }
}

/** The pictures of a codex section's cards: each entry's frontmatter image, resolved against it. */
export async function resolveCardImages(projectPath: string, entries: readonly ProjectTreeEntry[]): Promise<void> {
  for (const entry of entries) {
    const ref = entry.image?.trim();
    if (!entry.isDocument || !ref) continue;
    const key = `${projectPath}::${entry.relativePath}`;
    if (WEB.test(ref)) {
      codex.cardImages = { ...codex.cardImages, [key]: ref };
      continue;
    }
    try {
      const asset = await commandBridge('resolve_asset', { projectPath, documentPath: entry.relativePath, assetRef: ref });
      if (asset?.resolvedPath) codex.cardImages = { ...codex.cardImages, [key]: assetUrl(asset.resolvedPath) };
    } catch {
      // the card shows its section's icon instead
    }
  }
}

// ---- the entry form ---------------------------------------------------------------------------

async function reloadSection(projectPath: string, section: string): Promise<void> {
  openedBook.expand({ Codex: true, [section]: true });
  try {
    const entries = await commandBridge('list_tree_entries', { projectPath, section });
    openedBook.setTree(projectPath, section, entries ?? []);
  } catch (error) {
    mainPane.fail(error);
  }
}

/** The saved document becomes the open one. */
function showSaved(doc: MarkdownDocument): void {
  workspace.showDocument(doc);
  openedBook.setBookPath(doc.projectPath);
  mainPane.show('editor', doc.relativePath);
}

/** "Create Entry" / "Save Entry": true when the entry is written (or nothing changed). */
export async function saveEntry(): Promise<boolean> {
  const form = codex.form;
  if (!form || codex.saving) return false;
  if (!entryChanged()) return true;
  mainPane.setStatus('');
  if (!form.name.trim()) {
    mainPane.setStatus('Name is required.');
    return false;
  }
  codex.saving = true;
  // what is sent: typing that goes on while it is written stays in the form, unsaved
  const sent = entryBaseline(form);
  try {
    const markdown = entryMarkdown(form);
    let relativePath = form.relativePath;
    if (form.mode === 'create') {
      const created = await commandBridge('create_codex_entry', { request: createEntryRequest(form) });
      relativePath = created.entry.relativePath;
    }
    const saved = await commandBridge('save_markdown_document', {
      request: { projectPath: form.projectPath, relativePath, markdown },
    });
    const doc = saved.document;
    // a form left meanwhile is not brought back: the entry is written and listed
    if (codex.form !== form) {
      await reloadSection(form.projectPath, codexDefinition(form.type).label);
      return true;
    }
    const images = imageState();
    const stored = entryBaseline(form) !== sent ? parseEntry(doc) : null;
    if (stored) {
      form.mode = 'edit';
      form.relativePath = doc.relativePath;
      showSaved(doc);
      codex.formBaseline = entryBaseline(stored);
    } else {
      showSaved(doc);
      openEntry(doc);
      restoreImageState(images);
    }
    await reloadSection(form.projectPath, codexDefinition(form.type).label);
    return true;
  } catch (error) {
    mainPane.fail(error);
    return false;
  } finally {
    codex.saving = false;
  }
}

/** "Revert" (edit mode): the form read again from the open document. */
export function revertEntry(): void {
  const doc = openedDocument.activeDocument;
  if (codex.form?.mode === 'edit' && doc) openEntry(doc);
}

/** "Cancel" (create mode): the form closes and no document is open. */
export function cancelEntry(): void {
  const form = codex.form;
  codex.form = null;
  codex.formBaseline = '';
  resetImages();
  openedDocument.putAway();
  if (form) mainPane.select(codexDefinition(form.type).label);
}

export function addChip(kind: 'categories' | 'tags'): void {
  const form = codex.form;
  if (!form) return;
  const input = kind === 'categories' ? form.categoryInput : form.tagInput;
  const item = input.trim();
  const items = splitCommas(form[kind]);
  if (item && !items.some((v) => v.toLowerCase() === item.toLowerCase())) form[kind] = [...items, item].join(', ');
  if (kind === 'categories') form.categoryInput = '';
  else form.tagInput = '';
}

/** "Draft description from manuscript" (items). */
export async function draftItemDescription(): Promise<void> {
  const form = codex.form;
  if (!form || codex.describing) return;
  mainPane.setStatus('');
  if (!form.name.trim()) {
    mainPane.setStatus('Name the item before asking AI for a description.');
    return;
  }
  codex.describing = true;
  const asked = form.shortDescription;
  try {
    const credentials = await requireAiCredentials();
    const prefs = preferences.value;
    const result = await commandBridge('generate_codex_item_description', {
      request: {
        projectPath: form.projectPath,
        itemName: form.name.trim(),
        ...(form.relativePath ? { itemPath: form.relativePath } : {}),
        model: aiModel('codex_item_description'),
        reasoningEffort: prefs.openAiReasoningEffort,
        verbosity: prefs.openAiVerbosity,
        ...credentials,
      },
    });
    refreshUsageSoon(form.projectPath);
    if (codex.form !== form) return;
    // a description the author wrote meanwhile is theirs: the draft does not replace it
    if (form.shortDescription !== asked) {
      mainPane.setStatus('The description was changed while it was drafted; the draft was not used.');
      return;
    }
    form.shortDescription = result.description;
    notify(`Drafted item description from ${result.contextSource}.`);
  } catch (error) {
    mainPane.setStatus(errorText(error));
  } finally {
    codex.describing = false;
  }
}

// ---- the dossier -------------------------------------------------------------------------------

/** The dossier's save button: true when it is written (or nothing changed). */
export async function saveDossier(): Promise<boolean> {
  const d = codex.dossier;
  if (!d || codex.saving) return false;
  if (!dossierChanged()) return true;
  d.status = '';
  mainPane.setStatus('');
  if (d.mode === 'create' && !d.fields.name.trim()) {
    mainPane.setStatus('Name is required.');
    return false;
  }
  codex.saving = true;
  // what is sent: typing that goes on while it is written (an open card too) stays, unsaved
  const sent = dossierBaseline(d.fields);
  try {
    let markdown = dossierMarkdown(d.fields, d.extraFrontmatter);
    let relativePath = d.relativePath;
    if (d.mode === 'create') {
      const created = await commandBridge('create_codex_entry', {
        request: createCharacterRequest(d.projectPath, d.fields),
      });
      relativePath = created.entry.relativePath;
      // the new file's own keys (its document id among them) stay in what the dossier writes
      const made = await commandBridge('read_tree_entry', { projectPath: d.projectPath, relativePath });
      markdown = dossierMarkdown(d.fields, readDossier(made).extraFrontmatter);
    }
    const saved = await commandBridge('save_markdown_document', {
      request: { projectPath: d.projectPath, relativePath, markdown },
    });
    const doc = saved.document;
    const status: DossierStatus = d.mode === 'create' ? 'Created' : 'Saved';
    // a dossier left meanwhile is not brought back: the character is written and listed
    if (codex.dossier !== d) {
      await reloadSection(d.projectPath, 'Characters');
      return true;
    }
    // the dossier shown is the one saved: what was typed meanwhile (an open card too) stays
    const images = imageState();
    const read = dossierFrom(doc);
    const typedOn = dossierBaseline(d.fields) !== sent || d.editing !== null;
    d.mode = 'edit';
    d.relativePath = doc.relativePath;
    if (dossierBaseline(d.fields) === sent) d.fields = read.fields;
    d.baseline = read.baseline;
    d.extraFrontmatter = read.extraFrontmatter;
    d.status = typedOn ? '' : status;
    showSaved(doc);
    resetImages();
    restoreImageState(images);
    const fields = codex.dossier.fields;
    void resolveImages(doc.projectPath, doc.relativePath, subjectImages(fields.image, fields.gallery));
    if (statusTimer) clearTimeout(statusTimer);
    statusTimer = setTimeout(() => {
      if (codex.dossier && (codex.dossier.status === 'Saved' || codex.dossier.status === 'Created')) codex.dossier.status = '';
    }, 1600);
    await reloadSection(d.projectPath, 'Characters');
    return true;
  } catch (error) {
    mainPane.fail(error);
    return false;
  } finally {
    codex.saving = false;
  }
}

// ---- images ------------------------------------------------------------------------------------

export function currentSubject(): ImageSubject | null {
  if (codex.dossier) return 'character';
  if (codex.form && codexDefinition(codex.form.type).hasImages) return 'codex';
  return null;
}

function imageFields(): ImageFields | null {
  if (codex.dossier) return codex.dossier.fields;
  return codex.form;
}

function setImageFields(next: ImageFields): void {
  const target = codex.dossier ? codex.dossier.fields : codex.form;
  if (!target) return;
  target.image = next.image;
  target.gallery = next.gallery;
}

/** The images the gallery shows: the subject's references that have a loadable address. */
export function shownImages(): string[] {
  const fields = imageFields();
  if (!fields) return [];
  return subjectImages(fields.image, fields.gallery).filter((ref) => codex.imageUrls[ref]);
}

function subjectPaths(): { projectPath: string; relativePath: string; editing: boolean } | null {
  if (codex.dossier)
    return { projectPath: codex.dossier.projectPath, relativePath: codex.dossier.relativePath, editing: codex.dossier.mode === 'edit' };
  if (codex.form) return { projectPath: codex.form.projectPath, relativePath: codex.form.relativePath, editing: codex.form.mode === 'edit' };
  return null;
}

function saveSubject(): Promise<boolean> {
  return codex.dossier ? saveDossier() : saveEntry();
}

/** "Upload image": the file dialog, then the copy into the book. */
export async function uploadImage(): Promise<void> {
  const subject = currentSubject();
  if (!subject) return;
  mainPane.setStatus('');
  const title =
    subject === 'character' ? 'Choose a character image' : `Choose a ${codexDefinition(codex.form!.type).singularLabel.toLowerCase()} image`;
  try {
    const picked = await openDialog({ title, multiple: false, filters: [{ name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'webp', 'gif'] }] });
    const source = Array.isArray(picked) ? picked[0] : picked;
    if (!source) return;
    await importImage(source);
  } catch (error) {
    mainPane.setStatus(errorText(error));
  }
}

/** A file dropped onto the image panel: its path, when the drop carried one. */
export async function dropImage(path: string | null): Promise<void> {
  const subject = currentSubject();
  if (!subject) return;
  if (!path) {
    mainPane.setStatus(
      subject === 'character' ? 'Drop an image from Finder, or use the Image button.' : 'Drop an image from Finder, or use the upload button.',
    );
    return;
  }
  await importImage(path);
}

/**
 * Whether the subject shown is still the one `at` was taken from (`owner` its form or dossier):
 * the same file, or the same new form not written yet.
 */
function sameSubject(at: { projectPath: string; relativePath: string }, owner: object | null): boolean {
  const now = subjectPaths();
  if (!now) return false;
  if ((codex.dossier ?? codex.form) === owner) return true;
  return !!at.relativePath && now.projectPath === at.projectPath && now.relativePath === at.relativePath;
}

async function importImage(sourcePath: string): Promise<void> {
  const at = subjectPaths();
  if (!at) return;
  const owner = codex.dossier ?? codex.form;
  mainPane.setStatus('');
  try {
    let result: { relativePath: string; resolvedPath: string };
    if (codex.dossier && at.editing) {
      result = await commandBridge('import_character_asset', {
        request: { projectPath: at.projectPath, characterPath: at.relativePath, sourcePath },
      });
    } else {
      const entryType = codex.dossier ? 'characters' : codex.form!.type;
      const name = (codex.dossier ? codex.dossier.fields.name : codex.form!.name).trim();
      result = await commandBridge('import_codex_asset', {
        request: {
          projectPath: at.projectPath,
          entryType,
          entryPath: at.editing ? at.relativePath : '',
          entryName: name || (codex.dossier ? 'untitled-character' : ''),
          sourcePath,
        },
      });
    }
    // an entry opened meanwhile is not given the image
    const fields = imageFields();
    if (!fields || !sameSubject(at, owner)) return;
    const ref = result.relativePath;
    setImageFields(withPrimaryAdded(fields, ref));
    codex.imagePaths[ref] = result.resolvedPath;
    codex.imageUrls = { ...codex.imageUrls, [ref]: assetUrl(result.resolvedPath) };
    forgetGeneration(ref);
    if (at.editing) await saveSubject();
  } catch (error) {
    mainPane.setStatus(errorText(error));
  }
}

function forgetGeneration(ref: string): void {
  const { [ref]: _prompt, ...prompts } = codex.imagePrompts;
  const { [ref]: _settings, ...settings } = codex.imageSettings;
  codex.imagePrompts = prompts;
  codex.imageSettings = settings;
}

/** "Set as primary": the image moves to the front; an entry in edit mode is saved. */
export async function makePrimary(ref: string): Promise<void> {
  const fields = imageFields();
  const at = subjectPaths();
  if (!fields || !at) return;
  setImageFields(withPrimary(fields, ref));
  if (codex.preview) codex.preview = { index: 0 };
  if (at.editing) await saveSubject();
}

/**
 * The project-relative file behind a reference: the file the back end resolved it to, else the
 * reference itself when it is a relative path inside the book; null for anything else.
 */
function assetFileOf(projectPath: string, ref: string): string | null {
  const resolved = codex.imagePaths[ref];
  return (resolved ? projectRelative(projectPath, resolved) : null) ?? checkedAssetRef(ref);
}

/** "Remove image" of the delete confirmation: the file goes, the reference and its prompt too. */
export async function confirmDeleteImage(): Promise<void> {
  const ref = codex.deleteTarget;
  const at = subjectPaths();
  const fields = imageFields();
  if (!ref || !at || !fields || codex.deleting) return;
  mainPane.setStatus('');
  codex.deleting = true;
  try {
    if (!WEB.test(ref)) {
      const file = assetFileOf(at.projectPath, ref);
      if (!file) throw new Error('Image path must stay inside the project.');
      await commandBridge('delete_project_asset', { request: { projectPath: at.projectPath, assetRef: file } });
    }
    setImageFields(withoutImage(fields, ref));
    const { [ref]: _url, ...urls } = codex.imageUrls;
    codex.imageUrls = urls;
    delete codex.imagePaths[ref];
    forgetGeneration(ref);
    codex.preview = null;
    codex.deleteTarget = null;
    if (at.editing) await saveSubject();
  } catch (error) {
    mainPane.setStatus(errorText(error));
  } finally {
    codex.deleting = false;
  }
}

/** "Download": a copy on the Desktop, shown in the file manager. */
export async function downloadImage(ref: string): Promise<void> {
  const at = subjectPaths();
  if (!at) return;
  mainPane.setStatus('');
  try {
    const file = assetFileOf(at.projectPath, ref);
    if (!file) throw new Error('Only local project images can be downloaded.');
    const result = await commandBridge('export_project_asset_to_desktop', {
      request: { projectPath: at.projectPath, assetRef: file },
    });
    notify(`Downloaded to ${result.desktopPath}`);
    await revealInFileManager(result.desktopPath).catch(() => {});
  } catch (error) {
    mainPane.setStatus(errorText(error));
  }
}

function generationContext(): GenerationContext | null {
  if (codex.dossier) {
    const f = codex.dossier.fields;
    return { subject: 'character', name: f.name, role: f.role, description: f.description, appearance: f.appearance, psychology: f.psychology };
  }
  const form = codex.form;
  if (!form) return null;
  const definition = codexDefinition(form.type);
  return {
    subject: 'codex',
    semanticType: definition.semanticType,
    name: form.name,
    shortDescription: form.shortDescription,
    attributes: definition.attributePanel.map((key) => [attributeLabel(key), form.attributes[key] ?? ''] as [string, string | boolean]),
    sections: form.sections,
  };
}

/** Runs one image generation; the result becomes the primary image. */
export async function generateImage(request: GenerationRequest): Promise<void> {
  const subject = currentSubject();
  const at = subjectPaths();
  const owner = codex.dossier ?? codex.form;
  const context = generationContext();
  if (!subject || !at || !context) return;
  mainPane.setStatus('');
  if (!request.description.trim()) {
    mainPane.setStatus(subject === 'character' ? 'Describe the character image to generate.' : 'Describe the codex image to generate.');
    return;
  }
  const sources = request.action === 'reference' ? request.sources : [];
  if (request.action === 'reference' && sources.length === 0) {
    mainPane.setStatus(subject === 'character' ? 'Select at least one character image to use.' : 'Select at least one codex image to use.');
    return;
  }
  // counted as running from now: the dialog takes no second request while the sign-in is asked
  codex.pending = { ...codex.pending, [subject]: codex.pending[subject] + 1 };
  let credentials;
  try {
    credentials = await requireAiCredentials();
  } catch (error) {
    mainPane.setStatus(errorText(error));
    codex.pending = { ...codex.pending, [subject]: Math.max(0, codex.pending[subject] - 1) };
    return;
  }
  const look = artStyle(request.lookId) ?? artStyle(DEFAULT_ART_STYLE)!;
  const prompt = generationPrompt(request.description, sources.length, context, look);
  codex.generation = null;
  try {
    const purpose = subject === 'character' ? 'Character portrait' : `${codexDefinition(codex.form!.type).singularLabel} reference`;
    const result = await commandBridge('generate_openai_image', {
      request: {
        projectPath: at.projectPath,
        prompt,
        purpose,
        model: aiModel('image_generation'),
        size: request.size,
        quality: request.quality,
        imageLookId: look.value,
        imageLookLabel: look.label,
        referenceImageRefs: sources,
        sourceDocumentId: at.relativePath,
        ...(subject === 'codex' ? { codexEntryIds: [at.relativePath] } : {}),
        ...credentials,
      },
    });
    refreshUsageSoon(at.projectPath);
    // another entry opened meanwhile: the image stays in the book, the form is not touched (the
    // same entry saved meanwhile is still the one it was made for)
    if (!sameSubject(at, owner)) return;
    const fields = imageFields()!;
    const ref = result.relativePath;
    setImageFields(withPrimaryAdded(fields, ref));
    codex.imagePaths[ref] = result.resolvedPath;
    codex.imageUrls = { ...codex.imageUrls, [ref]: assetUrl(result.resolvedPath) };
    codex.imagePrompts = { ...codex.imagePrompts, [ref]: result.prompt || prompt };
    codex.imageSettings = {
      ...codex.imageSettings,
      [ref]: {
        prompt: request.description.trim(),
        imageLookId: look.value,
        imageLookLabel: look.label,
        size: request.size,
        quality: request.quality,
        generationMode: sources.length > 0 ? 'images-edits-api' : 'images-generations-api',
        referenceImageRefs: sources,
      },
    };
    const name = codex.dossier ? codex.dossier.fields.name : codex.form!.name;
    const save = codex.dossier ? at.editing || name.trim() !== '' : at.editing && name.trim() !== '';
    if (save && (await saveSubject())) notify(`Saved ${ref}`);
  } catch (error) {
    mainPane.setStatus(errorText(error));
  } finally {
    codex.pending = { ...codex.pending, [subject]: Math.max(0, codex.pending[subject] - 1) };
  }
}

// ---- leaving ---------------------------------------------------------------------------------

// Before another document, section or book replaces the form: unsaved edits are asked about
// once, and a form that is left is closed (an entry being created is dropped with it).
addLeaveGuard(async () => {
  if (entryChanged() || dossierChanged()) {
    const what = codex.dossier ? 'The character dossier' : 'The codex entry';
    const leave = await confirmLeave(what, () => saveSubject());
    if (!leave) return false;
  }
  codex.form = null;
  codex.formBaseline = '';
  codex.dossier = null;
  resetImages();
  return true;
});

// A book closed or opened anew: its forms and pictures go.
onBookCacheReset(() => {
  codex.form = null;
  codex.formBaseline = '';
  codex.dossier = null;
  codex.cardImages = {};
  resetImages();
});
