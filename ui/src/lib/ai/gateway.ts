// The page's own calls to the managed AI gateway: one call with the debug record the AI views
// show (the access token and the prompt texts never appear in it).
import type { ManagedAiCredentials } from './requests';

export interface GatewayDebugRecord {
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

export class GatewayError extends Error {
  debug: GatewayDebugRecord[];
  constructor(message: string, debug: GatewayDebugRecord[]) {
    super(message);
    this.name = 'GatewayError';
    this.debug = debug;
  }
}

export const GATEWAY_FAILED = 'Vozododer Managed AI request failed.';

const REDACTED_KEYS = new Set(['access_token', 'authorization', 'input', 'messages', 'prompt']);
const DEBUG_BODY_LIMIT = 12000;

function redact(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(redact);
  if (!value || typeof value !== 'object') return value;
  return Object.fromEntries(
    Object.entries(value as Record<string, unknown>).map(([k, v]) => [k, REDACTED_KEYS.has(k.toLowerCase()) ? '[redacted]' : redact(v)]),
  );
}

/** A body as a debug record shows it: JSON indented (and redacted when asked), cut at 12,000 characters. */
export function debugBody(body: unknown, redacted: boolean): string {
  if (body === undefined || body === null) return '(empty)';
  if (typeof body !== 'string') return '[non-text body]';
  if (body === '') return '(empty)';
  let out = body;
  try {
    const parsed = JSON.parse(body);
    out = JSON.stringify(redacted ? redact(parsed) : parsed, null, 2);
  } catch {
    out = body;
  }
  if (out.length > DEBUG_BODY_LIMIT) {
    const cut = out.length - DEBUG_BODY_LIMIT;
    out = `${out.slice(0, DEBUG_BODY_LIMIT)}\n...[truncated ${cut} characters]`;
  }
  return out;
}

/** One call to the gateway: {data, debug}, or a GatewayError that carries the same debug record. */
export async function gatewayCall<T = unknown>(
  label: string,
  path: string,
  method: string,
  body: unknown,
  credentials: ManagedAiCredentials,
): Promise<{ data: T; debug: GatewayDebugRecord }> {
  const url = `${credentials.aiGatewayUrl.replace(/\/+$/, '')}${path}`;
  const requestBody = body === undefined ? undefined : JSON.stringify(body);
  const debug: GatewayDebugRecord = {
    label,
    method,
    url,
    requestHeaders: ['Content-Type: application/json', 'Authorization: Bearer [redacted]'],
    requestBody: debugBody(requestBody, true),
    responseStatus: null,
    responseBody: '',
    durationMs: 0,
    error: null,
  };
  const started = performance.now();
  let response: Response;
  let text: string;
  try {
    response = await fetch(url, {
      method,
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${credentials.aiAccessToken}` },
      body: requestBody,
      credentials: 'omit',
      referrerPolicy: 'no-referrer',
    });
    text = await response.text();
  } catch (error) {
    debug.durationMs = Math.round(performance.now() - started);
    debug.responseBody = '(empty)';
    debug.error = error instanceof Error ? error.message : String(error);
    throw new GatewayError(GATEWAY_FAILED, [debug]);
  }
  debug.durationMs = Math.round(performance.now() - started);
  debug.responseStatus = response.status;
  debug.responseBody = debugBody(text, false);
  let data: unknown = null;
  try {
    data = text ? JSON.parse(text) : null;
  } catch {
    data = null;
  }
  if (response.status < 200 || response.status > 299) {
    const message = (data as { error?: { message?: unknown } } | null)?.error?.message;
    throw new GatewayError(typeof message === 'string' && message.trim() ? message : GATEWAY_FAILED, [debug]);
  }
  return { data: data as T, debug };
}
