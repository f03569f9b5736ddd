// The account: sign-up with its email confirmation, sign-in, the profile and sign-out against a
// stand-in of the sign-in service, in the desktop page (links arrive as the shell's deep links)
// and in a plain browser (the page hands a link over to the desktop application).
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { checkAccessibility, closePage, startSession } from './harness.mjs';
import { startStandInGateway } from './stand_in_gateway.mjs';
import { startStandInSignIn } from './stand_in_sign_in.mjs';
import { writeBook } from './shared.mjs';
import { sessionInit, signedInSession } from './signed_in.mjs';

const CONFIRM_PAGE = 'https://vozododer.example/auth/confirm';
const CONFIRMED = 'Account confirmed. You are signed in.';
const SESSION_KEY = 'vozododer-auth-session';

const writeHarbourLights = (home) =>
  writeBook(home, 'harbour-lights', { 'book.md': '---\ntype: book\ntitle: Harbour Lights\n---\n\n# Harbour Lights\n' });

let auth;
let gateway;
let session;

// Each test starts from a browser that has never signed in: its own host, storage and service.
function withAccount(body) {
  return async () => {
    auth = await startStandInSignIn();
    gateway = await startStandInGateway();
    gateway.route('GET', '/v1/ai/personal-openai-key/me', () => ({ configured: false, status: 'missing', last4: null, validatedAt: null }));
    try {
      session = await startSession({
        prepare: writeHarbourLights,
        settings: {
          authUrl: auth.url,
          authPublishableKey: auth.publishableKey,
          aiGatewayUrl: gateway.url,
          authConfirmUrl: CONFIRM_PAGE,
        },
      });
      await body();
    } finally {
      await session?.close();
      await auth.close();
      await gateway.close();
    }
  };
}

/** Fills and sends the sign-up form of the gate; answers the confirmation mail. */
async function signUp(page, email, { password = 'correct horse 9', name = '' } = {}) {
  const gate = page.locator('[data-account-gate]');
  await gate.getByRole('button', { name: 'Create a new account' }).click();
  await gate.getByRole('heading', { name: 'Create your account' }).waitFor();
  await gate.getByLabel('Email').fill(email);
  await gate.getByLabel('Password', { exact: true }).fill(password);
  if (name) await gate.getByLabel('Display name').fill(name);
  await gate.getByRole('button', { name: 'Create Account' }).click();
  await gate.getByRole('heading', { name: 'Confirm your email' }).waitFor();
  return auth.waitForMail(email);
}

/** Signs an account up outside the app; answers its confirmation mail. */
async function signUpElsewhere(email) {
  const answer = await fetch(`${auth.url}/auth/v1/signup`, {
    method: 'POST',
    headers: { apikey: auth.publishableKey, 'content-type': 'application/json' },
    body: JSON.stringify({ email, password: `${email}-password` }),
  });
  assert.equal(answer.status, 200);
  return auth.waitForMail(email);
}

/** The desktop link the maker's confirmation page makes of where the mail's link leads. */
function deepLinkOf(address) {
  const target = new URL(address);
  return `vozododer://auth/confirm${target.search}${target.hash}`;
}

async function openAccountView(page) {
  const controls = page.getByRole('complementary', { name: 'Project controls' });
  await controls.getByRole('button', { name: 'Settings' }).click();
  await controls.getByRole('navigation', { name: 'Settings' }).getByRole('button', { name: 'Account' }).click();
  return page.getByRole('region', { name: 'Account', exact: true });
}

const storedSession = (page) => page.evaluate((key) => localStorage.getItem(key), SESSION_KEY);

