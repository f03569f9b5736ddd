import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { AnswerNotUnderstood, authorWordsFor, MANAGED_AI, notUnderstoodText, ServiceUnreachable, unreachableText } from './failures';
import { errorText } from './bridge';

const ACCOUNT = 'Vozododer account services';

beforeEach(() => void vi.spyOn(console, 'warn').mockImplementation(() => {}));
afterEach(() => vi.restoreAllMocks());

test.each([
  // the browser's words for a request without an answer, in every engine
  [new TypeError('Failed to fetch'), 'Failed to fetch', unreachableText(ACCOUNT)],
  [new TypeError('Load failed'), 'Load failed', unreachableText(ACCOUNT)],
  [new TypeError('NetworkError when attempting to fetch resource.'), 'NetworkError when attempting to fetch resource.', unreachableText(ACCOUNT)],
  [
    new TypeError('Could not connect to 127.0.0.1: Connection refused'),
    'Could not connect to 127.0.0.1: Connection refused',
    unreachableText(ACCOUNT),
  ],
  // a library repeating them
  [{ message: 'TypeError: Failed to fetch', code: '' }, 'TypeError: Failed to fetch', unreachableText(ACCOUNT)],
  [new Error('Failed to fetch'), 'Failed to fetch', unreachableText(ACCOUNT)],
  // a reader's words
  [new SyntaxError('Unexpected token < in JSON at position 0'), 'SyntaxError: Unexpected token < in JSON at position 0', notUnderstoodText(ACCOUNT)],
  // the back end's words for a managed answer it could not read name the service
  ['x', 'Vozododer Managed AI returned an invalid response: missing field `id`', notUnderstoodText(MANAGED_AI)],
  ['x', 'Vozododer Managed AI returned an invalid image response: invalid type: null, expected a string', notUnderstoodText(MANAGED_AI)],
  // ours, already in the author's words
  [new ServiceUnreachable(ACCOUNT, 'TypeError: Load failed'), '', unreachableText(ACCOUNT)],
  [new AnswerNotUnderstood(MANAGED_AI, 'no output'), '', notUnderstoodText(MANAGED_AI)],
  // meant for the author as they came: none
  [new Error('Invalid login credentials'), 'Invalid login credentials', null],
  [new TypeError("Cannot read properties of undefined (reading 'id')"), "Cannot read properties of undefined (reading 'id')", null],
  ['x', 'Vozododer Managed AI could not complete the request.', null],
  ['x', 'Monthly managed AI quota reached.', null],
])('%o said %j reads %j', (error, text, said) => {
  expect(authorWordsFor(error, text, ACCOUNT)).toBe(said);
  // the detail is kept where a developer looks
  if (said !== null) expect(console.warn).toHaveBeenCalledWith(expect.stringContaining(said));
});

test.each([
  ['Vozododer Managed AI returned an invalid response: missing field `id`', notUnderstoodText(MANAGED_AI)],
  ['Not a Markdown file: notes/a.txt', 'Not a Markdown file: notes/a.txt'],
  [new TypeError('Failed to fetch'), unreachableText('The service')],
])('a view shows %o as %j', (error, said) => expect(errorText(error)).toBe(said));
