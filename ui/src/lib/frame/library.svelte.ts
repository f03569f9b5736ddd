// The library-level flows of the page: Open Book, Open Previous, moving books between series
// and the shelf, closing, the wastebasket, and creating books and series.
import { commandBridge, environmentKind, errorText, openDialog } from '$lib/bridge';
import type { LibraryProject, TrashedProject } from '$lib/contract.generated';
import { slugify } from '$lib/vocabulary';
import { savePendingDocument, whileFilesMove } from '../state/hooks';
import { workspace } from '../state/workspace.svelte';
import { mainPane } from '../state/main-pane.svelte';
import { openedBook } from '../state/opened-book.svelte';

export const DESKTOP_LOCATION = '~/Documents/Vozododer';
export const BROWSER_LOCATION = 'browser://books';

export function defaultLocation(): string {
  return environmentKind().kind === 'browser' ? BROWSER_LOCATION : DESKTOP_LOCATION;
}

/** The folder of a new project: the location, "/", and the slug of its title. */
export function projectPathFor(location: string, title: string): string {
  return `${location.replace(/\/+$/, '')}/${slugify(title)}`;
}

export type ProjectType = 'fiction' | 'nonfiction';
export type StartingStructure = 'blank' | 'novel' | 'three_act' | 'short_story';
export type AiPreference = 'use_current' | 'configure_now' | 'skip';

export interface WizardAnswers {
  projectType: ProjectType;
  title: string;
  authorName: string;
  seriesName: string;
  bookNumber: string;
  description: string;
  startingStructure: StartingStructure;
  aiPreference: AiPreference;
}

/** The request `create_book_project` receives for the wizard's answers. */
export function createBookRequest(answers: WizardAnswers, location: string) {
  const title = answers.title.trim() || (answers.projectType === 'nonfiction' ? 'Untitled Nonfiction Book' : 'Untitled Novel');
  return {
    title,
    bookType: answers.projectType === 'nonfiction' ? 'nonfiction' : 'fiction',
    projectFlavor: answers.projectType,
    genre: '',
    authorName: answers.authorName.trim(),
    seriesName: answers.seriesName.trim(),
    bookNumber: answers.bookNumber.trim(),
    description: answers.description.trim(),
    audienceAgeGroup: '',
    audienceSexGender: 'any',
    pointOfView: 'third_person',
    structure: answers.startingStructure,
    projectPath: projectPathFor(location, title),
  };
}

class LibraryUi {
  openPreviousShown = $state(false);
  wizardShown = $state(false);
  location = $state(defaultLocation());
  creating = $state(false);
  seriesTitle = $state('');
  seriesType = $state<'mixed' | 'fiction' | 'nonfiction'>('mixed');
  trashTarget = $state<LibraryProject | null>(null);
  trashShown = $state(false);
  trashing = $state(false);
  wastebasket = $state<TrashedProject[]>([]);
  wastebasketLoading = $state(false);
  emptyShown = $state(false);
  emptying = $state(false);
  /** The book being taken off the shelf (one at a time). */
  unshelving = $state('');
}

export const library = new LibraryUi();

// ---- open ------------------------------------------------------------------------------

export async function runOpenBook(): Promise<void> {
  if (environmentKind().kind === 'browser') {
    mainPane.setStatus('Open Book is available in the desktop app.');
    return;
  }
  mainPane.setStatus('');
  try {
    const picked = await openDialog({ title: 'Open Vozododer Book', directory: true, multiple: false });
    const path = Array.isArray(picked) ? picked[0] : picked;
    if (!path) return;
    library.openPreviousShown = false;
    await workspace.openBookByPath(path);
  } catch (error) {
    mainPane.fail(error);
  }
}

export function showOpenPrevious(): void {
  workspace.rereadRecentBooks();
  library.openPreviousShown = true;
}

// ---- book actions ----------------------------------------------------------------------

export async function moveBook(book: LibraryProject, seriesPath: string | null): Promise<void> {
  mainPane.setStatus('');
  try {
    await savePendingDocument();
    // the open document of the book waits for the move, and then follows its folder
    const { book: moved } = await whileFilesMove(() =>
      commandBridge('move_book_project', {
        request: { bookPath: book.path, seriesPath },
      }),
    );
    workspace.followBook(book.path, moved.path);
    await workspace.loadLibrary();
    openedBook.choose(moved.path);
    await workspace.inspect();
    if (seriesPath) openedBook.expandSeries(seriesPath);
  } catch (error) {
    mainPane.fail(error);
  }
}

export function askTrash(project: LibraryProject): void {
  mainPane.setStatus('');
  library.trashTarget = project;
  library.trashShown = true;
}

export async function confirmTrash(): Promise<void> {
  const project = library.trashTarget;
  if (!project || library.trashing) return;
  library.trashing = true;
  try {
    await commandBridge('trash_library_project', { request: { projectPath: project.path } });
    library.trashShown = false;
    library.trashTarget = null;
    await workspace.loadLibrary();
    if (mainPane.activePanel === 'wastebasket') await loadWastebasket();
    workspace.forgetTrashedProject(project.path);
  } catch (error) {
    mainPane.fail(error);
  } finally {
    library.trashing = false;
  }
}

