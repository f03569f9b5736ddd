// The user's account: sign-up with its email confirmation, sign-in, the profile, and the access
// token every managed AI request carries. The sign-in service's client loads only when account
// services are set up and the page first needs it.
import { environmentKind, shellOperation } from '$lib/bridge';
import {
  CONFIRM_LINK_PREFIX,
  accountErrorText,
  addressWithoutSignIn,
  handOverAddress,
  isConfirmationLink,
  linkParams,
  linkStep,
} from '$lib/account/links';
import { ConfirmationLoop } from '$lib/account/confirmation-loop';
import type { AccountProfile, AccountUser, SignInService } from '$lib/account/sign-in-service';
import type { ManagedAICredentials } from '$lib/account/gateway';
import { storedSession } from '$lib/account/stored-session';
import { ServiceUnreachable } from '$lib/failures';
import { accountServicesConfigured, publicSettings } from '$lib/public-settings';

export type { ManagedAICredentials };

export type FormMode = 'sign-in' | 'sign-up';

/** The gateway's answer about the author's personal OpenAI key. */
export interface PersonalKeyStatus {
  configured: boolean;
  status: string;
  last4: string | null;
  validatedAt: string | null;
}

export const NOT_CONFIGURED_NOTICE = 'Account services are not configured. Local writing tools are available.';
export const SETUP_NOTICE = 'Set PUBLIC_VOZODODER_AUTH_URL and PUBLIC_VOZODODER_AUTH_PUBLISHABLE_KEY to enable account login.';
export const CONFIRMED_NOTICE = 'Account confirmed. You are signed in.';
export const NO_GATEWAY = 'Set PUBLIC_VOZODODER_AI_GATEWAY_URL to use Vozododer Managed AI.';
export const SERVICE_NOT_CONFIGURED = 'The Vozododer sign-in service is not configured. Sign in is required for Vozododer Managed AI.';
export const SIGN_IN_REQUIRED = 'Sign in is required to use Vozododer Managed AI.';
export const RAW_TOKEN_LINK =
  'This sign-in link carries account tokens instead of a confirmation code and was not used. Open the confirmation link from the email Vozododer sent you.';
export const UNEXPECTED_LINK =
  'This confirmation link was not expected: Vozododer is not waiting for an email confirmation. Sign up or sign in again.';
export const OTHER_ACCOUNT_LINK = 'This confirmation link belongs to another email address than the one being confirmed, and was not used.';
export const LINK_TYPE_REFUSED = 'This link is not an email confirmation and was not used.';
export const UNREACHABLE_NOTICE =
  'Account services can’t be reached right now. Your books are all here; Vozododer Managed AI waits until the connection is back.';

/** Types of one-time token an email confirmation carries. */
const CONFIRMATION_TYPES = new Set(['signup', 'email']);

class Account {
  userId = $state<string | null>(null);
  userEmail = $state('');
  profile = $state<AccountProfile | null>(null);
  displayName = $state('');
  mode = $state<FormMode>('sign-in');
  email = $state('');
  password = $state('');
  showPassword = $state(false);
  awaitingConfirmation = $state(false);
  confirming = $state(false);
  submitting = $state(false);
  loading = $state(false);
  saving = $state(false);
  /** The first refresh has finished. */
  ready = $state(false);
  error = $state('');
  notice = $state('');
  /** The desktop link a browser page hands its sign-in address over to, while it does. */
  handOver = $state<string | null>(null);
  personalKeyStatus = $state<PersonalKeyStatus | null>(null);
  managedAiSettingsLoaded = $state(false);
  /** The signed-in session's access token, sent with every AI request; empty when signed out. */
  accessToken = $state('');
  /** The last refresh got no answer from the sign-in service: the stored session stands. */
  unreachable = $state(false);

  signedIn = $derived(this.userId !== null);
  personalAiKeyConfigured = $derived(this.personalKeyStatus?.configured === true);
  /** The personal key is saved and the gateway found it working. */
  personalAiKeyReady = $derived(this.personalAiKeyConfigured && this.personalKeyStatus?.status === 'active');
  /** Whether the user has AI settings already (the wizard's default AI choice follows it). */
  hasAiSettings = $derived(this.managedAiSettingsLoaded || this.personalAiKeyConfigured || this.signedIn);
}

