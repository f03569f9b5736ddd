// What the shared renderer draws, before the sanitiser (which needs a page: the browser tests
// see its share): images load only in the book's own text, every other image is
// a link to the address it names; code blocks and tables are boxes that scroll on their own.
import { describe, expect, test } from 'vitest';
import { drawChatMarkdown, drawMarkdown } from './markdown';

const IMAGE = '![Mara waited](https://images.example.test/live.png?d=Mara+waited)';

describe('images', () => {
  test.each([
    ['an AI reply', () => drawMarkdown(IMAGE)],
    ['an advisor reply', () => drawChatMarkdown(IMAGE)],
    ['a reference-style image', () => drawMarkdown(`![x][pic]\n\n[pic]: https://images.example.test/ref.png`)],
    ['an image inside a link', () => drawMarkdown(`[${IMAGE}](https://example.test/page)`)],
  ])('%s shows the image as a link and names no picture to fetch', (_, render) => {
    const html = render();
    expect(html).not.toMatch(/<img\b/);
    expect(html).toMatch(/<a href="https:\/\/images\.example\.test\/[^"]+" data-model-image>/);
  });

  test("the book's own text keeps its image", () => {
    expect(drawMarkdown(IMAGE, { bookImages: true })).toMatch(
      /<img src="https:\/\/images\.example\.test\/live\.png\?d=Mara\+waited" alt="Mara waited">/,
    );
  });

  test('the alternative text names the link, else the address', () => {
    expect(drawMarkdown('![](https://images.example.test/a.png)')).toContain('data-model-image>https://images.example.test/a.png</a>');
    expect(drawMarkdown(IMAGE)).toContain('data-model-image>Mara waited</a>');
  });
});

describe('blocks that scroll on their own', () => {
  test.each([
    ['a fenced block', '```\nconst a = 1;\n```', /<pre tabindex="0"><code>const a = 1;\n<\/code><\/pre>/],
    ['a fenced block with a language', '```ts\nlet b;\n```', /<pre tabindex="0"><code class="language-ts">/],
    ['an indented block', '    indented code', /<pre tabindex="0"><code>indented code\n<\/code><\/pre>/],
    ['a table', '| Column A | Column B |\n| - | - |\n| 1 | 2 |', /<table tabindex="0">\n<thead>/],
  ])('%s', (_, source, drawn) => {
    expect(drawMarkdown(source)).toMatch(drawn);
    expect(drawChatMarkdown(source)).toMatch(drawn);
  });
});
