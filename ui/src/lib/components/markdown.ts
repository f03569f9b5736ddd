// The one place where Markdown becomes HTML: raw HTML in the source stays text, and the output
// goes through the sanitiser before it reaches the page. An image is loaded only where the text
// is the book's own (`bookImages`); anywhere else (AI replies, chat history) it is shown as a
// link to the address it names and never fetched.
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

export interface RenderOptions {
  /** The text is the book's own: the images it references may load. */
  bookImages?: boolean;
}

type Renderer = typeof md;
type Rule = NonNullable<Renderer['renderer']['rules']['image']>;

/** Draws an image as a link to the address it names, its alternative text as the link's text. */
function imageAsLink(renderer: Renderer): Rule {
  return (tokens, idx, options, env, self) => {
    const token = tokens[idx];
    const src = String(token.attrGet('src') ?? '');
    const alt = self.renderInlineAsText(token.children ?? [], options, env).trim();
    return `<a href="${renderer.utils.escapeHtml(src)}" data-model-image>${renderer.utils.escapeHtml(String(alt || src))}</a>`;
  };
}

/**
 * Code blocks and tables scroll sideways inside their own box when too wide for the text: they
 * take the keyboard's focus so that they can be scrolled without a pointer.
 */
function scrollableBlocks(renderer: Renderer): void {
  const rules = renderer.renderer.rules;
  for (const name of ['fence', 'code_block'] as const) {
    const draw: Rule = rules[name]!;
    rules[name] = (...args: Parameters<Rule>) => draw(...args).replace(/^<pre>/, '<pre tabindex="0">');
  }
  rules.table_open = () => '<table tabindex="0">\n';
}

scrollableBlocks(md);

const bookImage = md.renderer.rules.image!;
const linkedImage = imageAsLink(md);
md.renderer.rules.image = (tokens, idx, options, env, self) =>
  (env as RenderOptions | undefined)?.bookImages ? bookImage(tokens, idx, options, env, self) : linkedImage(tokens, idx, options, env, self);

// Nothing but the book's own images is fetched: without them, no element that loads a picture
// or a medium passes, whatever the renderer drew.
const NO_MEDIA = { tags: ['img', 'picture', 'video', 'audio', 'source'], attrs: ['src', 'srcset'] };

function sanitize(html: string, bookImages: boolean, forbidTags: string[]): string {
  return DOMPurify.sanitize(html, {
    USE_PROFILES: { html: true },
    FORBID_TAGS: [...forbidTags, ...(bookImages ? [] : NO_MEDIA.tags)],
    FORBID_ATTR: ['style', ...(bookImages ? [] : NO_MEDIA.attrs)],
    ALLOWED_URI_REGEXP: URI_SCHEMES,
    // the renderer's own focus stops are no addresses: the address check above leaves them be
    ADD_URI_SAFE_ATTR: ['tabindex'],
  });
}

/** The renderer's HTML of a Markdown text, before the sanitiser. */
export function drawMarkdown(source: string, { bookImages = false }: RenderOptions = {}): string {
  return md.render(source, { bookImages });
}

/** Sanitised HTML of a Markdown text; its images are links unless it is the book's own text. */
export function renderMarkdown(source: string, options: RenderOptions = {}): string {
  return sanitize(drawMarkdown(source, options), Boolean(options.bookImages), ['style', 'form', 'input', 'button', 'iframe', 'object', 'embed']);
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

chat.renderer.rules.image = imageAsLink(chat);
scrollableBlocks(chat);

/** The renderer's HTML of an advisor's reply, before the sanitiser. */
export function drawChatMarkdown(source: string): string {
  return chat.render(source);
}

/** Sanitised HTML of an advisor's reply, its locate markers as buttons. */
export function renderChatMarkdown(source: string): string {
  return sanitize(drawChatMarkdown(source), false, ['style', 'form', 'input', 'iframe', 'object', 'embed']);
}