export const account = new Account();

export function configured(): boolean {
  return accountServicesConfigured(publicSettings());
}

/** Whether the account gate covers the window. */
export function gateShown(): boolean {
  return account.handOver !== null || !account.ready || (configured() && !account.signedIn);
}

// ---- the sign-in client --------------------------------------------------------------------

let service: Promise<SignInService> | null = null;

/** The one sign-in client of the page, made on first use. */
function signInService(): Promise<SignInService> {
  if (!service) {
    const settings = publicSettings();
    service = import('$lib/account/sign-in-service').then((m) => m.createSignInService(settings.authUrl, settings.authPublishableKey));
    service.catch(() => (service = null));
  }
  return service;
}

// In memory only: the email and password of a sign-up that waits for its confirmation.
let remembered: { email: string; password: string } | null = null;
// One sign-in attempt at a time (the retry loop, the focus retry and a link may overlap).
let attemptRunning = false;

const loop = new ConfirmationLoop(
  () => attemptSignIn(),
  () => backToSignIn(),
);

function forgetCredentials(): void {
  remembered = null;
  loop.stop();
}

function clearPassword(): void {
  account.password = '';
  account.showPassword = false;
}

function clearAccountState(): void {
  account.userId = null;
  account.accessToken = '';
  account.userEmail = '';
  account.profile = null;
  account.displayName = '';
  readName = '';
  account.awaitingConfirmation = false;
  account.confirming = false;
  account.unreachable = false;
  forgetCredentials();
}

// ---- refresh -------------------------------------------------------------------------------

let keyStatusAsked = 0;

async function refreshKeyStatus(userId: string): Promise<void> {
  const asked = ++keyStatusAsked;
  try {
    const [{ callGateway, GATEWAY_CALLS }, { readKeyStatus }] = await Promise.all([
      import('$lib/account/gateway'),
      import('$lib/ai/managed-settings'),
    ]);
    const { data } = await callGateway(await managedAICredentials(), GATEWAY_CALLS.personalKey());
    const status = readKeyStatus(data);
    // an answer for a user who signed out (or another who signed in) meanwhile is dropped
    if (asked === keyStatusAsked && account.userId === userId) account.personalKeyStatus = status;
  } catch (error) {
    console.error('Could not refresh personal OpenAI key status', accountErrorText(error));
  }
}

let refreshes = 0;
/** The display name as last read from the profile: a name typed since is the author's. */
let readName = '';
// The notice asked for by a refresh that a later one overtook: the later one shows it.
let askedNotice: string | null = null;
// The error line a failed refresh put up: the next refresh that succeeds takes it down. The
// error of the author's own action stays until the next action or a refresh asked for a notice.
let refreshFailure: string | null = null;
// While a confirmation link is checked the client may hold the session of the account the link
// belongs to, which may be another one: no refresh that overlaps a check takes that session for
// the author's (the check ends with its own refresh, or with the session forgotten again).
let linkChecks = 0;
// Counts the starts and ends of checks: a refresh that saw it change overlapped one.
let linkCheckTurns = 0;

/**
 * Reloads the account state. `notice` is the line to show once it is current (the default says
 * so; null leaves the notice and error lines as they are, but for an error an earlier refresh
 * showed); a confirmation that completes meanwhile always says so.
 */
