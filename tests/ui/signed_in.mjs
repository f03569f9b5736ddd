// A signed-in author for the browser tests: an account made and confirmed on the sign-in
// stand-in, its session put where the page's sign-in client keeps it, and a session whose
// public settings point at that service and at a stand-in of the managed gateway.
import { writeBook } from './shared.mjs';
import { startSession } from './harness.mjs';
import { startStandInGateway } from './stand_in_gateway.mjs';
import { startStandInSignIn } from './stand_in_sign_in.mjs';

/** Where the page's sign-in client keeps its session in local storage. */
export const SESSION_KEY = 'vozododer-auth-session';

/**
 * An author with a confirmed account, signed in through the sign-in stand-in; answers the
 * service's session, as its client keeps it in local storage.
 */
export async function signedInSession(auth) {
  const email = 'author@example.test';
  const password = 'correct horse battery';
  const post = (where, body) =>
    fetch(`${auth.url}/auth/v1/${where}`, {
      method: 'POST',
      headers: { apikey: auth.publishableKey, 'content-type': 'application/json' },
      body: JSON.stringify(body),
    });
  await post('signup', { email, password });
  await auth.openLink((await auth.waitForMail(email)).link);
  const answer = await post('token?grant_type=password', { email, password });
  if (!answer.ok) throw new Error(`the sign-in stand-in refused the sign-in: ${await answer.text()}`);
  return answer.json();
}

/** The page start-up that puts a stored session where the page's sign-in client finds it. */
export function sessionInit(stored) {
  return { fn: ([key, value]) => localStorage.setItem(key, value), arg: [SESSION_KEY, JSON.stringify(stored)] };
}

/**
 * A test body run with a session whose HOME holds one book, signed in against the stand-ins.
 * The body gets { session, gateway, auth, folder, signIn (the page's init), accessToken }.
 */
export function withSignedInBook(slug, files, body) {
  return async (t) => {
    const gateway = await startStandInGateway();
    const auth = await startStandInSignIn();
    let folder = '';
    let session = null;
    try {
      session = await startSession({
        prepare(home) {
          folder = writeBook(home, slug, files);
        },
        settings: { aiGatewayUrl: gateway.url, authUrl: auth.url, authPublishableKey: auth.publishableKey },
      });
      const stored = await signedInSession(auth);
      await body({ session, gateway, auth, folder, signIn: sessionInit(stored), accessToken: stored.access_token }, t);
    } finally {
      await session?.close();
      await gateway.close();
      await auth.close();
    }
  };
}
