// The document open in the editor, or the text the editor shows when none is. Views read the
// fields and change them only through the methods, which name what changes.
import type { MarkdownDocument } from '$lib/contract.generated';

class OpenedDocument {
  activeDocument = $state<MarkdownDocument | null>(null);
  /** The text the editor shows when no document is open (the hello text after a trashed book). */
  editorText = $state('');
  documentMode = $state<'preview'>('preview');

  /** Opens `doc` (or none) in the editor, with the text it was read with. */
  show(doc: MarkdownDocument | null): void {
    this.activeDocument = doc;
    this.editorText = doc?.markdown ?? '';
  }

  /** The open document as it stands now: its text typed, written, moved or renamed. */
  replace(doc: MarkdownDocument): void {
    this.activeDocument = doc;
  }

  /** No document is open any more; the editor's text stays. */
  putAway(): void {
    this.activeDocument = null;
  }

  /** No document is open, and the editor shows `text`. */
  showText(text: string): void {
    this.activeDocument = null;
    this.editorText = text;
  }

  showPreview(): void {
    this.documentMode = 'preview';
  }
}

export const openedDocument = new OpenedDocument();
export type { OpenedDocument };
