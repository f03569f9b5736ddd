// Our adapter over the hosted sign-in service's published client: the few account calls the
// page makes, with the service's own client doing the talking (PKCE, token refresh before
// expiry, the session kept in local storage). Loaded only when account services are set up.
import { AuthClient, isAuthRetryableFetchError, type Session, type User } from '@supabase/auth-js';
import { PostgrestClient } from '@supabase/postgrest-js';
import { ACCOUNT_SERVICE, ServiceUnreachable } from '$lib/failures';
import { SESSION_KEY } from './stored-session';

export interface AccountUser {
  id: string;
  email: string;
}

export interface AccountProfile {
  id: string;
  email: string;
  displayName: string;
}

export interface SignInService {
  signUp(email: string, password: string, redirectTo: string, displayName: string | null): Promise<void>;
  signIn(email: string, password: string): Promise<AccountUser>;
  /** Trades a confirmation code for a session; needs the verifier this page stored at sign-up. */
  exchangeCode(code: string, flowId: string | null): Promise<AccountUser>;
  verifyTokenHash(tokenHash: string, type: string): Promise<AccountUser>;
  /** The stored session (refreshed first when it is about to expire), or null. */
  session(): Promise<{ accessToken: string; user: AccountUser } | null>;
  /** The user as the service knows it now; fails when it cannot tell. */
  user(): Promise<AccountUser | null>;
  readProfile(userId: string): Promise<AccountProfile | null>;
  updateProfile(userId: string, displayName: string | null): Promise<void>;
  signOut(): Promise<void>;
  /** Ends the session in this page only (no request to the service). */
  forgetSession(): Promise<void>;
  /** Calls `listener` after every change of the session; returns the unsubscribe function. */
  onChange(listener: () => void): () => void;
}

function accountUser(user: User | null | undefined): AccountUser | null {
  return user ? { id: user.id, email: user.email ?? '' } : null;
}

/**
 * A failure of the client as the page tells it: no answer from the service (the client's
 * retryable failures: no connection, or the service down) is the service being unreachable.
 */
function failure(error: unknown): unknown {
  if (isAuthRetryableFetchError(error)) return new ServiceUnreachable(ACCOUNT_SERVICE, error.message || `status ${error.status}`);
  return error;
}

/** Statuses of a data request that got no answer from the service itself (after its retries). */
const NO_ANSWER = new Set([0, 502, 503, 504, 520]);

function dataFailure(error: { message: string }, status: number): unknown {
  return NO_ANSWER.has(status) ? new ServiceUnreachable(ACCOUNT_SERVICE, error.message) : error;
}

function sessionUser(session: Session | null | undefined): AccountUser {
  const user = accountUser(session?.user);
  if (!user) throw new Error('The sign-in service answered without a session.');
  return user;
}

export function createSignInService(url: string, publishableKey: string): SignInService {
  const base = url.replace(/\/+$/, '');
  const auth = new AuthClient({
    url: `${base}/auth/v1`,
    headers: { apikey: publishableKey },
    storageKey: SESSION_KEY,
    storage: globalThis.localStorage,
    autoRefreshToken: true,
    persistSession: true,
    // a session never comes from the page's address: links are completed by the page itself,
    // and only after it checked them
    detectSessionInUrl: false,
    flowType: 'pkce',
  });
  const rest = new PostgrestClient(`${base}/rest/v1`, {
    headers: { apikey: publishableKey },
    fetch: async (input, init) => {
      const { data } = await auth.getSession();
      const headers = new Headers(init?.headers);
      headers.set('apikey', publishableKey);
      headers.set('Authorization', `Bearer ${data.session?.access_token ?? publishableKey}`);
      return fetch(input, { ...init, headers });
    },
  });

  return {
    async signUp(email, password, redirectTo, displayName) {
      const { error } = await auth.signUp({
        email,
        password,
        options: {
          emailRedirectTo: redirectTo || undefined,
          data: displayName ? { display_name: displayName } : {},
        },
      });
      if (error) throw failure(error);
    },
    async signIn(email, password) {
      const { data, error } = await auth.signInWithPassword({ email, password });
      if (error) throw failure(error);
      return sessionUser(data.session);
    },
    async exchangeCode(code, flowId) {
      const { data, error } = await auth.exchangeCodeForSession(code, flowId ? { flowId } : undefined);
      if (error) throw failure(error);
      return sessionUser(data.session);
    },
    async verifyTokenHash(tokenHash, type) {
      const { data, error } = await auth.verifyOtp({ token_hash: tokenHash, type: type as 'signup' });
      if (error) throw failure(error);
      return sessionUser(data.session);
    },
    async session() {
      const { data, error } = await auth.getSession();
      if (error) throw failure(error);
      const session = data.session;
      if (!session?.access_token) return null;
      return { accessToken: session.access_token, user: sessionUser(session) };
    },
    async user() {
      const { data, error } = await auth.getUser();
      if (error) throw failure(error);
      return accountUser(data.user);
    },
    async readProfile(userId) {
      const { data, error, status } = await rest.from('profiles').select('id,email,display_name').eq('id', userId).maybeSingle();
      if (error) throw dataFailure(error, status);
      if (!data) return null;
      const row = data as { id: string; email: string | null; display_name: string | null };
      return { id: row.id, email: row.email ?? '', displayName: row.display_name ?? '' };
    },
    async updateProfile(userId, displayName) {
      const { error, status } = await rest
        .from('profiles')
        .update({ display_name: displayName, updated_at: new Date().toISOString() })
        .eq('id', userId);
      if (error) throw dataFailure(error, status);
    },
    async signOut() {
      const { error } = await auth.signOut();
      if (error) throw failure(error);
    },
    async forgetSession() {
      await auth.signOut({ scope: 'local' });
    },
    onChange(listener) {
      // the client's own calls must not run inside its notification: hand over afterwards
      const { data } = auth.onAuthStateChange(() => setTimeout(listener, 0));
      return () => data.subscription.unsubscribe();
    },
  };
}