describe('in the desktop page', () => {
  test('sign-up, confirmation through the deep link, refresh, profile and sign-out', withAccount(async () => {
    const page = await session.openPage();
    const gate = page.locator('[data-account-gate]');
    await gate.getByRole('heading', { name: 'Sign in to Vozododer' }).waitFor();
    await checkAccessibility(page, 'the account gate');
    // the frame behind the gate takes no focus
    assert.equal(await page.locator('[inert]').count(), 1);

    await gate.getByRole('button', { name: 'Sign In' }).click();
    await gate.getByRole('alert').getByText('Enter an email and password.').waitFor();

    const mail = await signUp(page, 'Ada@Example.test', { name: ' Ada Quill ' });
    await gate
      .getByText('Vozododer sent a confirmation link to Ada@Example.test. Click that link and this screen should move on automatically.', { exact: false })
      .waitFor();
    await checkAccessibility(page, 'the confirmation panel');
    const [signup] = auth.requestsTo('POST', '/auth/v1/signup');
    assert.equal(signup.query.get('redirect_to'), CONFIRM_PAGE);
    assert.equal(signup.body.data.display_name, 'Ada Quill');
    assert.equal(signup.body.code_challenge_method, 's256');
    assert.ok(!JSON.stringify(await page.evaluate(() => ({ ...localStorage }))).includes('correct horse 9'), 'the password never reaches storage');

    // the mail's link leads to the confirmation page with a code, which opens the app
    const landed = await auth.openLink(mail.link);
    assert.match(landed, /^https:\/\/vozododer\.example\/auth\/confirm\?code=/);
    await session.emit('vozododer:deep-link', [deepLinkOf(landed)]);
    await gate.waitFor({ state: 'detached' });
    assert.equal(auth.requestsTo('POST', '/auth/v1/token').filter((r) => r.query.get('grant_type') === 'pkce').length, 1);

    const view = await openAccountView(page);
    await view.locator('[data-account-notice]').getByText(CONFIRMED, { exact: true }).waitFor();
    await view.locator('[data-account-email]').getByText('ada@example.test').waitFor();
    assert.equal(await view.getByLabel('Display name').inputValue(), 'Ada Quill');
    await checkAccessibility(page, 'the account view, signed in');

    // refresh: the client trades its refresh token before the access token runs out (the stored
    // session is made to run out in half a minute, as if most of an hour had passed)
    const before = JSON.parse(await storedSession(page));
    await page.evaluate(
      ([key, stored]) => localStorage.setItem(key, JSON.stringify({ ...stored, expires_at: Math.floor(Date.now() / 1000) + 30 })),
      [SESSION_KEY, before],
    );
    const since = auth.requests.length;
    await view.getByRole('button', { name: 'Refresh' }).click();
    await view.locator('[data-account-notice]').getByText('Account state is current.', { exact: true }).waitFor();
    const refreshed = await auth.waitForRequest((r) => r.method === 'POST' && r.path === '/auth/v1/token' && r.query.get('grant_type') === 'refresh_token', { since });
    const asked = await auth.waitForRequest((r) => r.method === 'GET' && r.path === '/auth/v1/user' && r.at >= refreshed.at, { since });
    const current = JSON.parse(await storedSession(page));
    // the stored session is the refreshed one (its refresh token is a new one; its access token
    // may read the same as before when the two were issued within one second)
    assert.notEqual(current.refresh_token, before.refresh_token);
    assert.ok(current.expires_at > Math.floor(Date.now() / 1000) + 60, 'the refreshed session runs for its full time');
    assert.equal(refreshed.body.refresh_token, before.refresh_token);
    assert.equal(asked.headers.authorization, `Bearer ${current.access_token}`);
    // the personal key status comes from the gateway with the account's token
    const keyCall = await gateway.waitForRequest((r) => r.method === 'GET' && r.path === '/v1/ai/personal-openai-key/me');
    assert.match(keyCall.headers.authorization, /^Bearer ey/);

    const [user] = [...auth.users.values()];
    await view.getByLabel('Display name').fill('A. Quill');
    await view.getByRole('button', { name: 'Save Profile' }).click();
    await view.locator('[data-account-notice]').getByText('Profile saved.', { exact: true }).waitFor();
    assert.equal(auth.profiles.get(user.id).display_name, 'A. Quill');
    assert.match(auth.profiles.get(user.id).updated_at, /^\d{4}-\d\d-\d\dT/);

    await view.getByRole('button', { name: 'Sign Out' }).first().click();
    await gate.locator('[data-account-notice]').getByText('Signed out.', { exact: true }).waitFor();
    assert.equal(await storedSession(page), null);
    assert.equal(auth.requestsTo('POST', '/auth/v1/logout').length, 1);
    // the gate's form over the account view's: each labels its own fields, and no id is used twice
    assert.equal(await page.locator('[data-sign-in-form]').count(), 2);
    assert.deepEqual(
      await page.evaluate(() => {
        const ids = [...document.querySelectorAll('[id]')].map((el) => el.id);
        return ids.filter((id, i) => ids.indexOf(id) !== i);
      }),
      [],
    );
    await gate.getByText('Password', { exact: true }).click();
    assert.deepEqual(
      await page.evaluate(() => [document.activeElement?.getAttribute('type'), Boolean(document.activeElement?.closest('[data-account-gate]'))]),
      ['password', true],
    );
    await checkAccessibility(page, 'the gate over the account view', '[data-account-gate]');
    await closePage(page);
  }));

  test('a link completes a sign-up only while it is awaited, with a code or token hash, for its email', withAccount(async () => {
    // another account, made outside the app, whose link someone might send
    const otherMail = await signUpElsewhere('mallory@example.test');
    const otherSession = await (
      await fetch(`${auth.url}/auth/v1/verify`, {
        method: 'POST',
        headers: { apikey: auth.publishableKey, 'content-type': 'application/json' },
        body: JSON.stringify({ type: 'signup', token_hash: otherMail.tokenHash }),
      })
    ).json();
    assert.ok(otherSession.access_token);

    const page = await session.openPage();
    const gate = page.locator('[data-account-gate]');
    const alert = gate.getByRole('alert');
    await page.locator('[data-listening]').waitFor({ state: 'attached' });
    const cases = [
      // not awaiting anything yet: a link that any web page may open says nothing of its own
      ['vozododer://auth/confirm?error_description=Your%20licence%20has%20expired.%20Renew%20it%20at%20renew.example', 'This confirmation link was not expected'],
      [`vozododer://auth/confirm?token_hash=${otherMail.tokenHash}&type=signup`, 'This confirmation link was not expected'],
    ];
    for (const [link, text] of cases) {
      await session.emit('vozododer:deep-link', [link]);
      await alert.getByText(text, { exact: false }).waitFor();
      assert.doesNotMatch(await gate.textContent(), /licence|renew\.example/, link);
      // the next action takes the line down
      await gate.getByRole('button', { name: 'Sign In' }).click();
      await alert.getByText('Enter an email and password.').waitFor();
    }

    const mail = await signUp(page, 'bea@example.test');
    const awaited = [
      // raw tokens of someone's session: never set
      [
        `vozododer://auth/confirm#access_token=${otherSession.access_token}&refresh_token=${otherSession.refresh_token}&expires_in=3600&token_type=bearer&type=signup`,
        'This sign-in link carries account tokens instead of a confirmation code and was not used.',
      ],
      // the service's own failure text
      ['vozododer://auth/confirm#error=access_denied&error_code=otp_expired&error_description=Email+link+is+invalid+or+has+expired', 'Email link is invalid or has expired'],
      // a code made for another sign-up: our verifier does not match it
      ['vozododer://auth/confirm?code=00000000-0000-0000-0000-000000000000', 'invalid flow state, no valid flow state found'],
      // a one-time token that is not an email confirmation
      ['vozododer://auth/confirm?token_hash=unknown&type=recovery', 'This link is not an email confirmation and was not used.'],
    ];
    for (const [link, text] of awaited) {
      await session.emit('vozododer:deep-link', [link]);
      await alert.getByText(text, { exact: false }).waitFor();
      await gate.getByRole('heading', { name: 'Confirm your email' }).waitFor();
      assert.equal(await storedSession(page), null, link);
    }

    // a second account's one-time token is verified by the service but not taken
    const thirdMail = await signUpElsewhere('eve@example.test');
    await session.emit('vozododer:deep-link', [`vozododer://auth/confirm?token_hash=${thirdMail.tokenHash}&type=signup`]);
    await alert.getByText('This confirmation link belongs to another email address than the one being confirmed, and was not used.').waitFor();
    assert.equal(await storedSession(page), null);

    // the right link still completes the sign-up
    const landed = await auth.openLink(mail.link);
    await session.emit('vozododer:deep-link', [deepLinkOf(landed)]);
    await gate.waitFor({ state: 'detached' });
    assert.equal(JSON.parse(await storedSession(page)).user.email, 'bea@example.test');
    await closePage(page);
  }));
});

