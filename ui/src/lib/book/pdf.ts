// Rules of the PDF viewer that do not need a PDF: how a page fits its box, which outline entries
// are chapters, and how a typed page number lands.

export interface OutlineChapter {
  title: string;
  page: number;
}

/** The scale that fits a page into the box, leaving 32 px of width and 64 px of height. */
export function fitScale(pageWidth: number, pageHeight: number, boxWidth: number, boxHeight: number): number {
  const width = Math.max(1, boxWidth - 32);
  const height = Math.max(1, boxHeight - 64);
  if (pageWidth <= 0 || pageHeight <= 0) return 1;
  return Math.min(width / pageWidth, height / pageHeight);
}

/** The canvas's size in device pixels for a size in CSS pixels. */
export function devicePixels(cssPixels: number, ratio: number): number {
  return Math.max(1, Math.floor(cssPixels * (Number.isFinite(ratio) && ratio > 0 ? ratio : 1)));
}

const CHAPTER_TITLE = /^chapter\s+\d/i;

/** The chapters of an outline (in depth-first order): titled "Chapter <n>...", once per page, by page. */
export function outlineChapters(entries: OutlineChapter[]): OutlineChapter[] {
  const seen = new Set<string>();
  const out: OutlineChapter[] = [];
  for (const e of entries) {
    const title = e.title.trim();
    if (!CHAPTER_TITLE.test(title) || !Number.isFinite(e.page)) continue;
    const key = `${title}\u0000${e.page}`;
    if (seen.has(key)) continue;
    seen.add(key);
    out.push({ title, page: e.page });
  }
  return out.sort((a, b) => a.page - b.page || a.title.localeCompare(b.title, undefined, { numeric: true }));
}

/** A page number kept between 1 and the page count. */
export function clampPage(page: number, count: number): number {
  if (!Number.isFinite(page)) return 1;
  return Math.min(Math.max(1, Math.trunc(page)), Math.max(1, count));
}

/** The Base64 text of `read_pdf_file` as bytes. */
export function base64Bytes(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** An address with "v=<version>" added to its query. */
export function withVersion(url: string, version: number): string {
  const hash = url.indexOf('#');
  const base = hash < 0 ? url : url.slice(0, hash);
  const fragment = hash < 0 ? '' : url.slice(hash);
  return `${base}${base.includes('?') ? '&' : '?'}v=${version}${fragment}`;
}

/** The address of a PDF opened from the tree, in an embedded frame at its first page. */
export function framedPdfAddress(url: string): string {
  return `${url}${url.includes('?') ? '&' : '?'}v=0#page=1&zoom=page-fit&view=Fit`;
}

/** Whether a PDF path is read through the back end rather than loaded by address. */
export function readThroughBackEnd(path: string): boolean {
  return path.includes('/.vozododer/');
}
