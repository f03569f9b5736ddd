// A stand-in of the hosted sign-in service on loopback, shared by the browser tests and the
// desktop shell's tests. It answers the REST calls of the service's published client as the
// service documents them, and records every request.
//
//   const auth = await startStandInSignIn();
//   const session = await startSession({ settings: { authUrl: auth.url, authPublishableKey: auth.publishableKey } });
//   ... the page signs up ...
//   const { link } = await auth.waitForMail('author@example.test');  // the confirmation email's link
//   await auth.openLink(link);                                        // what a click on it does
//   await auth.close();
//
// Authentication ("/auth/v1"):
//   POST /signup?redirect_to=R   {email, password, data, code_challenge, code_challenge_method}
//       makes an unconfirmed user (and its "profiles" row) and mails a confirmation link; answers
//       the user without a session. An email already taken: 422 "User already registered".
//   POST /token?grant_type=password       {email, password}: a session; "Invalid login
//       credentials" (400, invalid_credentials); an unconfirmed user "Email not confirmed"
//       (400, email_not_confirmed)
//   POST /token?grant_type=refresh_token  {refresh_token}: a new session; each refresh token
//       works once (400, refresh_token_already_used)
//   POST /token?grant_type=pkce           {auth_code, code_verifier}: a session when the
//       verifier's S256 hash is the sign-up's challenge (400, flow_state_not_found / bad_code_verifier)
//   GET  /verify?token=T&type=signup&redirect_to=R   the link of the email: confirms the user and
//       redirects (303) to R with "?code=" (a sign-up with a PKCE challenge) or with the session
//       in the fragment (a sign-up without one); an unknown or used token redirects with
//       "error=access_denied&error_code=otp_expired&error_description=..." in the fragment
//   POST /verify {type, token_hash}: confirms the user and answers a session
//   GET  /user (Bearer access token): the user; 403 bad_jwt for a token it did not issue or
//       that has expired or was signed out
//   POST /logout?scope=global|local|others: ends the session's tokens, 204
// Data ("/rest/v1/profiles"): GET with select and "id=eq.<id>" (rows the caller's token may
//   see: its own), PATCH with "id=eq.<id>" and a JSON body (own row only, 204 unless
//   "Prefer: return=representation"). A request without the publishable key is 401.
// Every answer carries CORS headers for the asking origin; preflights (OPTIONS) get 204.
//
// Test controls (not part of the service):
//   auth.mailbox                    the mails sent, {to, subject, link, at}
//   auth.waitForMail(email)          the first mail to that address (waits for it)
//   auth.openLink(link)             follows the link as a browser would: answers the address it
//                                   redirects to
//   auth.users, auth.profiles       Maps by id, for the tests' own checks
//   auth.hold(method, path)          the next such request is answered only once the function
//                                   it returns is called (as a slow service would)
//   auth.tokenSeconds               lifetime of the access tokens it issues (default 3600)
//   auth.requests, auth.requestsTo(method, path), auth.waitForRequest(accept, {since})
//   GET /__mailbox?email=E           the same mails over HTTP (for scripts)
import { createHash, createHmac, randomBytes, randomUUID } from 'node:crypto';
import { startRecordingServer } from './stand_in_server.mjs';

const API_VERSION = '2024-01-01';

function base64url(data) {
  return Buffer.from(data).toString('base64url');
}

function s256(verifier) {
  return createHash('sha256').update(verifier).digest('base64url');
}

