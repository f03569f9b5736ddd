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

const URI_SCHEMES = /^(?:https?:|mailto:|#|data:image\/(?:png|jpe?g|gif|webp);)/i;

/** Sanitised HTML of a Markdown text. */
export function renderMarkdown(source: string): string {
  const html = md.render(source);
  return DOMPurify.sanitize(html, {
    USE_PROFILES: { html: true },
    FORBID_TAGS: ['style', 'form', 'input', 'button', 'iframe', 'object', 'embed'],
    FORBID_ATTR: ['style'],
    ALLOWED_URI_REGEXP: URI_SCHEMES,
  });
}

// ---- advisor replies ---------------------------------------------------------------------------
// Replies keep their line breaks and get typographic quotes. A locate marker ("[[locate:phrase]]"
// or "[[locate-inferred:phrase]]") becomes a small button that finds the phrase in the manuscript;
// an image the model names is shown as a link to it, never loaded.

const chat = new MarkdownIt({ html: false, linkify: true, typographer: true, breaks: true });

const MARKERS = [
  ['[[locate:', 'explicit'],
  ['[[locate-inferred:', 'inferred'],
] as const;

type InlineRule = Parameters<typeof chat.inline.ruler.before>[2];

const locateMarker: InlineRule = (state, silent) => {
  const rest = state.src.slice(state.pos);
  const found = MARKERS.find(([open]) => rest.startsWith(open));
  if (!found) return false;
  const [open, source] = found;
  const close = rest.indexOf(']]', open.length);
  if (close < 0) return false;
  if (!silent) {
    const phrase = rest.slice(open.length, close).trim();
    if (phrase) {
      const token = state.push('locate_marker', '', 0);
      token.content = phrase;
      token.meta = { source };
    }
  }
  state.pos += close + 2;
  return true;
};

chat.inline.ruler.before('link', 'locate_marker', locateMarker);

chat.renderer.rules.locate_marker = (tokens, idx) => {
  const token = tokens[idx];
  const phrase = chat.utils.escapeHtml(token.content);
  const label = chat.utils.escapeHtml(`Highlight "${token.content}" in the manuscript`);
  return `<button type="button" class="ai-chat-locate-button" data-ai-chat-locate="${phrase}" data-ai-chat-locate-source="${token.meta?.source === 'inferred' ? 'inferred' : 'explicit'}" title="${label}" aria-label="${label}"></button>`;
};

chat.renderer.rules.image = (tokens, idx, options, env, self) => {
  const token = tokens[idx];
  const src = String(token.attrGet('src') ?? '');
  const alt = self.renderInlineAsText(token.children ?? [], options, env).trim();
  return `<a href="${chat.utils.escapeHtml(src)}" data-model-image>${chat.utils.escapeHtml(String(alt || src))}</a>`;
};

/** Sanitised HTML of an advisor's reply, its locate markers as buttons. */
export function renderChatMarkdown(source: string): string {
  return DOMPurify.sanitize(chat.render(source), {
    USE_PROFILES: { html: true },
    FORBID_TAGS: ['style', 'form', 'input', 'iframe', 'object', 'embed', 'img', 'picture', 'video', 'audio', 'source'],
    FORBID_ATTR: ['style', 'src', 'srcset'],
    ALLOWED_URI_REGEXP: URI_SCHEMES,
  });
}
