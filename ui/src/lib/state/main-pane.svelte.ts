// What the window shows around the book: the view in the main pane and the section chosen for
// it, the left pane, focus mode, the chat panel, the book search and the status line. Views read
// the fields and change them only through the methods, which name what changes.
import { errorText } from '$lib/bridge';

export type ActivePanel =
  | 'editor'
  | 'shelf'
  | 'wastebasket'
  | 'create-series'
  | 'editorial-board'
  | 'manuscript-intelligence'
  | 'token-usage'
  | 'ai-settings'
  | 'account-settings'
  | 'appearance-settings'
  | 'annotation-settings'
  | 'browser-storage-settings';

class MainPane {
  activePanel = $state<ActivePanel>('editor');
  /** What the editor panel shows: a document's relative path, or a section of the tree. */
  selectedSection = $state('');
  leftPanelMode = $state<'library' | 'settings'>('library');
  leftPanelVisible = $state(true);
  focusMode = $state(false);
  /** Whether the right-hand Editorial Board chat panel is shown. */
  chatPanelOpen = $state(false);
  /** Whether the book search is shown. */
  searchShown = $state(false);
  statusMessage = $state('');

  /** Shows `panel`, and with `section` the section (or document) chosen for it. */
  show(panel: ActivePanel, section?: string): void {
    this.activePanel = panel;
    if (section !== undefined) this.selectedSection = section;
  }

  /** Marks `section` (a document's relative path, or a section of the tree) as the one shown. */
  select(section: string): void {
    this.selectedSection = section;
  }

  setStatus(message: string): void {
    this.statusMessage = message;
  }

  fail(error: unknown): void {
    this.statusMessage = errorText(error);
  }

  showLibraryList(): void {
    this.leftPanelMode = 'library';
  }

  showSettingsList(): void {
    this.leftPanelMode = 'settings';
  }

  showLeftPanel(): void {
    this.leftPanelVisible = true;
  }

  toggleLeftPanel(): void {
    this.leftPanelVisible = !this.leftPanelVisible;
  }

  setFocusMode(on: boolean): void {
    this.focusMode = on;
  }

  /** The chat panel takes the room of the left pane. */
  openChat(): void {
    this.chatPanelOpen = true;
    this.leftPanelVisible = false;
  }

  closeChat(): void {
    this.chatPanelOpen = false;
  }

  toggleChat(): void {
    if (this.chatPanelOpen) this.closeChat();
    else this.openChat();
  }

  setSearchShown(shown: boolean): void {
    this.searchShown = shown;
  }
}

export const mainPane = new MainPane();
export type { MainPane };
