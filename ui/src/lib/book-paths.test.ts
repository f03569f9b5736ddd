import { describe, expect, it } from 'vitest';
import { bookPathSegments } from './book-paths';

describe('paths inside the book', () => {
  it.each([
    ['notes/a.md', ['notes', 'a.md']],
    ['research\\files\\a.pdf', ['research', 'files', 'a.pdf']],
    ['.vozododer/x', ['.vozododer', 'x']],
    ['a..b/c', ['a..b', 'c']],
    ['', null],
    ['/etc/passwd', null],
    ['\\\\server\\share', null],
    ['~/a.md', null],
    ['C:/a.md', null],
    ['c:a.md', null],
    ['../a.md', null],
    ['a/../../b', null],
    ['a\\..\\b', null],
    ['./a.md', null],
    ['a//b', null],
    ['a/', null],
    ['a\nb', null],
    ['a\u0000b', null],
    ['a\u007fb', null],
  ])('%j -> %j', (path, expected) => expect(bookPathSegments(path)).toEqual(expected));
});
