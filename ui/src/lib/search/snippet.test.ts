import { describe, expect, test } from 'vitest';
import { snippetParts } from './snippet';

/** A result whose match is the first occurrence of `match` in `snippet` (after `from`). */
function hit(snippet: string, match: string, from = 0) {
  const start = snippet.indexOf(match, from);
  if (start < 0) throw new Error(`${match} is not in ${snippet}`);
  return { snippet, snippetMatchStart: start, snippetMatchEnd: start + match.length };
}

describe('snippets read as the text, not as its Markdown escapes', () => {
  test.each([
    // [what, result, before, match, after]
    ['escaped asterisks around a word', hit('the \\*old\\* mill', 'mill'), 'the *old* ', 'mill', ''],
    ['an escape inside the match', hit('two \\*stars\\* here', '\\*stars\\*'), 'two ', '*stars*', ' here'],
    ['a match that begins at the escaped character', hit('a \\_b\\_ c', '_b'), 'a ', '_b', '_ c'],
    ['a match that ends on the backslash', hit('end\\# here', 'end\\'), '', 'end', '# here'],
    ['an escaped backslash stays one backslash', hit('C:\\\\books and more', 'more'), 'C:\\books and ', 'more', ''],
    ['a backslash before a letter is text', hit('a \\n b', 'b'), 'a \\n ', 'b', ''],
    ['a line starting with an escaped number', hit('1\\. First light', 'First'), '1. ', 'First', ' light'],
    ['code spans keep their backslashes', hit('run `a\\*b` then \\*c', 'c'), 'run `a\\*b` then *', 'c', ''],
    ['longer code fences too', hit('x ``a\\_` b`` y\\_z', 'z'), 'x ``a\\_` b`` y_', 'z', ''],
    ['an unclosed backquote is text', hit('a `b \\*c', 'c'), 'a `b *', 'c', ''],
    ['the cut marks stay', hit('... with \\[brackets\\] ...', 'brackets'), '... with [', 'brackets', '] ...'],
  ])('%s', (_what, result, before, match, after) => {
    expect(snippetParts(result)).toEqual([before, match, after]);
  });

  test.each([
    ['bounds past the end', { snippet: 'abc', snippetMatchStart: 2, snippetMatchEnd: 99 }, ['ab', 'c', '']],
    ['an end before the start', { snippet: 'abc', snippetMatchStart: 2, snippetMatchEnd: 1 }, ['ab', '', 'c']],
    ['negative and missing bounds', { snippet: 'abc', snippetMatchStart: -4 }, ['', '', 'abc']],
    ['no snippet', {}, ['', '', '']],
  ])('%s keep the match inside the snippet', (_what, result, parts) => {
    expect(snippetParts(result)).toEqual(parts);
  });
});