export async function refreshAccount(notice: string | null = 'Account state is current.'): Promise<void> {
  if (!configured()) {
    clearAccountState();
    account.ready = true;
    account.notice = SETUP_NOTICE;
    return;
  }
  const run = ++refreshes;
  const turnsBefore = linkChecks > 0 ? -1 : linkCheckTurns;
  if (notice !== null) {
    askedNotice = notice;
    account.error = '';
  }
  account.loading = true;
  const wasAwaiting = account.awaitingConfirmation;
  try {
    const client = await signInService();
    // A service that does not answer says nothing about who is signed in: the session kept in
    // this page stands (the books are local), and only what needs the service waits for it.
    let unreachable = false;
    const unanswered = (error: unknown): void => {
      if (!(error instanceof ServiceUnreachable)) throw error;
      console.warn('Account services could not be reached', error.detail);
      unreachable = true;
    };
    let session: { accessToken: string; user: AccountUser } | null = null;
    try {
      session = await client.session();
    } catch (error) {
      unanswered(error);
      const stored = storedSession();
      session = stored ? { accessToken: stored.accessToken, user: { id: stored.userId, email: stored.email } } : null;
    }
    let user = session?.user ?? null;
    if (session && !unreachable) {
      try {
        user = (await client.user()) ?? user;
      } catch (error) {
        // the service could not tell: the stored session's user stands
        if (error instanceof ServiceUnreachable) unanswered(error);
      }
    }
    let profile: AccountProfile | null = null;
    if (user && !unreachable) {
      try {
        profile = await client.readProfile(user.id);
      } catch (error) {
        unanswered(error);
      }
    }
    // unread, the profile shown stays
    if (unreachable && user && account.userId === user.id) profile = account.profile;
    // a later refresh has the newer word; a link checked meanwhile may have lent the session
    if (run !== refreshes || turnsBefore !== linkCheckTurns) return;
    if (refreshFailure !== null && account.error === refreshFailure) account.error = '';
    refreshFailure = null;
    const shown = askedNotice;
    askedNotice = null;
    if (user && wasAwaiting) {
      forgetCredentials();
      account.awaitingConfirmation = false;
      account.confirming = false;
    }
    const sameUser = account.userId === (user?.id ?? null);
    account.userId = user?.id ?? null;
    account.accessToken = user ? (session?.accessToken ?? '') : '';
    account.userEmail = user?.email ?? '';
    account.profile = profile;
    // a name being typed is not replaced by the one read; another account's is read anew
    const name = profile?.displayName ?? '';
    if (!sameUser || account.displayName === readName) account.displayName = name;
    readName = name;
    const wasUnreachable = account.unreachable;
    account.unreachable = unreachable && user !== null;
    if (user && wasAwaiting) account.notice = CONFIRMED_NOTICE;
    else if (account.unreachable && !account.awaitingConfirmation) account.notice = UNREACHABLE_NOTICE;
    else if (!account.awaitingConfirmation && shown !== null) account.notice = user ? shown : '';
    else if (wasUnreachable && account.notice === UNREACHABLE_NOTICE) account.notice = '';
    if (user) void refreshKeyStatus(user.id);
    else {
      keyStatusAsked += 1;
      account.personalKeyStatus = null;
    }
  } catch (error) {
    if (run !== refreshes) return;
    askedNotice = null;
    keyStatusAsked += 1;
    account.personalKeyStatus = null;
    account.error = refreshFailure = accountErrorText(error);
  } finally {
    if (run === refreshes) account.loading = false;
    account.ready = true;
  }
}

// ---- sign-up and sign-in -------------------------------------------------------------------

export async function submitForm(): Promise<void> {
  if (account.submitting) return;
  account.error = '';
  account.notice = '';
  account.submitting = true;
  try {
    const email = account.email.trim();
    const password = account.password;
    if (!email || !password) {
      account.error = 'Enter an email and password.';
      return;
    }
    const client = await signInService();
    if (account.mode === 'sign-up') {
      const name = account.displayName.trim();
      await client.signUp(email, password, publicSettings().authConfirmUrl, name || null);
      remembered = { email, password };
      account.password = '';
      account.awaitingConfirmation = true;
      account.mode = 'sign-in';
      account.notice = '';
      loop.start();
    } else {
      await client.signIn(email, password);
      forgetCredentials();
      account.password = '';
      account.awaitingConfirmation = false;
      account.notice = 'Signed in.';
      await refreshAccount('Signed in.');
    }
  } catch (error) {
    account.error = accountErrorText(error);
  } finally {
    account.submitting = false;
  }
}

