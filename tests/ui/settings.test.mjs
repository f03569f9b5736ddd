// The test host serves the interface's public settings it was started with, under the policy a
// build with those settings would send, and the stand-in gateway answers the page as the real
// service would.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { closePage, hostBinary, startSession } from './harness.mjs';
import { gatewayError, startStandInGateway } from './stand_in_gateway.mjs';

function directive(policy, name) {
  const found = policy.split(';').map((d) => d.trim().split(/\s+/)).find(([n]) => n === name);
  return found ? found.slice(1) : null;
}

async function servedSettings(baseUrl) {
  const response = await fetch(`${baseUrl}/_app/env.js`);
  const text = await response.text();
  const m = /^export const env=(\{.*\})$/.exec(text);
  assert.ok(m, `a settings module: ${text}`);
  return { env: JSON.parse(m[1].replace(/([{,])(PUBLIC_\w+):/g, '$1"$2":')), response };
}

describe('public settings', () => {
  let gateway;
  let other;
  let session;
  before(async () => {
    gateway = await startStandInGateway();
    other = await startStandInGateway();
    session = await startSession({
      settings: {
        aiGatewayUrl: `${gateway.url}/`,
        authUrl: 'https://auth.example.test/project',
        authPublishableKey: 'sb_publishable_0123456789abcdefghijklmnopqrstu',
        authConfirmUrl: 'https://example.test/auth/confirm',
      },
    });
  });
  after(async () => {
    await session?.close();
    await gateway?.close();
    await other?.close();
  });

  test('the settings module and the policy carry what the host was given', async () => {
    const { env, response } = await servedSettings(session.baseUrl);
    assert.deepEqual(env, {
      PUBLIC_VOZODODER_AUTH_URL: 'https://auth.example.test/project',
      PUBLIC_VOZODODER_AUTH_PUBLISHABLE_KEY: 'sb_publishable_0123456789abcdefghijklmnopqrstu',
      PUBLIC_VOZODODER_AI_GATEWAY_URL: `${gateway.url}/`,
      PUBLIC_VOZODODER_AUTH_CONFIRM_URL: 'https://example.test/auth/confirm',
    });
    for (const served of [response, await fetch(`${session.baseUrl}/`)]) {
      const policy = served.headers.get('content-security-policy');
      assert.deepEqual(directive(policy, 'connect-src'), ["'self'", 'vozododer-asset:', 'https://auth.example.test', gateway.url]);
    }
  });

  test('the page reaches the gateway across origins and nothing else', async () => {
    gateway.route('POST', '/v1/ai/responses', (request) => ({ echoed: request.body }));
    const page = await session.openPage();
    const outcome = await page.evaluate(
      async ([gatewayUrl, otherUrl]) => {
        const { env } = await import('/_app/env.js');
        const answer = await fetch(`${env.PUBLIC_VOZODODER_AI_GATEWAY_URL.replace(/\/$/, '')}/v1/ai/responses`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', Authorization: 'Bearer page-token' },
          body: JSON.stringify({ feature: 'act_summary', input: { actTitle: 'One' } }),
        });
        const missing = await fetch(`${gatewayUrl}/v1/ai/nowhere`, { headers: { Authorization: 'Bearer page-token' } });
        let blocked = null;
        try {
          await fetch(`${otherUrl}/v1/ai/responses`);
        } catch (error) {
          blocked = error.name;
        }
        return { status: answer.status, body: await answer.json(), missing: [missing.status, await missing.json()], blocked };
      },
      [gateway.url, other.url],
    );
    assert.deepEqual(outcome, {
      status: 200,
      body: { echoed: { feature: 'act_summary', input: { actTitle: 'One' } } },
      missing: [404, { error: { message: 'No route for GET /v1/ai/nowhere.', code: 'not_found' } }],
      blocked: 'TypeError',
    });
    assert.equal(other.requests.length, 0, 'the policy kept the page from an address it was not given');
    const preflight = gateway.requests.find((r) => r.method === 'OPTIONS' && r.path === '/v1/ai/responses');
    assert.ok(preflight, 'the browser asked before sending');
    const [call] = gateway.requestsTo('POST', '/v1/ai/responses');
    assert.equal(call.headers.authorization, 'Bearer page-token');
    assert.match(call.headers['content-type'], /^application\/json/);
    assert.deepEqual(call.body, { feature: 'act_summary', input: { actTitle: 'One' } });
    await closePage(page);
  });
});