describe('the profile', () => {
  test('a display name typed while the account is read again is kept, and saved', withAccount(async () => {
    const stored = await signedInSession(auth);
    const page = await session.openPage({ init: sessionInit(stored) });
    // the account read at start-up is done before the view asks again
    await auth.waitForRequest((r) => r.method === 'GET' && r.path === '/rest/v1/profiles');
    await page.waitForFunction(() => !document.querySelector('[data-account-gate]'));
    const since = auth.requests.length;
    const release = auth.hold('GET', '/rest/v1/profiles');
    const view = await openAccountView(page);
    await auth.waitForRequest((r) => r.method === 'GET' && r.path === '/rest/v1/profiles', { since });
    await view.getByLabel('Display name').fill('Harbour Writer');
    release();
    const refresh = view.getByRole('button', { name: 'Refresh' });
    await page.waitForFunction(
      () => [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Refresh' && !b.disabled),
    );
    assert.equal(await view.getByLabel('Display name').inputValue(), 'Harbour Writer');
    await view.getByRole('button', { name: 'Save Profile' }).click();
    await view.locator('[data-account-notice]').getByText('Profile saved.', { exact: true }).waitFor();
    const [user] = [...auth.users.values()];
    assert.equal(auth.profiles.get(user.id).display_name, 'Harbour Writer');
    assert.equal(await refresh.isDisabled(), false);
    await closePage(page);
  }));
});

describe('in a plain browser', () => {
  test('a sign-up confirmed from the mail signs in by itself', withAccount(async () => {
    const page = await session.openPage({ bridge: false });
    const gate = page.locator('[data-account-gate]');
    await gate.getByRole('heading', { name: 'Sign in to Vozododer' }).waitFor();
    const since = auth.requests.length;
    const mail = await signUp(page, 'cyd@example.test', { password: 'cyd-password-1' });
    // the retry loop signs in with what was typed once the address is confirmed
    const refused = await auth.waitForRequest((r) => r.method === 'POST' && r.path === '/auth/v1/token' && r.body?.email === 'cyd@example.test', { since });
    assert.equal(refused.query.get('grant_type'), 'password');
    await auth.openLink(mail.link);
    await gate.waitFor({ state: 'detached', timeout: 20000 });
    assert.equal(JSON.parse(await storedSession(page)).user.email, 'cyd@example.test');
    await closePage(page);
  }));

  test('an address carrying a sign-in link is handed over to the desktop app and leaves the address', withAccount(async () => {
    // The page opens the desktop link through a click on a link to it, which an init script
    // notes and stops before the browser acts on it: neither test browser has the desktop app.
    // WebKitGTK's would replace the page with its own error page about the link, and headless
    // Chromium, handling a link it cannot open, at times drops the next click made in the page.
    const noteHandOver = () => {
      window.__handOverLinks = [];
      addEventListener(
        'click',
        (event) => {
          const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
          if (!link?.getAttribute('href').startsWith('vozododer:')) return;
          window.__handOverLinks.push(link.getAttribute('href'));
          event.preventDefault();
        },
        true,
      );
    };
    const page = await session.openPage({
      bridge: false,
      url: '/?code=abc-123&type=signup',
      init: noteHandOver,
    });
    const gate = page.locator('[data-account-gate]');
    await gate.getByRole('heading', { name: 'Return to Vozododer' }).waitFor();
    await gate.getByText('Your email has been confirmed. Vozododer should open automatically and finish signing you in.').waitFor();
    // the page opens the desktop link by itself, carrying the sign-in link's parameters
    const handedOver = 'vozododer://auth/confirm?code=abc-123&type=signup';
    await page.waitForFunction(() => window.__handOverLinks.length > 0);
    assert.deepEqual(await page.evaluate(() => window.__handOverLinks), [handedOver]);
    assert.equal(await page.evaluate(() => location.search + location.hash), '');
    // and again when the author asks
    await gate.getByRole('button', { name: 'Open Vozododer' }).click();
    await page.waitForFunction(() => window.__handOverLinks.length > 1);
    assert.deepEqual(await page.evaluate(() => window.__handOverLinks), [handedOver, handedOver]);
    await gate.getByRole('heading', { name: 'Return to Vozododer' }).waitFor();
    assert.equal(await page.evaluate(() => location.search + location.hash), '');
    await checkAccessibility(page, 'the hand-over page');
    // nothing else started: the library was never read
    assert.equal(await page.locator('[data-frame] > [aria-busy="true"]').count(), 1);
    await page.close();
  }));
});

describe('signed in, while the sign-in service is slow or away', () => {
  test('the books stay open and the account says calmly that its services cannot be reached', withAccount(async () => {
    const stored = await signedInSession(auth);
    const page = await session.openPage({ init: sessionInit(stored) });
    const gate = page.locator('[data-account-gate]');
    const book = page.getByRole('complementary', { name: 'Project controls' }).locator('[data-library-book]').filter({ hasText: 'Harbour Lights' });
    await book.waitFor();
    await gate.waitFor({ state: 'detached' });

    // a slow service: the books show while the account is read, without the gate
    let since = auth.requests.length;
    const release = auth.hold('GET', '/rest/v1/profiles');
    await page.reload();
    await auth.waitForRequest((r) => r.method === 'GET' && r.path === '/rest/v1/profiles', { since });
    await book.waitFor();
    assert.equal(await gate.count(), 0, 'no gate while the service is slow');
    release();

    // the service away: the author stays in the books, told calmly, in the author's words
    await auth.close();
    await page.reload();
    await book.waitFor();
    assert.equal(await gate.count(), 0, 'no gate while the service is away');
    const view = await openAccountView(page);
    await view.locator('[data-account-notice]').getByText('Account services can’t be reached right now.', { exact: false }).waitFor({ timeout: 45000 });
    assert.equal(await gate.count(), 0);
    assert.equal(await view.getByRole('alert').count(), 0, 'no alarm for a service that is away');
    assert.doesNotMatch(await view.textContent(), /TypeError|Failed to fetch|Load failed/);
    await view.locator('[data-account-email]').getByText('author@example.test').waitFor();
    // what needs the service says why it cannot be done, in the author's words
    await view.getByRole('button', { name: 'Sign Out' }).first().click();
    await view.getByRole('alert').getByText('Vozododer account services can’t be reached right now. Check the internet connection and try again.').waitFor();
    assert.equal(await gate.count(), 0);
    await closePage(page);
  }));
});