/** One try to finish a sign-up; true when the user is signed in. */
async function attemptSignIn(): Promise<boolean> {
  if (!account.awaitingConfirmation || account.confirming || attemptRunning) return false;
  attemptRunning = true;
  try {
    if (!remembered) {
      await refreshAccount();
      return account.signedIn;
    }
    const client = await signInService();
    await client.signIn(remembered.email, remembered.password);
    account.awaitingConfirmation = false;
    clearPassword();
    forgetCredentials();
    account.notice = CONFIRMED_NOTICE;
    await refreshAccount(CONFIRMED_NOTICE);
    return true;
  } catch {
    return false;
  } finally {
    attemptRunning = false;
  }
}

/** The window came back to the front: one attempt at once while a confirmation is awaited. */
export function retryOnFocus(): void {
  if (account.awaitingConfirmation) void attemptSignIn();
}

export function backToSignIn(): void {
  account.awaitingConfirmation = false;
  account.confirming = false;
  forgetCredentials();
  account.notice = '';
  account.error = '';
  account.mode = 'sign-in';
  clearPassword();
}

export function toggleMode(): void {
  account.awaitingConfirmation = false;
  account.confirming = false;
  forgetCredentials();
  account.notice = '';
  account.error = '';
  account.mode = account.mode === 'sign-in' ? 'sign-up' : 'sign-in';
  clearPassword();
}

// ---- confirmation links --------------------------------------------------------------------

function sameEmail(a: string, b: string): boolean {
  return a.trim().toLowerCase() === b.trim().toLowerCase();
}

/**
 * Completes a "vozododer://auth/confirm" link. A link completes a sign-in only while a
 * confirmation is awaited, only with a code (which needs the verifier this page kept at sign-up)
 * or a one-time token hash, and only for the email being confirmed; a link carrying an account's
 * tokens themselves never sets a session (anyone could send one that signs the app into their
 * account).
 */
export async function handleConfirmationLink(address: string): Promise<void> {
  if (!isConfirmationLink(address)) return;
  account.error = '';
  account.notice = 'Confirming your account...';
  account.confirming = true;
  try {
    const step = linkStep(linkParams(address));
    if (step.kind === 'raw-tokens') throw new Error(RAW_TOKEN_LINK);
    if (step.kind === 'none') {
      account.notice = '';
      return;
    }
    // any web page can open such a link: its words are shown only while a confirmation is
    // awaited, when they are the service's answer to the author's sign-up
    if (!account.awaitingConfirmation) throw new Error(UNEXPECTED_LINK);
    if (step.kind === 'error') throw new Error(step.text);
    if (step.kind === 'token-hash' && !CONFIRMATION_TYPES.has(step.type)) throw new Error(LINK_TYPE_REFUSED);
    const expected = remembered?.email ?? account.email;
    const client = await signInService();
    linkChecks += 1;
    linkCheckTurns += 1;
    try {
      const user = step.kind === 'code' ? await client.exchangeCode(step.code, step.flowId) : await client.verifyTokenHash(step.tokenHash, step.type);
      if (!sameEmail(user.email, expected)) {
        await client.forgetSession();
        throw new Error(OTHER_ACCOUNT_LINK);
      }
    } finally {
      linkChecks -= 1;
      linkCheckTurns += 1;
    }
    forgetCredentials();
    account.awaitingConfirmation = false;
    clearPassword();
    account.confirming = false;
    account.notice = CONFIRMED_NOTICE;
    await refreshAccount(CONFIRMED_NOTICE);
  } catch (error) {
    account.error = accountErrorText(error);
    account.notice = '';
  } finally {
    account.confirming = false;
  }
}

// ---- profile and sign-out ------------------------------------------------------------------

export async function saveProfile(): Promise<void> {
  const userId = account.userId;
  if (!userId || account.saving) return;
  account.error = '';
  account.notice = '';
  account.saving = true;
  try {
    const client = await signInService();
    const sent = account.displayName;
    await client.updateProfile(userId, sent.trim() || null);
    // the name saved is shown as stored, unless the author typed on meanwhile
    if (account.displayName === sent) readName = sent;
    account.notice = 'Profile saved.';
    await refreshAccount('Profile saved.');
  } catch (error) {
    account.error = accountErrorText(error);
  } finally {
    account.saving = false;
  }
}

