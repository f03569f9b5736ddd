import { describe, expect, test } from 'vitest';
import {
  DEFAULT_PROSE_ANNOTATION_TYPES,
  annotationTypeFor,
  isValidAnnotationCode,
  normalizeAnnotationCode,
  normalizeAnnotationHex,
  normalizeAnnotationTypes,
} from './annotation-types';

describe('annotation codes', () => {
  test.each([
    ['  @CUT ', 'cut'],
    ['@@awk', 'awk'],
    ['Point of View!', 'pointofview'],
    ['über_code-2', 'ber_code-2'],
    [42, ''],
  ])('%j normalises to %j', (input, code) => {
    expect(normalizeAnnotationCode(input)).toBe(code);
  });

  test.each([
    ['cut', true],
    ['a1', true],
    ['x', false],
    ['1st', false],
    ['-dash', false],
    ['a'.repeat(24), true],
    ['a'.repeat(25), false],
  ])('%j is valid: %j', (code, valid) => {
    expect(isValidAnnotationCode(code)).toBe(valid);
  });

  test.each([
    ['#b85c5c', '#B85C5C'],
    ['#abc', '#B88A3A'],
    ['B85C5C', '#B88A3A'],
    ['#B85C5C; background: url(x)', '#B88A3A'],
    [null, '#B88A3A'],
  ])('colour %j becomes %j', (input, hex) => {
    expect(normalizeAnnotationHex(input)).toBe(hex);
  });
});

describe('the list of codes', () => {
  test('a second entry of the same code is dropped: the first wins', () => {
    const list = normalizeAnnotationTypes([
      { code: 'awk', meaning: ' Mine ', colorName: ' Red ', hex: '#ff0000' },
      { code: '@AWK', meaning: 'Theirs', colorName: 'Blue', hex: '#0000ff' },
    ]);
    expect(list).toEqual([{ code: 'awk', meaning: 'Mine', colorName: 'Red', hex: '#FF0000' }]);
  });

  test('entries without a valid code or a meaning go; nothing left gives the 24 built-in codes', () => {
    const list = normalizeAnnotationTypes([{ code: 'x', meaning: 'short' }, { code: 'ok', meaning: '  ' }, 'text', null]);
    expect(list).toEqual(DEFAULT_PROSE_ANNOTATION_TYPES);
    expect(list).toHaveLength(24);
    expect(normalizeAnnotationTypes('not a list')).toHaveLength(24);
  });

  test('an empty colour name is kept; a bad colour becomes the fallback', () => {
    expect(normalizeAnnotationTypes([{ code: 'mine', meaning: 'Mine', hex: 'red' }])).toEqual([
      { code: 'mine', meaning: 'Mine', colorName: '', hex: '#B88A3A' },
    ]);
  });
});

describe('looking up a mark', () => {
  const mine = [{ code: 'cut', meaning: 'Chop it', colorName: 'Grey', hex: 'javascript:1' }];
  test.each([
    ['cut', { code: 'cut', meaning: 'Chop it', colorName: 'Grey', hex: '#B88A3A' }],
    ['POV', { code: 'pov', meaning: 'Point-of-view slip', colorName: 'Blue', hex: '#5E7FA8' }],
    ['zzz', { code: 'zzz', meaning: 'zzz', colorName: 'Custom', hex: '#B88A3A' }],
  ])('%j', (mark, type) => {
    expect(annotationTypeFor(mark, mine)).toEqual(type);
  });
});
