import { expect, test } from 'vitest';
import { readStoredSession } from './stored-session';

const user = { id: 'u-1', email: 'ada@example.test' };

test.each([
  [JSON.stringify({ access_token: 'a', refresh_token: 'r', user }), { userId: 'u-1', email: 'ada@example.test', accessToken: 'a' }],
  [JSON.stringify({ access_token: 'a', refresh_token: 'r', user: { id: 'u-1' } }), { userId: 'u-1', email: '', accessToken: 'a' }],
  // anything that is not a whole session is none
  [JSON.stringify({ access_token: 'a', user }), null],
  [JSON.stringify({ refresh_token: 'r', user }), null],
  [JSON.stringify({ access_token: 'a', refresh_token: 'r', user: { id: 7 } }), null],
  [JSON.stringify({ access_token: 'a', refresh_token: 'r' }), null],
  ['[]', null],
  ['"text"', null],
  ['{not json', null],
  ['', null],
  [null, null],
])('%s reads as %j', (text, expected) => expect(readStoredSession(text)).toEqual(expected));
