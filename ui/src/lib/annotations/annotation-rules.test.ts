import { describe, expect, test } from 'vitest';
import { DEFAULT_PROSE_ANNOTATION_TYPES } from '$lib/annotation-types';
import {
  annotationContext,
  annotationRange,
  capsuleOf,
  clampPopover,
  completeComposer,
  composerHints,
  composerKey,
  composerPosition,
  parseComposer,
  sourceLinkPlacement,
  sourceLinkTitle,
  withLayout,
  withoutLayouts,
} from './annotation-rules';

const types = DEFAULT_PROSE_ANNOTATION_TYPES;
const win = { width: 1280, height: 820 };

describe('popover places', () => {
  test.each([
    [
      { x: 1200, y: 700 },
      { x: 1280 - 12 - 456, y: 820 - 12 - 520 },
    ],
    [
      { x: -40, y: 3 },
      { x: 12, y: 12 },
    ],
    [
      { x: 300, y: 100 },
      { x: 300, y: 100 },
    ],
  ])('the annotation popover at %j stands at %j', (at, expected) => {
    expect(clampPopover(at, { width: 456, height: 520 }, win)).toEqual(expected);
  });

  test('in a window smaller than the box the box shrinks to the window less 24 px', () => {
    expect(clampPopover({ x: 200, y: 200 }, { width: 456, height: 520 }, { width: 400, height: 300 })).toEqual({ x: 12, y: 12 });
  });

  test.each([
    [500, 200, { x: 508, y: 192 }],
    [1270, 5, { x: 1000, y: 12 }],
    [0, 900, { x: 12, y: 688 }],
  ])('the "@" field beside a selection ending at right %d, top %d', (right, top, expected) => {
    expect(composerPosition(right, top, win)).toEqual(expected);
  });
});

describe('drawing a stored annotation', () => {
  const body = 'The rain fell. Mara waited by the river.';
  test.each([
    ['the passage at its anchors', { anchorStart: 15, anchorEnd: 39, selectedTextSnapshot: 'Mara waited by the river' }, { start: 15, end: 39 }],
    ['blanks around the snapshot', { anchorStart: 14, anchorEnd: 39, selectedTextSnapshot: ' Mara waited by the river' }, { start: 15, end: 39 }],
    ['anchors past the end, clamped', { anchorStart: 36, anchorEnd: 400, selectedTextSnapshot: 'ver.' }, { start: 36, end: 40 }],
    ['an edited passage', { anchorStart: 15, anchorEnd: 39, selectedTextSnapshot: 'Mara wandered by the river' }, null],
    ['an empty snapshot', { anchorStart: 0, anchorEnd: 3, selectedTextSnapshot: '  ' }, null],
    [
      'reversed anchors: found by its words',
      { anchorStart: 39, anchorEnd: 15, selectedTextSnapshot: 'Mara waited by the river' },
      { start: 15, end: 39 },
    ],
  ])('%s', (_name, annotation, range) => {
    expect(annotationRange(body, annotation)).toEqual(range);
  });

  test('the capsule shows the code, its colour and the meaning with the comment', () => {
    expect(capsuleOf({ mark: 'awk', comment: ' clumsy ' }, types)).toEqual({ code: 'awk', hex: '#B88A3A', title: 'Awkward phrasing: clumsy' });
    expect(capsuleOf({ mark: 'cut', comment: '' }, types)).toEqual({ code: 'cut', hex: '#B85C5C', title: 'Remove this' });
  });
});

