// The one place where Markdown becomes HTML: raw HTML in the source stays text, and the output
// goes through the sanitiser before it reaches the page.
import MarkdownIt from 'markdown-it';
import DOMPurify from 'dompurify';

const md = new MarkdownIt({ html: false, linkify: true, typographer: false });

export const EXTERNAL_SCHEMES = ['http:', 'https:', 'mailto:'];

/** Whether a link may leave for the shell's external opener. */
export function isExternalLink(href: string): boolean {
  try {
    return EXTERNAL_SCHEMES.includes(new URL(href).protocol);
  } catch {
    return false;
  }
}

/** Sanitised HTML of a Markdown text. */
export function renderMarkdown(source: string): string {
  const html = md.render(source);
  return DOMPurify.sanitize(html, {
    USE_PROFILES: { html: true },
    FORBID_TAGS: ['style', 'form', 'input', 'button', 'iframe', 'object', 'embed'],
    FORBID_ATTR: ['style'],
    ALLOWED_URI_REGEXP: /^(?:https?:|mailto:|#|data:image\/(?:png|jpe?g|gif|webp);)/i,
  });
}
