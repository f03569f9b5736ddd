// The page's gateway client against a loopback HTTP service answering as the gateway does.
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';

const { GATEWAY_FAILED, GatewayError, debugBody, gatewayCall } = await import('./gateway');

const received: Array<{ method: string; url: string; headers: http.IncomingHttpHeaders; body: string }> = [];
let server: http.Server;
let base = '';

beforeAll(async () => {
  server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      received.push({ method: req.method!, url: req.url!, headers: req.headers, body });
      const send = (status: number, payload: unknown) => {
        res.writeHead(status, { 'content-type': 'application/json' });
        res.end(typeof payload === 'string' ? payload : JSON.stringify(payload));
      };
      if (req.url === '/v1/ai/responses') send(200, { output: { markdown: '{"entries":[]}' }, usage: { inputTokens: 3 } });
      else if (req.url === '/v1/ai/quota') send(429, { error: { message: 'quota', code: 'rate_limited' } });
      else if (req.url === '/v1/ai/plain') send(502, 'upstream broke');
      else send(404, { error: { message: '' } });
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}/`;
});

afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));

describe('a gateway call', () => {
  test('sends the bearer token and the body, and its debug record hides the token and the input', async () => {
    const { data, debug } = await gatewayCall('Vozododer Managed AI response', '/v1/ai/responses', 'POST', {
      feature: 'word_define',
      input: { selectedText: 'looked' },
      Messages: ['secret prompt'],
    }, { aiGatewayUrl: base, aiAccessToken: 'tok-123' });
    expect(data).toEqual({ output: { markdown: '{"entries":[]}' }, usage: { inputTokens: 3 } });
    const request = received.at(-1)!;
    expect(request.headers.authorization).toBe('Bearer tok-123');
    expect(JSON.parse(request.body)).toEqual({ feature: 'word_define', input: { selectedText: 'looked' }, Messages: ['secret prompt'] });
    expect(debug).toMatchObject({ label: 'Vozododer Managed AI response', method: 'POST', url: `${base.replace(/\/$/, '')}/v1/ai/responses`, responseStatus: 200, error: null });
    expect(debug.requestHeaders).toEqual(['Content-Type: application/json', 'Authorization: Bearer [redacted]']);
    expect(JSON.parse(debug.requestBody)).toEqual({ feature: 'word_define', input: '[redacted]', Messages: '[redacted]' });
    expect(debug.requestBody).not.toContain('tok-123');
    // the answer is shown as it came
    expect(JSON.parse(debug.responseBody)).toEqual({ output: { markdown: '{"entries":[]}' }, usage: { inputTokens: 3 } });
  });

  test.each([
    ['an error object', '/v1/ai/quota', 'quota', 429],
    ['an answer that is not JSON', '/v1/ai/plain', GATEWAY_FAILED, 502],
    ['an empty message', '/v1/ai/missing', GATEWAY_FAILED, 404],
  ])('a refusal with %s fails with its message and keeps the debug record', async (_name, route, message, status) => {
    const call = gatewayCall('label', route, 'GET', undefined, { aiGatewayUrl: base, aiAccessToken: 't' });
    await expect(call).rejects.toThrow(message);
    const error = await call.catch((e) => e);
    expect(error).toBeInstanceOf(GatewayError);
    expect(error.debug[0]).toMatchObject({ responseStatus: status, requestBody: '(empty)' });
  });

  test('a gateway that cannot be reached fails with the general message', async () => {
    const error = await gatewayCall('label', '/x', 'GET', undefined, { aiGatewayUrl: 'http://127.0.0.1:9', aiAccessToken: 't' }).catch((e) => e);
    expect(error.message).toBe(GATEWAY_FAILED);
    expect(error.debug[0]).toMatchObject({ responseStatus: null, responseBody: '(empty)' });
    expect(error.debug[0].error).toBeTruthy();
  });
});

describe('debug bodies', () => {
  test.each([
    [undefined, '(empty)'],
    ['', '(empty)'],
    [42, '[non-text body]'],
    ['plain text', 'plain text'],
    ['{"prompt":"p","nested":[{"Access_Token":"x","keep":1}]}', JSON.stringify({ prompt: '[redacted]', nested: [{ Access_Token: '[redacted]', keep: 1 }] }, null, 2)],
  ])('%j', (body, shown) => {
    expect(debugBody(body, true)).toBe(shown);
  });

  test('a long body is cut at 12,000 characters and says how much was cut', () => {
    const shown = debugBody('x'.repeat(12_005), false);
    expect(shown).toBe(`${'x'.repeat(12_000)}\n...[truncated 5 characters]`);
  });
});