export async function signOut(): Promise<void> {
  account.error = '';
  account.notice = '';
  try {
    const client = await signInService();
    await client.signOut();
    clearAccountState();
    keyStatusAsked += 1;
    account.personalKeyStatus = null;
    account.password = '';
    account.notice = 'Signed out.';
  } catch (error) {
    account.error = accountErrorText(error);
  }
}

// ---- managed AI credentials ----------------------------------------------------------------

/** The gateway address and the session's access token, for AI commands and gateway calls. */
export async function managedAICredentials(): Promise<ManagedAICredentials> {
  const settings = publicSettings();
  const baseUrl = settings.aiGatewayUrl.trim();
  if (!baseUrl) throw new Error(NO_GATEWAY);
  if (!accountServicesConfigured(settings)) throw new Error(SERVICE_NOT_CONFIGURED);
  const session = await (await signInService()).session();
  if (!session?.accessToken) throw new Error(SIGN_IN_REQUIRED);
  return { baseUrl, accessToken: session.accessToken };
}

// ---- start ---------------------------------------------------------------------------------

/**
 * The session kept in this page, taken as the signed-in author before the service is asked: the
 * books open at once, however slow the service is to answer, or whether it answers at all. The
 * refresh that follows has the service's word.
 */
function takeStoredSession(): void {
  const stored = storedSession();
  if (!stored) return;
  account.userId = stored.userId;
  account.userEmail = stored.email;
  account.accessToken = stored.accessToken;
  account.ready = true;
}

const HAND_OVER_DELAY_MS = 100;

/**
 * In a plain browser whose address carries a sign-in link: hands the link to the desktop
 * application and answers true (the page then starts nothing else).
 */
export function handOverFromBrowser(): boolean {
  if (environmentKind().kind !== 'browser') return false;
  const target = handOverAddress(window.location.search, window.location.hash);
  if (!target) return false;
  // the link's codes and tokens leave the address (and the browser's history) at once
  history.replaceState(history.state, '', addressWithoutSignIn(window.location.href));
  account.handOver = target;
  account.ready = true;
  account.notice = 'Opening Vozododer...';
  setTimeout(openHandOver, HAND_OVER_DELAY_MS);
  return true;
}

/**
 * Opens the desktop link of the hand-over page through a click on a link to it: the browser
 * hands the address to the desktop as it would for the author's own click, and the click is an
 * event the page's scripts can see (and a test can stop) before the browser acts on it.
 */
export function openHandOver(): void {
  const target = account.handOver;
  if (!target?.startsWith(CONFIRM_LINK_PREFIX)) return;
  const link = document.createElement('a');
  link.href = target;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
}

/** Handles the addresses of a deep-link event (or of those the application was opened with). */
export function handleDeepLinks(urls: unknown): void {
  for (const url of Array.isArray(urls) ? urls : []) if (typeof url === 'string') void handleConfirmationLink(url);
}

/**
 * Brings the account up to date and follows it: the deep links the desktop application was
 * opened with, changes of the sign-in client's session, and focus while a confirmation is
 * awaited. Returns the stop.
 */
export function startAccount(): () => void {
  const stops: Array<() => void> = [];
  let stopped = false;
  const keep = (stop: () => void) => (stopped ? stop() : stops.push(stop));

  if (!configured()) {
    clearAccountState();
    account.ready = true;
    account.notice = NOT_CONFIGURED_NOTICE;
  } else {
    takeStoredSession();
    void refreshAccount();
    signInService().then(
      (client) => keep(client.onChange(() => void refreshAccount(null))),
      (error) => console.error('The sign-in client could not start', accountErrorText(error)),
    );
  }

  // the links the application was opened with (the page listens for later ones with its events)
  if (environmentKind().kind === 'native') {
    shellOperation('deep_link.get_current').then(handleDeepLinks, (error) =>
      console.error('Unable to initialize account deep links', accountErrorText(error)),
    );
  }

  window.addEventListener('focus', retryOnFocus);
  keep(() => window.removeEventListener('focus', retryOnFocus));
  keep(() => forgetCredentials());
  return () => {
    stopped = true;
    for (const stop of stops.splice(0)) stop();
  };
}
