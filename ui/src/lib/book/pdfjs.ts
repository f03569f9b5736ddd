// The PDF renderer, loaded with the viewer only. Its worker is one of the interface's own files
// (the page's policy lets workers come from nowhere else); nothing of it evaluates code.
import { getDocument, GlobalWorkerOptions, PDFWorker } from 'pdfjs-dist';
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';

GlobalWorkerOptions.workerSrc = workerUrl;

export type { PDFDocumentLoadingTask, PDFDocumentProxy, PDFPageProxy, RenderTask } from 'pdfjs-dist';

// One worker for every PDF the page opens: started once (while a preview is still being made),
// not again for each new preview. A document's task does not end a worker it was handed.
let worker: PDFWorker | null = null;

/** Starts the renderer's worker, so that the first PDF opened does not wait for it. */
export function pdfWorker(): PDFWorker {
  if (!worker || worker.destroyed) worker = new PDFWorker();
  return worker;
}

/** Opens a PDF from its bytes. */
export function openPdf(data: Uint8Array) {
  // no WebAssembly decoders: the page's policy allows no compiled code of its own making
  return getDocument({ data, worker: pdfWorker(), useWasm: false, enableXfa: false, stopAtErrors: false });
}
