// The PDF renderer, loaded with the viewer only. Its worker is one of the interface's own files
// (the page's policy lets workers come from nowhere else); nothing of it evaluates code.
import { getDocument, GlobalWorkerOptions } from 'pdfjs-dist';
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';

GlobalWorkerOptions.workerSrc = workerUrl;

export type { PDFDocumentLoadingTask, PDFDocumentProxy, PDFPageProxy, RenderTask } from 'pdfjs-dist';

/** Opens a PDF from its bytes. */
export function openPdf(data: Uint8Array) {
  // no WebAssembly decoders: the page's policy allows no compiled code of its own making
  return getDocument({ data, useWasm: false, enableXfa: false, stopAtErrors: false });
}