export async function startStandInSignIn({ publishableKey = `sb_publishable_${base64url(randomBytes(24)).slice(0, 31)}` } = {}) {
  const secret = randomBytes(32);
  const users = new Map(); // id -> user
  const profiles = new Map(); // id -> row
  const passwords = new Map(); // id -> password
  const confirmations = new Map(); // token -> {userId, challenge, redirectTo}
  const tokenHashes = new Map(); // token hash -> userId
  const authCodes = new Map(); // code -> {userId, challenge}
  const refreshTokens = new Map(); // token -> {userId, sessionId, used}
  const sessions = new Map(); // session id -> {userId, ended}
  const mailbox = [];
  let server = null; // the recording server, started once the answers below are defined
  let url = '';

  const stand = {
    publishableKey,
    users,
    profiles,
    mailbox,
    tokenSeconds: 3600,
    hold(method, path) {
      let release;
      gates.push({ method, path, opened: new Promise((resolve) => (release = resolve)) });
      return release;
    },
  };
  const gates = [];

  // ---- tokens -----------------------------------------------------------------------------

  function signJwt(claims) {
    const head = base64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));
    const body = base64url(JSON.stringify(claims));
    const signature = createHmac('sha256', secret).update(`${head}.${body}`).digest('base64url');
    return `${head}.${body}.${signature}`;
  }

  function readJwt(token) {
    const parts = String(token ?? '').split('.');
    if (parts.length !== 3) return null;
    const expected = createHmac('sha256', secret).update(`${parts[0]}.${parts[1]}`).digest('base64url');
    if (expected !== parts[2]) return null;
    try {
      return JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8'));
    } catch {
      return null;
    }
  }

  /** The user a bearer token stands for, or null (not ours, expired, signed out). */
  function bearerUser(req) {
    const header = req.headers.authorization ?? '';
    const claims = readJwt(header.replace(/^Bearer\s+/i, ''));
    if (!claims || claims.exp * 1000 <= Date.now()) return null;
    if (!sessions.get(claims.session_id) || sessions.get(claims.session_id).ended) return null;
    return users.get(claims.sub) ?? null;
  }

  function newSession(userId, sessionId = randomUUID()) {
    const user = users.get(userId);
    if (!sessions.has(sessionId)) sessions.set(sessionId, { userId, ended: false });
    const now = Math.floor(Date.now() / 1000);
    const expiresIn = stand.tokenSeconds;
    const accessToken = signJwt({
      aud: 'authenticated',
      exp: now + expiresIn,
      iat: now,
      iss: `${url}/auth/v1`,
      sub: userId,
      email: user.email,
      role: 'authenticated',
      aal: 'aal1',
      session_id: sessionId,
      is_anonymous: false,
    });
    const refreshToken = base64url(randomBytes(12));
    refreshTokens.set(refreshToken, { userId, sessionId, used: false });
    user.last_sign_in_at = new Date().toISOString();
    return {
      access_token: accessToken,
      token_type: 'bearer',
      expires_in: expiresIn,
      expires_at: now + expiresIn,
      refresh_token: refreshToken,
      user,
    };
  }

  function confirm(userId) {
    const user = users.get(userId);
    const now = new Date().toISOString();
    user.email_confirmed_at ??= now;
    user.confirmed_at ??= now;
    user.updated_at = now;
  }

  function mail(user, redirectTo, challenge) {
    const token = base64url(randomBytes(18));
    const tokenHash = createHash('sha224').update(user.email + token).digest('hex');
    confirmations.set(token, { userId: user.id, challenge, redirectTo });
    tokenHashes.set(tokenHash, user.id);
    const link = `${url}/auth/v1/verify?token=${token}&type=signup${redirectTo ? `&redirect_to=${encodeURIComponent(redirectTo)}` : ''}`;
    mailbox.push({ to: user.email, subject: 'Confirm your signup', link, token, tokenHash, redirectTo, at: Date.now() });
    server.notify();
  }

  // ---- answers ----------------------------------------------------------------------------

  function cors(req) {
    const origin = req.headers.origin;
    return origin
      ? { 'access-control-allow-origin': origin, 'access-control-allow-credentials': 'true', vary: 'Origin' }
      : {};
  }

  function send(req, res, status, payload, headers = {}) {
    const text = payload === undefined ? '' : JSON.stringify(payload);
    res.writeHead(status, {
      ...(payload === undefined ? {} : { 'content-type': 'application/json; charset=utf-8' }),
      ...cors(req),
      ...headers,
    });
    res.end(text);
  }

  /** An error of the authentication API, in the shape of the version the client asked for. */
  function authError(req, res, status, code, message) {
    send(req, res, status, { code, message }, { 'x-supabase-api-version': API_VERSION });
  }

  function authOk(req, res, status, payload) {
    send(req, res, status, payload, { 'x-supabase-api-version': API_VERSION });
  }

  function restError(req, res, status, code, message) {
    send(req, res, status, { code, details: null, hint: null, message });
  }

  function redirect(req, res, location) {
    res.writeHead(303, { location, ...cors(req) });
    res.end();
  }

  function withParams(address, params, where) {
    const target = new URL(address);
    const text = new URLSearchParams(params).toString();
    if (where === 'query') {
      for (const [k, v] of Object.entries(params)) target.searchParams.set(k, v);
      return target.href;
    }
    target.hash = text;
    return target.href;
  }

  function signup(req, res, record) {
    const body = record.body ?? {};
    const email = String(body.email ?? '').trim().toLowerCase();
    const password = String(body.password ?? '');
    if (!email || !email.includes('@')) return authError(req, res, 400, 'validation_failed', 'Unable to validate email address: invalid format');
    if (password.length < 6)
      return authError(req, res, 422, 'weak_password', 'Password should be at least 6 characters.');
    if ([...users.values()].some((u) => u.email === email)) return authError(req, res, 422, 'user_already_exists', 'User already registered');
    const id = randomUUID();
    const now = new Date().toISOString();
    const metadata = { ...(body.data ?? {}), email, email_verified: false, phone_verified: false, sub: id };
    const user = {
      id,
      aud: 'authenticated',
      role: 'authenticated',
      email,
      phone: '',
      confirmation_sent_at: now,
      app_metadata: { provider: 'email', providers: ['email'] },
      user_metadata: metadata,
      identities: [
        {
          identity_id: randomUUID(),
          id,
          user_id: id,
          identity_data: metadata,
          provider: 'email',
          last_sign_in_at: now,
          created_at: now,
          updated_at: now,
          email,
        },
      ],
      created_at: now,
      updated_at: now,
      is_anonymous: false,
    };
    users.set(id, user);
    passwords.set(id, password);
    // the project's trigger: every new user gets a profile row
    profiles.set(id, { id, email, display_name: body.data?.display_name ?? null, updated_at: now });
    const challenge = body.code_challenge && body.code_challenge_method === 's256' ? body.code_challenge : null;
    mail(user, record.query.get('redirect_to') ?? '', challenge);
    authOk(req, res, 200, user);
  }

  function token(req, res, record) {
    const body = record.body ?? {};
    const grant = record.query.get('grant_type');
    if (grant === 'password') {
      const email = String(body.email ?? '').trim().toLowerCase();
      const user = [...users.values()].find((u) => u.email === email);
      if (!user || passwords.get(user.id) !== body.password)
        return authError(req, res, 400, 'invalid_credentials', 'Invalid login credentials');
      if (!user.email_confirmed_at) return authError(req, res, 400, 'email_not_confirmed', 'Email not confirmed');
      return authOk(req, res, 200, newSession(user.id));
    }
    if (grant === 'refresh_token') {
      const held = refreshTokens.get(String(body.refresh_token ?? ''));
      if (!held || sessions.get(held.sessionId)?.ended)
        return authError(req, res, 400, 'refresh_token_not_found', 'Invalid Refresh Token: Refresh Token Not Found');
      if (held.used) return authError(req, res, 400, 'refresh_token_already_used', 'Invalid Refresh Token: Already Used');
      held.used = true;
      return authOk(req, res, 200, newSession(held.userId, held.sessionId));
    }
    if (grant === 'pkce') {
      const flow = authCodes.get(String(body.auth_code ?? ''));
      if (!flow) return authError(req, res, 404, 'flow_state_not_found', 'invalid flow state, no valid flow state found');
      authCodes.delete(String(body.auth_code));
      if (!body.code_verifier || s256(String(body.code_verifier)) !== flow.challenge)
        return authError(req, res, 403, 'bad_code_verifier', 'code challenge does not match previously saved code verifier');
      return authOk(req, res, 200, newSession(flow.userId));
    }
    authError(req, res, 400, 'validation_failed', 'unsupported_grant_type');
  }

  function verifyLink(req, res, record) {
    const held = confirmations.get(record.query.get('token') ?? '');
    const redirectTo = record.query.get('redirect_to') || held?.redirectTo || `${url}/`;
    if (!held || record.query.get('type') !== 'signup') {
      return redirect(
        req,
        res,
        withParams(redirectTo, { error: 'access_denied', error_code: 'otp_expired', error_description: 'Email link is invalid or has expired' }, 'fragment'),
      );
    }
    confirmations.delete(record.query.get('token'));
    confirm(held.userId);
    if (held.challenge) {
      const code = randomUUID();
      authCodes.set(code, { userId: held.userId, challenge: held.challenge });
      return redirect(req, res, withParams(redirectTo, { code }, 'query'));
    }
    const session = newSession(held.userId);
    redirect(
      req,
      res,
      withParams(
        redirectTo,
        {
          access_token: session.access_token,
          expires_at: String(session.expires_at),
          expires_in: String(session.expires_in),
          refresh_token: session.refresh_token,
          token_type: 'bearer',
          type: 'signup',
        },
        'fragment',
      ),
    );
  }

  function verifyHash(req, res, record) {
    const body = record.body ?? {};
    const userId = tokenHashes.get(String(body.token_hash ?? ''));
    if (!userId || !['signup', 'email'].includes(body.type))
      return authError(req, res, 403, 'otp_expired', 'Token has expired or is invalid');
    tokenHashes.delete(String(body.token_hash));
    confirm(userId);
    authOk(req, res, 200, newSession(userId));
  }

  function logout(req, res, record) {
    const claims = readJwt((req.headers.authorization ?? '').replace(/^Bearer\s+/i, ''));
    if (!claims) return authError(req, res, 401, 'no_authorization', 'This endpoint requires a valid Bearer token');
    const scope = record.query.get('scope') ?? 'global';
    for (const [id, s] of sessions) {
      if (s.userId !== claims.sub) continue;
      if (scope === 'global' || (scope === 'local' && id === claims.session_id) || (scope === 'others' && id !== claims.session_id))
        s.ended = true;
    }
    send(req, res, 204, undefined, { 'x-supabase-api-version': API_VERSION });
  }

  function rest(req, res, record) {
    if (req.headers.apikey !== publishableKey) return send(req, res, 401, { message: 'Invalid API key' });
    if (record.path !== '/rest/v1/profiles') return restError(req, res, 404, '42P01', `relation "public${record.path.slice(8).replace('/', '.')}" does not exist`);
    const caller = bearerUser(req);
    const idFilter = /^eq\.(.+)$/.exec(record.query.get('id') ?? '')?.[1] ?? null;
    // row-level security: a caller sees and changes its own row only
    const visible = [...profiles.values()].filter((row) => caller && row.id === caller.id && (idFilter === null || row.id === idFilter));
    if (req.method === 'GET') {
      const columns = (record.query.get('select') ?? '*').split(',').map((c) => c.trim());
      const rows = visible.map((row) => (columns.includes('*') ? { ...row } : Object.fromEntries(columns.map((c) => [c, row[c] ?? null]))));
      return send(req, res, 200, rows);
    }
    if (req.method === 'PATCH') {
      const allowed = ['display_name', 'updated_at', 'email'];
      const body = record.body ?? {};
      for (const key of Object.keys(body))
        if (!allowed.includes(key)) return restError(req, res, 400, 'PGRST204', `Could not find the '${key}' column of 'profiles' in the schema cache`);
      for (const row of visible) Object.assign(row, body);
      if (/return=representation/.test(req.headers.prefer ?? '')) return send(req, res, 200, visible);
      return send(req, res, 204, undefined);
    }
    restError(req, res, 405, 'PGRST117', `Unsupported HTTP method: ${req.method}`);
  }

  async function route(req, res, record) {
    const held = gates.findIndex((g) => g.method === req.method && g.path === record.path);
    if (held >= 0) await gates.splice(held, 1)[0].opened;
    if (req.method === 'OPTIONS') {
      res.writeHead(204, {
        ...cors(req),
        'access-control-allow-methods': 'GET, POST, PUT, PATCH, DELETE, OPTIONS',
        'access-control-allow-headers': req.headers['access-control-request-headers'] ?? '',
        'access-control-max-age': '600',
      });
      return res.end();
    }
    if (record.path === '/__mailbox') {
      const email = (record.query.get('email') ?? '').toLowerCase();
      return send(req, res, 200, mailbox.filter((m) => !email || m.to === email));
    }
    if (record.path.startsWith('/rest/v1/')) return rest(req, res, record);
    if (!record.path.startsWith('/auth/v1/')) return authError(req, res, 404, 'not_found', `No route for ${req.method} ${record.path}.`);
    if (record.path !== '/auth/v1/verify' || req.method !== 'GET') {
      if (req.headers.apikey !== publishableKey) return send(req, res, 401, { message: 'Invalid API key' });
    }
    const where = `${req.method} ${record.path.slice('/auth/v1'.length)}`;
    switch (where) {
      case 'POST /signup':
        return signup(req, res, record);
      case 'POST /token':
        return token(req, res, record);
      case 'GET /verify':
        return verifyLink(req, res, record);
      case 'POST /verify':
        return verifyHash(req, res, record);
      case 'GET /user': {
        const user = bearerUser(req);
        return user ? authOk(req, res, 200, user) : authError(req, res, 403, 'bad_jwt', 'invalid JWT: unable to parse or verify signature');
      }
      case 'POST /logout':
        return logout(req, res, record);
      default:
        return authError(req, res, 404, 'not_found', `No route for ${where}.`);
    }
  }

  server = await startRecordingServer('stand-in sign-in service', route, (req, res, error) =>
    authError(req, res, 500, 'unexpected_failure', String(error?.message ?? error)),
  );
  url = server.url;

  return Object.assign(stand, {
    url,
    requests: server.requests,
    requestsTo: server.requestsTo,
    waitForRequest: server.waitForRequest,
    waitForMail(email, { timeout = 15000 } = {}) {
      const to = email.toLowerCase();
      return server.waitFor(() => mailbox.find((m) => m.to === to), `mail to ${email}`, timeout);
    },
    /** Follows a link as a browser would; answers where it leads. */
    async openLink(link) {
      const response = await fetch(link, { redirect: 'manual' });
      return response.headers.get('location');
    },
    close: server.close,
  });
}
