// The sign-in session as the service's client keeps it in local storage, read without the
// client and without the network: at start the page knows from it at once who is signed in,
// however slow the service is to answer, or whether it answers at all.

/** Where the sign-in session is kept in local storage. */
export const SESSION_KEY = 'vozododer-auth-session';

export interface StoredSession {
  userId: string;
  email: string;
  accessToken: string;
}

/** The user and token of a stored session's text; null for none or anything else. */
export function readStoredSession(text: string | null | undefined): StoredSession | null {
  if (!text) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!value || typeof value !== 'object') return null;
  const session = value as { access_token?: unknown; refresh_token?: unknown; user?: unknown };
  const user = session.user && typeof session.user === 'object' ? (session.user as { id?: unknown; email?: unknown }) : null;
  if (typeof session.access_token !== 'string' || !session.access_token) return null;
  if (typeof session.refresh_token !== 'string' || !session.refresh_token) return null;
  if (!user || typeof user.id !== 'string' || !user.id) return null;
  return { userId: user.id, email: typeof user.email === 'string' ? user.email : '', accessToken: session.access_token };
}

/** The session this page's local storage holds, if any. */
export function storedSession(): StoredSession | null {
  try {
    return readStoredSession(globalThis.localStorage?.getItem(SESSION_KEY));
  } catch {
    return null;
  }
}
