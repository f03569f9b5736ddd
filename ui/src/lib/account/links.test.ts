import { describe, expect, test } from 'vitest';
import { ACCOUNT_REQUEST_FAILED, accountErrorText, addressWithoutSignIn, handOverAddress, isConfirmationLink, linkParams, linkStep } from './links';

describe('confirmation links', () => {
  test('query and fragment merge; a name in both keeps the query value', () => {
    expect(linkParams('vozododer://auth/confirm?code=from-query&type=signup#code=from-fragment&extra=1')).toEqual({
      code: 'from-query',
      type: 'signup',
      extra: '1',
    });
    expect(linkParams('vozododer://auth/confirm#token_hash=a%2Bb&type=email')).toEqual({ token_hash: 'a+b', type: 'email' });
    expect(linkParams('vozododer://auth/confirm')).toEqual({});
  });

  test.each([
    [
      { error: 'access_denied', error_description: 'Email link is invalid or has expired' },
      { kind: 'error', text: 'Email link is invalid or has expired' },
    ],
    [{ error: 'server_error' }, { kind: 'error', text: 'server_error' }],
    [{ access_token: 'a', refresh_token: 'r', code: 'c' }, { kind: 'raw-tokens' }],
    [
      { access_token: 'a', code: 'c' },
      { kind: 'code', code: 'c', flowId: null },
    ],
    [
      { code: 'c', sb_flow_id: 'f' },
      { kind: 'code', code: 'c', flowId: 'f' },
    ],
    [
      { token_hash: 'h', type: 'signup' },
      { kind: 'token-hash', tokenHash: 'h', type: 'signup' },
    ],
    [{ token_hash: 'h' }, { kind: 'none' }],
    [{}, { kind: 'none' }],
  ])('%j asks for %j', (params, step) => expect(linkStep(params as Record<string, string>)).toEqual(step));

  test.each([
    ['vozododer://auth/confirm?code=1', true],
    ['VOZODODER://auth/confirm#x', true],
    ['vozododer://auth/other', false],
    ['https://example.org/auth/confirm?code=1', false],
  ])('%s is a confirmation link: %s', (address, expected) => expect(isConfirmationLink(address)).toBe(expected));
});

describe('the browser hand-over', () => {
  test.each([
    ['?code=abc', '', 'vozododer://auth/confirm?code=abc'],
    ['', '#access_token=t&refresh_token=r', 'vozododer://auth/confirm#access_token=t&refresh_token=r'],
    ['?token_hash=h&type=signup', '#x=1', 'vozododer://auth/confirm?token_hash=h&type=signup#x=1'],
    ['?error_description=expired', '', 'vozododer://auth/confirm?error_description=expired'],
    ['?page=2', '', null],
    ['', '', null],
  ])('search %j and hash %j hand over to %j', (search, hash, expected) => expect(handOverAddress(search, hash)).toBe(expected));

  test.each([
    ['https://app.example/auth/confirm?code=abc&type=signup&sb_flow_id=f', 'https://app.example/auth/confirm'],
    ['https://app.example/?keep=1&code=abc#access_token=t&refresh_token=r&expires_in=3600', 'https://app.example/?keep=1'],
    ['https://app.example/#section=2&token_hash=h', 'https://app.example/#section=2'],
    ['https://app.example/x?y=1#z', 'https://app.example/x?y=1#z'],
  ])('%s loses its sign-in parameters', (address, expected) => expect(addressWithoutSignIn(address)).toBe(expected));
});

describe('account failure texts', () => {
  class ServiceError extends Error {}
  test.each([
    [new ServiceError('Invalid login credentials'), 'Invalid login credentials'],
    [new Error(''), ACCOUNT_REQUEST_FAILED],
    [{ message: '', msg: 'Email rate limit exceeded' }, 'Email rate limit exceeded'],
    [{ error_description: 'Token expired', error: 'invalid_grant' }, 'Token expired'],
    [{ code: 'PGRST301' }, 'PGRST301'],
    [{ status: 500 }, '{"status":500}'],
    [{}, ACCOUNT_REQUEST_FAILED],
    ['plain text', 'plain text'],
    [null, ACCOUNT_REQUEST_FAILED],
    [undefined, ACCOUNT_REQUEST_FAILED],
  ])('%j reads %j', (error, text) => expect(accountErrorText(error)).toBe(text));
});
