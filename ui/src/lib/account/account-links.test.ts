// A confirmation link that belongs to another account: the sign-in client holds that account's
// session for a moment and tells the page so. However the client's notices fall around the
// check, the app never takes the other account for the author's, and the refusal stays shown.
import { beforeEach, expect, test, vi } from 'vitest';

// the page's window, for the focus retry the account follows
vi.stubGlobal('window', new EventTarget());

vi.mock('$lib/bridge', () => ({ environmentKind: () => ({ kind: 'browser' }), shellOperation: vi.fn() }));
vi.mock('$lib/public-settings', () => ({
  publicSettings: () => ({ authUrl: 'http://127.0.0.1:1', authPublishableKey: 'key', authConfirmUrl: '', aiGatewayUrl: '' }),
  accountServicesConfigured: () => true,
}));

type User = { id: string; email: string };
const client = {
  session: null as { accessToken: string; user: User } | null,
  listeners: [] as Array<() => void>,
  failing: false,
  // where a test lets the client's session notices run, by the step the check has reached
  onStep: (_step: string) => {},
  notify() {
    for (const listener of this.listeners) listener();
  },
};
const users: Record<string, User> = {
  bea: { id: 'u-bea', email: 'bea@example.test' },
  eve: { id: 'u-eve', email: 'eve@example.test' },
};

vi.mock('$lib/account/sign-in-service', () => ({
  createSignInService: () => ({
    async signUp() {},
    async signIn() {
      throw new Error('Email not confirmed');
    },
    async exchangeCode() {
      throw new Error('not used here');
    },
    async verifyTokenHash(tokenHash: string) {
      const user = users[tokenHash];
      client.session = { accessToken: `token-${user.id}`, user };
      client.onStep('stored');
      await Promise.resolve();
      client.onStep('answered');
      return user;
    },
    async session() {
      if (client.failing) throw new Error('Failed to fetch');
      return client.session;
    },
    async user() {
      return client.session?.user ?? null;
    },
    async readProfile(userId: string) {
      return { id: userId, email: '', displayName: '' };
    },
    async updateProfile() {},
    async signOut() {
      client.session = null;
    },
    async forgetSession() {
      client.session = null;
      client.onStep('forgotten');
    },
    onChange(listener: () => void) {
      client.listeners.push(listener);
      return () => client.listeners.splice(client.listeners.indexOf(listener), 1);
    },
  }),
}));

const state = await import('./account.svelte');
const { account } = state;

/** Lets every pending promise and timer of the scripted client run. */
async function settle(): Promise<void> {
  for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
}

let stop = () => {};
beforeEach(async () => {
  stop();
  client.session = null;
  client.failing = false;
  client.onStep = () => {};
  stop = state.startAccount();
  await settle();
  state.toggleMode();
  account.email = 'bea@example.test';
  account.password = 'bea-password-1';
  await state.submitForm();
  expect(account.awaitingConfirmation).toBe(true);
});

test.each([
  // the notice of the other account's session comes while the link is still being checked ...
  ['once the session is stored', 'stored'],
  ['once the service answered', 'answered'],
  ['once the session is forgotten again', 'forgotten'],
  // ... or only after the refusal is shown
  ['after the refusal', null],
])('a link of another account is refused when the client tells of its session %s', async (_, step) => {
  client.onStep = (reached) => {
    if (reached === step) client.notify();
  };
  await state.handleConfirmationLink('vozododer://auth/confirm?token_hash=eve&type=signup');
  if (step === null) client.notify();
  await settle();

  expect(account.error).toBe(state.OTHER_ACCOUNT_LINK);
  expect(account.signedIn).toBe(false);
  expect(account.userEmail).toBe('');
  expect(account.awaitingConfirmation).toBe(true);
  expect(account.loading).toBe(false);
  expect(client.session).toBe(null);

  // the author's own link still completes the sign-up
  client.onStep = (reached) => {
    if (reached === 'stored') client.notify();
  };
  await state.handleConfirmationLink('vozododer://auth/confirm?token_hash=bea&type=signup');
  await settle();
  expect(account.error).toBe('');
  expect(account.userEmail).toBe('bea@example.test');
  expect(account.notice).toBe(state.CONFIRMED_NOTICE);
  expect(account.awaitingConfirmation).toBe(false);
  await state.signOut();
});

test('the error of a failed refresh goes once a refresh succeeds', async () => {
  client.failing = true;
  client.notify();
  await settle();
  expect(account.error).not.toBe('');
  client.failing = false;
  client.notify();
  await settle();
  expect(account.error).toBe('');
  expect(account.awaitingConfirmation).toBe(true);
});
