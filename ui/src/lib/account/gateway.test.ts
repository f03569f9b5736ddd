import { describe, expect, test, vi } from 'vitest';
import { GATEWAY_CALLS, GATEWAY_FAILED, GatewayError, callGateway, formatDebugBody } from './gateway';
import { MANAGED_AI, notUnderstoodText } from '$lib/failures';

const credentials = { baseUrl: 'https://gateway.example/', accessToken: 'secret-access-token' };

function answering(status: number, text: string, seen: Array<{ url: string; init: RequestInit }> = []): typeof fetch {
  return (async (url: string, init: RequestInit) => {
    seen.push({ url, init });
    return new Response(status === 204 ? null : text, { status });
  }) as typeof fetch;
}

describe('debug bodies', () => {
  test.each([
    ['request', undefined, '(empty)'],
    ['request', '', '(empty)'],
    ['request', new Uint8Array([1]), '[non-text body]'],
    ['request', 'not json', 'not json'],
    ['request', '{"Messages":[1],"model":"m"}', '{\n  "Messages": "[redacted]",\n  "model": "m"\n}'],
    [
      'request',
      '{"a":[{"prompt":"p","input":"i"}],"authorization":"x"}',
      '{\n  "a": [\n    {\n      "prompt": "[redacted]",\n      "input": "[redacted]"\n    }\n  ],\n  "authorization": "[redacted]"\n}',
    ],
    [
      'request',
      '{"apiKey":"sk-live-123","nested":{"client_secret":"s","Password":"p"}}',
      '{\n  "apiKey": "[redacted]",\n  "nested": {\n    "client_secret": "[redacted]",\n    "Password": "[redacted]"\n  }\n}',
    ],
    ['response', '{"messages":["kept"],"output":"kept"}', '{\n  "messages": [\n    "kept"\n  ],\n  "output": "kept"\n}'],
    [
      'response',
      '{"key":{"last4":"1234"},"refresh_token":"r","usage":{"input_tokens":5,"output_tokens":7}}',
      '{\n  "key": "[redacted]",\n  "refresh_token": "[redacted]",\n  "usage": {\n    "input_tokens": 5,\n    "output_tokens": 7\n  }\n}',
    ],
  ] as const)('%s body %j', (kind, body, shown) => expect(formatDebugBody(body, kind)).toBe(shown));

  test('a long body is cut at 12,000 characters and says how much was cut', () => {
    const shown = formatDebugBody('x'.repeat(12_345), 'response');
    expect(shown).toBe(`${'x'.repeat(12_000)}\n...[truncated 345 characters]`);
  });
});

describe('gateway calls', () => {
  test('a call carries the token, and its debug record shows neither the token nor the saved key', async () => {
    const seen: Array<{ url: string; init: RequestInit }> = [];
    const { data, debug } = await callGateway(
      credentials,
      GATEWAY_CALLS.savePersonalKey('sk-proj-abcdef'),
      answering(200, '{"hasKey":true,"keyHint":"sk-...cdef"}', seen),
    );
    expect(data).toEqual({ hasKey: true, keyHint: 'sk-...cdef' });
    expect(seen[0].url).toBe('https://gateway.example/v1/ai/personal-openai-key/me');
    expect(seen[0].init.method).toBe('PUT');
    expect((seen[0].init.headers as Record<string, string>).Authorization).toBe('Bearer secret-access-token');
    expect(debug).toHaveLength(1);
    const [record] = debug;
    expect(record).toMatchObject({
      label: 'Save Vozododer personal OpenAI key',
      method: 'PUT',
      url: 'https://gateway.example/v1/ai/personal-openai-key/me',
      requestHeaders: ['Content-Type: application/json', 'Authorization: Bearer [redacted]'],
      responseStatus: 200,
      error: null,
    });
    const shown = JSON.stringify(record);
    for (const secret of ['secret-access-token', 'sk-proj-abcdef', 'cdef']) expect(shown).not.toContain(secret);
  });

  test.each([
    [429, '{"error":{"message":"quota"}}', 'quota'],
    [500, '{"error":{"message":""}}', GATEWAY_FAILED],
    [502, 'Bad gateway', GATEWAY_FAILED],
    [404, '', GATEWAY_FAILED],
  ])('status %i with %j fails with %j and its debug record', async (status, text, message) => {
    const failure = await callGateway(credentials, GATEWAY_CALLS.modelSettings(), answering(status, text)).catch((e) => e);
    expect(failure).toBeInstanceOf(GatewayError);
    expect(failure.message).toBe(message);
    expect(failure.debug[0]).toMatchObject({ method: 'GET', responseStatus: status, label: 'Vozododer Managed AI model settings' });
  });

  test.each([
    [200, '<html>oops</html>'],
    [200, '{"categories": ['],
    [201, 'OK'],
  ])('a success %i whose answer %j is not JSON fails, its answer kept in the record', async (status, text) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const failure = await callGateway(credentials, GATEWAY_CALLS.modelSettings(), answering(status, text)).catch((e) => e);
    expect(failure).toBeInstanceOf(GatewayError);
    expect(failure.message).toBe(notUnderstoodText(MANAGED_AI));
    expect(failure.debug[0]).toMatchObject({ responseStatus: status, responseBody: text });
    expect(warn).toHaveBeenCalled();
    warn.mockRestore();
  });

  test.each([
    [200, ''],
    [204, ''],
    [200, 'null'],
  ])('a success %i with the empty answer %j answers no data', async (status, text) => {
    const { data } = await callGateway(credentials, GATEWAY_CALLS.deletePersonalKey(), answering(status, text));
    expect(data).toBeNull();
  });

  test('a call that cannot be sent fails with the gateway text and the reason in its record', async () => {
    const refused = (async () => {
      throw new TypeError('Failed to fetch');
    }) as unknown as typeof fetch;
    const failure = await callGateway(credentials, GATEWAY_CALLS.deletePersonalKey(), refused).catch((e) => e);
    expect(failure.message).toBe(GATEWAY_FAILED);
    expect(failure.debug[0]).toMatchObject({ method: 'DELETE', responseBody: '(empty)', error: 'Failed to fetch', responseStatus: null });
  });
});
