// The small HTTP client with which the interface itself calls the managed AI gateway, and the
// debug record each call leaves for the AI views. Secrets never reach a debug record.
import { MANAGED_AI, notUnderstoodText } from '$lib/failures';

export interface ManagedAICredentials {
  baseUrl: string;
  accessToken: string;
}

/** One gateway call as the AI views' debug panes show it. */
export interface ProviderDebugCall {
  label: string;
  method: string;
  url: string;
  requestHeaders: string[];
  requestBody: string;
  responseStatus: number | null;
  responseBody: string;
  durationMs: number;
  error: string | null;
}

export const GATEWAY_FAILED = 'Vozododer Managed AI request failed.';
export const DEBUG_TEXT_LIMIT = 12_000;
export const REDACTED = '[redacted]';

/** A failed gateway call: the text to show and the debug record of the call. */
export class GatewayError extends Error {
  constructor(
    message: string,
    readonly debug: ProviderDebugCall[],
  ) {
    super(message);
  }
}

/** Keys whose values carry what the author wrote (requests only). */
const PROMPT_KEYS = new Set(['access_token', 'authorization', 'input', 'messages', 'prompt']);

/** Whether a key names a secret: it holds "key", "token", "secret" or "password". */
export function secretKey(key: string): boolean {
  const k = key.toLowerCase();
  return k.includes('key') || k.includes('token') || k.includes('secret') || k.includes('password');
}

function redactValue(value: unknown, promptKeys: boolean): unknown {
  if (Array.isArray(value)) return value.map((v) => redactValue(v, promptKeys));
  if (!value || typeof value !== 'object') return value;
  const out: Record<string, unknown> = {};
  for (const [key, v] of Object.entries(value as Record<string, unknown>)) {
    const lower = key.toLowerCase();
    // counts such as "input_tokens" say nothing secret; every text or structure under a
    // secret's name does
    const secret = secretKey(key) && v !== null && typeof v !== 'number' && typeof v !== 'boolean';
    out[key] = (promptKeys && PROMPT_KEYS.has(lower)) || secret ? REDACTED : redactValue(v, promptKeys);
  }
  return out;
}

function truncate(text: string): string {
  if (text.length <= DEBUG_TEXT_LIMIT) return text;
  return `${text.slice(0, DEBUG_TEXT_LIMIT)}\n...[truncated ${text.length - DEBUG_TEXT_LIMIT} characters]`;
}

/**
 * A body as a debug record shows it: JSON indented by two spaces, with secrets (and, in a
 * request, what the author wrote) replaced by "[redacted]"; other text as it stands.
 */
export function formatDebugBody(body: unknown, kind: 'request' | 'response'): string {
  if (body === undefined || body === null) return '(empty)';
  if (typeof body !== 'string') return '[non-text body]';
  if (body === '') return '(empty)';
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    return truncate(body);
  }
  return truncate(JSON.stringify(redactValue(parsed, kind === 'request'), null, 2) ?? body);
}

/** Any bearer credential in a free text (a debug record the back end wrote), hidden. */
export function redactBearer(text: string): string {
  return text.replace(/\bBearer\s+(?!\[redacted\])[^\s"',;]+/gi, `Bearer ${REDACTED}`);
}

function headerLine(name: string, value: string): string {
  const lower = name.toLowerCase();
  if (lower === 'authorization') return `${name}: Bearer ${REDACTED}`;
  return `${name}: ${secretKey(name) ? REDACTED : value}`;
}

export interface GatewayCall {
  label: string;
  path: string;
  method?: string;
  body?: unknown;
  headers?: Record<string, string>;
}

/** Calls the gateway; resolves with the parsed answer and the call's debug record. */
export async function callGateway<T = unknown>(
  credentials: ManagedAICredentials,
  call: GatewayCall,
  fetcher: typeof fetch = fetch,
): Promise<{ data: T | null; debug: ProviderDebugCall[] }> {
  const method = call.method ?? 'GET';
  const url = `${credentials.baseUrl.replace(/\/+$/, '')}${call.path}`;
  const headers: Record<string, string> = {
    'Content-Type': 'application/json',
    Authorization: `Bearer ${credentials.accessToken}`,
    ...call.headers,
  };
  const body = call.body === undefined ? undefined : JSON.stringify(call.body);
  const debug: ProviderDebugCall = {
    label: call.label,
    method,
    url,
    requestHeaders: Object.entries(headers).map(([name, value]) => headerLine(name, value)),
    requestBody: formatDebugBody(body, 'request'),
    responseStatus: null,
    responseBody: '',
    durationMs: 0,
    error: null,
  };
  const started = performance.now();
  let response: Response;
  let text: string;
  try {
    response = await fetcher(url, { method, headers, body });
    text = await response.text();
  } catch (error) {
    debug.durationMs = Math.round(performance.now() - started);
    debug.responseBody = '(empty)';
    debug.error = error instanceof Error ? error.message : String(error);
    throw new GatewayError(GATEWAY_FAILED, [debug]);
  }
  debug.durationMs = Math.round(performance.now() - started);
  debug.responseStatus = response.status;
  debug.responseBody = formatDebugBody(text, 'response');
  let data: T | null = null;
  let json = true;
  try {
    data = text.trim() ? (JSON.parse(text) as T) : null;
  } catch {
    json = false;
  }
  if (response.status < 200 || response.status > 299) {
    const message = (data as { error?: { message?: unknown } } | null)?.error?.message;
    throw new GatewayError(typeof message === 'string' && message.trim() ? message : GATEWAY_FAILED, [debug]);
  }
  // a success whose answer is not JSON is not the answer asked for
  if (!json) {
    console.warn(`${call.label}: the answer is not JSON`, debug.responseBody.slice(0, 200));
    throw new GatewayError(notUnderstoodText(MANAGED_AI), [debug]);
  }
  return { data, debug: [debug] };
}

/** The gateway calls the interface makes itself. */
export const GATEWAY_CALLS = {
  response: (request: unknown): GatewayCall => ({
    label: 'Vozododer Managed AI response',
    path: '/v1/ai/responses',
    method: 'POST',
    body: request,
  }),
  modelSettings: (): GatewayCall => ({ label: 'Vozododer Managed AI model settings', path: '/v1/ai/model-settings/me' }),
  saveModelSettings: (preferences: unknown): GatewayCall => ({
    label: 'Save Vozododer Managed AI model settings',
    path: '/v1/ai/model-settings/me',
    method: 'PATCH',
    body: { preferences },
  }),
  personalKey: (): GatewayCall => ({ label: 'Vozododer personal OpenAI key', path: '/v1/ai/personal-openai-key/me' }),
  savePersonalKey: (apiKey: string): GatewayCall => ({
    label: 'Save Vozododer personal OpenAI key',
    path: '/v1/ai/personal-openai-key/me',
    method: 'PUT',
    body: { apiKey },
  }),
  deletePersonalKey: (): GatewayCall => ({
    label: 'Delete Vozododer personal OpenAI key',
    path: '/v1/ai/personal-openai-key/me',
    method: 'DELETE',
  }),
};