export async function setShelved(book: LibraryProject, shelved: boolean): Promise<void> {
  if (library.unshelving) return;
  mainPane.setStatus('');
  library.unshelving = book.path;
  try {
    await savePendingDocument();
    const { project } = await commandBridge('set_shelf_project', {
      request: { projectPath: book.path, shelved },
    });
    await workspace.loadLibrary();
    if (project?.path) workspace.followBook(book.path, project.path);
  } catch (error) {
    mainPane.fail(error);
  } finally {
    library.unshelving = '';
  }
}

// ---- wastebasket -----------------------------------------------------------------------

export async function openWastebasket(): Promise<void> {
  workspace.showSettingsPanel('wastebasket');
  await loadWastebasket();
}

export async function loadWastebasket(): Promise<void> {
  library.wastebasketLoading = true;
  try {
    library.wastebasket = (await commandBridge('list_trashed_projects', {})) ?? [];
  } catch (error) {
    mainPane.fail(error);
  } finally {
    library.wastebasketLoading = false;
  }
}

export function askEmptyWastebasket(): void {
  if (library.wastebasket.length === 0) return;
  mainPane.setStatus('');
  library.emptyShown = true;
}

export async function confirmEmptyWastebasket(): Promise<void> {
  if (library.emptying) return;
  library.emptying = true;
  try {
    await commandBridge('empty_wastebasket', {});
    library.emptyShown = false;
    library.wastebasket = [];
    await loadWastebasket();
  } catch (error) {
    mainPane.fail(error);
  } finally {
    library.emptying = false;
  }
}

// ---- creating books and series ---------------------------------------------------------

export function openWizard(): void {
  mainPane.setStatus('');
  mainPane.setFocusMode(false);
  library.location = defaultLocation();
  library.wizardShown = true;
}

export function closeWizard(): void {
  if (library.creating) return;
  library.wizardShown = false;
  mainPane.setStatus('');
}

/** Creates the book; resolves true when the wizard may close. */
export async function createBook(answers: WizardAnswers): Promise<boolean> {
  if (!library.location.trim()) {
    mainPane.setStatus('Choose a project location.');
    return false;
  }
  library.creating = true;
  mainPane.setStatus('');
  try {
    const result = await commandBridge('create_book_project', {
      request: createBookRequest(answers, library.location),
    });
    const path = result.projectPath;
    openedBook.setInspection(result.inspection);
    openedBook.choose(path);
    openedBook.expand({ Manuscript: true });
    const bookFile = result.inspection?.sampleFiles?.find((f) => f.kind === 'book');
    workspace.registerBook(path, bookFile?.title || createBookRequest(answers, library.location).title);
    await workspace.loadLibrary();
    library.wizardShown = false;
    if (answers.aiPreference === 'configure_now') {
      mainPane.show('ai-settings');
    } else {
      mainPane.show('editor');
      await workspace.showBookOverview();
    }
    // the sidebar lists the new book's files whichever view comes first
    await workspace.loadTrees(path, ['Manuscript', 'Notes']);
    return true;
  } catch (error) {
    mainPane.fail(error);
    return false;
  } finally {
    library.creating = false;
  }
}

export function openSeriesForm(): void {
  if (environmentKind().kind === 'browser') {
    mainPane.setStatus('Series creation is only available in the native desktop app for now.');
    return;
  }
  mainPane.setStatus('');
  mainPane.setFocusMode(false);
  library.seriesTitle = '';
  library.location = DESKTOP_LOCATION;
  mainPane.show('create-series');
}

export const BROWSER_LOCATION_NOTE = 'Browser projects are stored in this browser. Export to keep a portable copy.';

export async function chooseLocation(): Promise<void> {
  if (environmentKind().kind === 'browser') {
    mainPane.setStatus(BROWSER_LOCATION_NOTE);
    return;
  }
  try {
    const picked = await openDialog({ title: 'Choose a Vozododer project location', directory: true });
    const path = Array.isArray(picked) ? picked[0] : picked;
    if (path) library.location = path;
  } catch (error) {
    mainPane.setStatus(errorText(error));
  }
}

export async function createSeries(): Promise<boolean> {
  if (!library.seriesTitle.trim()) {
    mainPane.setStatus('Give the book a title first.');
    return false;
  }
  if (!library.location.trim()) {
    mainPane.setStatus('Choose a project location.');
    return false;
  }
  library.creating = true;
  mainPane.setStatus('');
  try {
    const result = await commandBridge('create_series_project', {
      request: {
        title: library.seriesTitle,
        seriesType: library.seriesType,
        projectPath: projectPathFor(library.location, library.seriesTitle.trim() || 'untitled-series'),
      },
    });
    mainPane.show('editor');
    await workspace.loadLibrary();
    openedBook.expandSeries(result.projectPath);
    library.seriesTitle = '';
    return true;
  } catch (error) {
    mainPane.fail(error);
    return false;
  } finally {
    library.creating = false;
  }
}
