// A signed-in author whose sign-in service does not answer (offline, or the service down) stays
// signed in with the session kept in the page: the books are local. Only the service's own word
// that there is no session signs the author out.
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { ServiceUnreachable } from '$lib/failures';
import { SESSION_KEY } from '$lib/account/stored-session';

vi.stubGlobal('window', new EventTarget());
const storage = new Map<string, string>();
vi.stubGlobal('localStorage', {
  getItem: (key: string) => storage.get(key) ?? null,
  setItem: (key: string, value: string) => storage.set(key, value),
  removeItem: (key: string) => storage.delete(key),
});

vi.mock('$lib/bridge', () => ({ environmentKind: () => ({ kind: 'browser' }), shellOperation: vi.fn() }));
vi.mock('$lib/public-settings', () => ({
  publicSettings: () => ({ authUrl: 'http://127.0.0.1:1', authPublishableKey: 'key', authConfirmUrl: '', aiGatewayUrl: '' }),
  accountServicesConfigured: () => true,
}));

const ada = { id: 'u-ada', email: 'ada@example.test' };
const away = () => new ServiceUnreachable('Vozododer account services', 'TypeError: Failed to fetch');

type Step = 'answers' | 'away' | 'signed-out';
const client = {
  // what each call of the service does
  session: 'answers' as Step,
  user: 'answers' as Step,
  profile: 'answers' as Step,
};

vi.mock('$lib/account/sign-in-service', () => ({
  createSignInService: () => ({
    async session() {
      if (client.session === 'away') throw away();
      return client.session === 'answers' ? { accessToken: 'fresh-token', user: ada } : null;
    },
    async user() {
      if (client.user === 'away') throw away();
      return ada;
    },
    async readProfile(userId: string) {
      if (client.profile === 'away') throw away();
      return { id: userId, email: ada.email, displayName: 'Ada Quill' };
    },
    onChange: () => () => {},
  }),
}));

const state = await import('./account.svelte');
const { account } = state;

async function settle(): Promise<void> {
  for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
}

let stop = () => {};
beforeEach(() => {
  storage.clear();
  storage.set(SESSION_KEY, JSON.stringify({ access_token: 'stored-token', refresh_token: 'r', expires_at: 1, user: ada }));
  Object.assign(client, { session: 'answers', user: 'answers', profile: 'answers' });
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  stop();
  vi.restoreAllMocks();
});

test.each([
  // the session cannot be refreshed: the kept one stands
  ['the session cannot be refreshed', { session: 'away' }],
  ['the user cannot be read', { user: 'away' }],
  ['the profile cannot be read', { profile: 'away' }],
])('signed in while %s: the books stay open, told calmly', async (_, steps) => {
  Object.assign(client, steps);
  stop = state.startAccount();
  // at once, before the service has said anything
  expect(account.ready).toBe(true);
  expect(account.signedIn).toBe(true);
  expect(state.gateShown()).toBe(false);
  await settle();
  expect(account.signedIn).toBe(true);
  expect(account.userEmail).toBe(ada.email);
  expect(account.error).toBe('');
  expect(account.notice).toBe(state.UNREACHABLE_NOTICE);
  expect(state.gateShown()).toBe(false);
  expect(console.warn).toHaveBeenCalledWith('Account services could not be reached', 'TypeError: Failed to fetch');

  // back again: the calm word goes, the profile is read
  Object.assign(client, { session: 'answers', user: 'answers', profile: 'answers' });
  await state.refreshAccount(null);
  expect(account.notice).toBe('');
  expect(account.displayName).toBe('Ada Quill');
  expect(account.accessToken).toBe('fresh-token');
});

test('the service saying there is no session signs the author out', async () => {
  client.session = 'signed-out';
  stop = state.startAccount();
  expect(account.signedIn).toBe(true);
  await settle();
  expect(account.signedIn).toBe(false);
  expect(state.gateShown()).toBe(true);
});

test('without a kept session the gate asks for a sign-in, whatever the service does', async () => {
  storage.clear();
  client.session = 'away';
  stop = state.startAccount();
  expect(state.gateShown()).toBe(true);
  await settle();
  expect(account.signedIn).toBe(false);
  expect(account.notice).not.toBe(state.UNREACHABLE_NOTICE);
  expect(state.gateShown()).toBe(true);
});