describe('the "@" field', () => {
  test('"@cu" lists cut; Enter completes it without submitting; a second Enter submits with no comment', () => {
    expect(composerHints('@cu', types).map((t) => t.code)).toEqual(['cut']);
    expect(composerKey('@cu', 'Enter', types)).toEqual({ complete: '@cut ' });
    expect(composerKey('@cut ', 'Enter', types)).toBe('submit');
    expect(parseComposer('@cut ', types)).toEqual({ type: types[1], comment: '' });
  });

  test.each([
    ['@CUT too long', 'cut', 'too long'],
    ['  @pov   whose eyes?  ', 'pov', 'whose eyes?'],
    ['tone\nsecond line', 'tone', 'second line'],
  ])('%j makes mark %j with comment %j', (field, mark, comment) => {
    const parsed = parseComposer(field, types);
    expect(parsed).toMatchObject({ type: { code: mark }, comment });
  });

  test.each(['@', '@zz', '@cut! x', ''])('%j is refused before anything is sent', (field) => {
    expect(parseComposer(field, types)).toEqual({ error: 'Choose an annotation code.' });
  });

  test('completing keeps what follows the code; Tab on a whole code does nothing', () => {
    expect(completeComposer('@ti rhythm is off', 'timeline')).toBe('@timeline rhythm is off');
    expect(composerKey('@t', 'Tab', types)).toEqual({ complete: '@tighten ' });
    expect(composerKey('@tone', 'Tab', types)).toBeNull();
  });

  test('the context never splits a character of two code units', () => {
    const body = `${'😀'.repeat(100)}X${'😀'.repeat(100)}`;
    const start = 200;
    const { prefixText, suffixText } = annotationContext(body, start, start + 1);
    expect(prefixText).toBe('😀'.repeat(80));
    expect(suffixText).toBe('😀'.repeat(80));
    expect(annotationContext('abc', 1, 2)).toEqual({ prefixText: 'a', suffixText: 'c' });
  });
});

describe('note source links', () => {
  test.each([
    [
      'a quote in curly quotes: the button after the closing mark',
      'She said \u201cthe tide turns\u201d and left.',
      'the tide turns',
      { from: 10, to: 24, button: 25 },
    ],
    ['a quote in brackets and quotes', 'See ("the mill")!', 'the mill', { from: 6, to: 14, button: 16 }],
    ['a quote that is not in the note: the anchor, clamped', 'Short note.', 'elsewhere', { from: 11, to: 11, button: 11 }],
  ])('%s', (_name, text, quote, placement) => {
    expect(sourceLinkPlacement(text, { targetSelectedText: quote, noteAnchorOffset: 400 })).toEqual(placement);
  });

  test('the title names the quote, or says the link is unresolved', () => {
    expect(sourceLinkTitle({ status: 'active', targetSelectedText: ' the mill ' })).toBe('Highlight "the mill" in the manuscript');
    expect(sourceLinkTitle({ status: 'unresolved', targetSelectedText: 'x' })).toBe('Source link unresolved');
  });
});

describe('image layout lists', () => {
  const a = { id: '1', imageSrc: 'images/a.png', sizePreset: 'small', alignment: 'left' };
  const b = { id: '2', imageSrc: 'images/b.png', sizePreset: 'full', alignment: 'center' };
  test('a saved layout takes the place of the one with its id or its source', () => {
    expect(withLayout([a, b], { id: '1', imageSrc: 'images/a.png', sizePreset: 'large', alignment: 'left' })).toEqual([
      { id: '1', imageSrc: 'images/a.png', sizePreset: 'large', alignment: 'left' },
      b,
    ]);
    expect(withLayout([a, b], { id: '9', imageSrc: ' <images/b.png|wide> ', sizePreset: 'small', alignment: 'left' })).toEqual([
      a,
      { id: '9', imageSrc: ' <images/b.png|wide> ', sizePreset: 'small', alignment: 'left' },
    ]);
    expect(withLayout([a], b)).toEqual([a, b]);
  });

  test('replacing a source drops the layouts of the old and the new source', () => {
    expect(withoutLayouts([a, b], 'images/a.png', 'images/b.png')).toEqual([]);
  });
});

describe('placing an annotation whose offsets are out of date', () => {
  const body = 'Softly, the rain fell. Mara waited. The rain fell again.';
  test.each([
    ['one place of the snapshot', { anchorStart: 0, anchorEnd: 11, selectedTextSnapshot: 'Mara waited' }, { start: 23, end: 34 }],
    [
      'two places, the text before one of them agrees',
      { anchorStart: 0, anchorEnd: 9, selectedTextSnapshot: 'rain fell', prefixText: 'waited. The ', suffixText: '' },
      { start: 40, end: 49 },
    ],
    [
      'two places, the text after one of them agrees',
      { anchorStart: 0, anchorEnd: 9, selectedTextSnapshot: 'rain fell', prefixText: '', suffixText: '. Mara' },
      { start: 12, end: 21 },
    ],
    ['two places and no context', { anchorStart: 0, anchorEnd: 9, selectedTextSnapshot: 'rain fell', prefixText: '', suffixText: '' }, null],
    ['words no longer in the text', { anchorStart: 23, anchorEnd: 34, selectedTextSnapshot: 'Mara wandered' }, null],
  ])('%s', (_name, annotation, range) => {
    expect(annotationRange(body, annotation)).toEqual(range);
  });
});