describe('the stand-in gateway', () => {
  let gateway;
  before(async () => {
    gateway = await startStandInGateway();
  });
  after(() => gateway?.close());

  test('answers as scripted and as the service does otherwise', async () => {
    gateway.route('GET', '/v1/ai/model-settings/me', () => ({ preferences: {} }));
    gateway.route('PUT', /^\/v1\/ai\/personal-openai-key\/me$/, () => gatewayError(429, 'quota'));
    gateway.route('DELETE', '/v1/ai/personal-openai-key/me', () => ({ status: 502, text: '<html>bad gateway</html>' }));
    gateway.route('POST', '/v1/ai/images', () => {
      throw new Error('boom');
    });
    gateway.routeOnce('GET', '/v1/ai/model-settings/me', async () => ({ status: 201, body: { first: true } }));
    const cases = [
      ['GET', '/v1/ai/model-settings/me', 201, { first: true }],
      ['GET', '/v1/ai/model-settings/me', 200, { preferences: {} }],
      ['PUT', '/v1/ai/personal-openai-key/me', 429, { error: { message: 'quota' } }],
      ['DELETE', '/v1/ai/personal-openai-key/me', 502, '<html>bad gateway</html>'],
      ['POST', '/v1/ai/images', 500, { error: { message: "The stand-in's handler failed: boom", code: 'internal_error' } }],
      ['PATCH', '/v1/ai/images', 405, { error: { message: 'No route for PATCH /v1/ai/images.', code: 'method_not_allowed' } }],
      ['POST', '/v1/ai/unknown?x=1', 404, { error: { message: 'No route for POST /v1/ai/unknown.', code: 'not_found' } }],
    ];
    for (const [method, where, status, expected] of cases) {
      const response = await fetch(gateway.url + where, {
        method,
        headers: { 'content-type': 'application/json' },
        body: method === 'GET' ? undefined : JSON.stringify({ apiKey: 'sk-test' }),
      });
      const text = await response.text();
      assert.equal(response.status, status, `${method} ${where}`);
      assert.deepEqual(typeof expected === 'string' ? text : JSON.parse(text), expected, `${method} ${where}`);
    }
    const waited = gateway.waitForRequest((r) => r.path === '/v1/ai/late', { since: gateway.requests.length });
    await fetch(`${gateway.url}/v1/ai/late`, { method: 'POST', body: 'not json' });
    const late = await waited;
    assert.equal(late.text, 'not json');
    assert.equal(late.body, null);
    assert.deepEqual(
      gateway.requests.map((r) => `${r.method} ${r.path}`).slice(0, 3),
      ['GET /v1/ai/model-settings/me', 'GET /v1/ai/model-settings/me', 'PUT /v1/ai/personal-openai-key/me'],
    );
    assert.equal(gateway.requests[6].query.get('x'), '1');
    assert.deepEqual(gateway.requests[2].body, { apiKey: 'sk-test' });
  });

  test('a preflight is answered with what it asked for', async () => {
    const response = await fetch(`${gateway.url}/v1/ai/responses`, {
      method: 'OPTIONS',
      headers: {
        origin: 'http://127.0.0.1:1',
        'access-control-request-method': 'POST',
        'access-control-request-headers': 'authorization,content-type',
      },
    });
    assert.equal(response.status, 204);
    assert.equal(response.headers.get('access-control-allow-origin'), 'http://127.0.0.1:1');
    assert.equal(response.headers.get('access-control-allow-headers'), 'authorization,content-type');
    assert.match(response.headers.get('access-control-allow-methods'), /\bPOST\b/);
  });
});

test('the host refuses an address a policy could not carry', async () => {
  const scratch = mkdtempSync(path.join(tmpdir(), 'voz-ui-settings-'));
  try {
    for (const bad of ['ftp://example.test', 'https://example.test; script-src *', 'javascript:alert(1)']) {
      const child = spawn(hostBinary(), ['--ai-gateway-url', bad], {
        env: { ...process.env, HOME: scratch },
        stdio: ['ignore', 'pipe', 'pipe'],
      });
      let said = '';
      child.stderr.on('data', (c) => (said += c));
      const code = await new Promise((resolve) => child.on('exit', resolve));
      assert.equal(code, 2, bad);
      assert.match(said, /PUBLIC_VOZODODER_AI_GATEWAY_URL is not an http or https address/);
    }
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
});

test('without settings the page gets none and connects only to itself', async () => {
  const session = await startSession({ browser: false });
  try {
    const { env, response } = await servedSettings(session.baseUrl);
    assert.deepEqual(Object.values(env), ['', '', '', '']);
    assert.deepEqual(directive(response.headers.get('content-security-policy'), 'connect-src'), ["'self'", 'vozododer-asset:']);
  } finally {
    await session.close();
  }
});
