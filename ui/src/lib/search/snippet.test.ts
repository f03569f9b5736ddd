import { describe, expect, test } from 'vitest';
import { snippetParts } from './snippet';

/** A result whose match is the first occurrence of `match` in `snippet` (after `from`). */
function hit(snippet: string, match: string, from = 0) {
  const start = snippet.indexOf(match, from);
  if (start < 0) throw new Error(`${match} is not in ${snippet}`);
  return { snippet, snippetMatchStart: start, snippetMatchEnd: start + match.length };
}

describe('snippets read as the text, not as its Markdown', () => {
  test.each([
    // [what, result, before, match, after]
    ['escaped asterisks around a word', hit('the \\*old\\* mill', 'mill'), 'the *old* ', 'mill', ''],
    ['an escape inside the match', hit('two \\*stars\\* here', '\\*stars\\*'), 'two ', '*stars*', ' here'],
    ['a match that begins at the escaped character', hit('a \\_b\\_ c', '_b'), 'a ', '_b', '_ c'],
    ['a match that ends on the backslash', hit('end\\# here', 'end\\'), '', 'end', '# here'],
    ['an escaped backslash stays one backslash', hit('C:\\\\books and more', 'more'), 'C:\\books and ', 'more', ''],
    ['a backslash before a letter is text', hit('a \\n b', 'b'), 'a \\n ', 'b', ''],
    ['a line starting with an escaped number', hit('1\\. First light', 'First'), '1. ', 'First', ' light'],
    ['code spans keep their backslashes, not their backquotes', hit('run `a\\*b` then \\*c', 'c'), 'run a\\*b then *', 'c', ''],
    ['longer code fences too', hit('x ``a\\_` b`` y\\_z', 'z'), 'x a\\_` b y_', 'z', ''],
    ['an unclosed backquote is text', hit('a `b \\*c', 'c'), 'a `b *', 'c', ''],
    ['the cut marks stay', hit('... with \\[brackets\\] ...', 'brackets'), '... with [', 'brackets', '] ...'],
    ['emphasis marks', hit('She came home *every single evening*, **shaking**.', 'single'), 'She came home every ', 'single', ' evening, shaking.'],
    ['emphasis inside the match', hit('a *b c* d', 'b c'), 'a ', 'b c', ' d'],
    ['an image shows its text', hit('Before ![The old city](images/map.png) after', 'after'), 'Before The old city ', 'after', ''],
    ['a link shows its text', hit('a [mill](https://x.org/a_b*c) stood', 'stood'), 'a mill ', 'stood', ''],
    [
      'embeds and locate markers go',
      hit('See ![[map.png|300]] and "tide" [[locate:tide]] [[locate-inferred:x]] here', 'here'),
      'See  and "tide"   ',
      'here',
      '',
    ],
    ['a wiki link shows its name', hit('see [[Port City]] now', 'now'), 'see Port City ', 'now', ''],
    ['marks at line starts', hit('# Storm\n- salt\n> quoted\n1. first', 'first'), 'Storm\nsalt\nquoted\n', 'first', ''],
    ['a cut line start is text', hit('... # of boats', 'boats'), '... # of ', 'boats', ''],
    ['lone marks and words with underscores', hit('5 * 3 and snake_case here', 'here'), '5 * 3 and snake_case ', 'here', ''],
    ['markup the match is in stays', hit('![map](images/map.png) x', 'map.png'), '![map](images/', 'map.png', ') x'],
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
