import { describe, expect, test } from 'vitest';
import { bodyOffsetAt, editorText, offsetThroughEdit, positionAtBodyOffset } from './positions';
import { MarkdownBody } from './source';

const BODY = [
  '# The *Harbour*',
  '',
  'She ran. She ran. She **ran** again, past [the mill](mill.md) and ![[map.png]].',
  '',
  '> Quoted line',
  '> and _more_',
  '',
  '- first item',
  '- second `code` item',
  '',
  '* * *',
  '',
  'Last line\\* here.',
].join('\n');

describe('body offsets and editor positions', () => {
  const body = new MarkdownBody(BODY);
  const doc = body.doc;
  const spans = body.blockSpans();

  test('every character the editor shows maps to the same character of the body and back', () => {
    // Gathered and compared once, so a failure lists every wrong character; the budget allows for
    // a busy two-core machine.
    const wrong: string[] = [];
    let checked = 0;
    doc.descendants((node, pos) => {
      if (!node.isText) return true;
      const text = node.text!;
      for (let i = 0; i < text.length; i++) {
        const offset = bodyOffsetAt(doc, BODY, spans, pos + i);
        const back = positionAtBodyOffset(doc, BODY, spans, offset);
        if (BODY[offset] !== text[i] || back !== pos + i)
          wrong.push(`${text} at ${i}: body ${JSON.stringify(BODY[offset])} at ${offset}, back to ${back} for ${pos + i}`);
        checked++;
      }
      return true;
    });
    expect(checked).toBeGreaterThan(100);
    expect(wrong).toEqual([]);
  }, 30_000);

  test('the second of two equal sentences is told apart from the first', () => {
    const second = BODY.indexOf('She ran.', BODY.indexOf('She ran.') + 1);
    const pos = positionAtBodyOffset(doc, BODY, spans, second);
    const text = editorText(doc);
    expect(text.slice(editorText(doc, 0, pos).length, editorText(doc, 0, pos).length + 8)).toBe('She ran.');
    expect(editorText(doc, 0, pos).length).toBe(text.indexOf('She ran.', text.indexOf('She ran.') + 1));
  });

  test.each([
    ['an offset in the blank line between blocks goes to the next block', BODY.indexOf('\n\n>') + 1, '> Quoted', 'Quoted'],
    ['an offset inside a heading mark goes to the heading text', 1, '# The', 'The'],
    ['the end of the body is the end of the text', BODY.length, '', ''],
  ])('%s', (_name, offset, _bodyAt, shown) => {
    const pos = positionAtBodyOffset(doc, BODY, spans, offset);
    expect(editorText(doc, pos, Math.min(pos + shown.length, doc.content.size))).toBe(shown);
  });
});

describe('an offset through an edit of the text', () => {
  // the offset is marked "|" in the text before; where it lands in the text after
  test.each([
    ['nothing changed', 'The tide.|The boats.', 'The tide.The boats.', 9],
    ['typed before it', 'The tide.|The boats.', 'At dawn. The tide.The boats.', 18],
    ['typed after it', 'The tide.|The boats.', 'The tide.The boats came.', 9],
    ['typed where it stands', 'The tide.|The boats.', 'The tide. Late.The boats.', 15],
    ['removed before it', 'At dawn. The tide.|The boats.', 'The tide.The boats.', 9],
    ['removed around it', 'The tide tur|ned.The boats.', 'The tide.The boats.', 8],
    ['edited on both sides', 'One two.|Three four.', 'One, two.Three, four.', 9],
    ['at the end', 'The tide.|', 'Then the tide.', 14],
  ])('%s', (_name, marked, after, expected) => {
    const offset = marked.indexOf('|');
    expect(offsetThroughEdit(marked.replace('|', ''), after, offset)).toBe(expected);
  });
});
