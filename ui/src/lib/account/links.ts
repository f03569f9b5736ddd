// Confirmation links of the sign-in service and the texts of account failures: pure rules the
// account flows and their tests share.
import { ACCOUNT_SERVICE, authorWordsFor } from '$lib/failures';

export const CONFIRM_LINK_PREFIX = 'vozododer://auth/confirm';

/** Parameters that make a page address a sign-in link to hand over to the desktop app. */
export const HAND_OVER_PARAMS = ['code', 'token_hash', 'access_token', 'error', 'error_description'];

/** Every parameter a sign-in link may carry; removed from the page's address once used. */
const SIGN_IN_PARAMS = new Set([
  ...HAND_OVER_PARAMS,
  'type',
  'refresh_token',
  'expires_in',
  'expires_at',
  'token_type',
  'provider_token',
  'provider_refresh_token',
  'error_code',
  'sb_flow_id',
]);

function paramsOf(text: string): URLSearchParams {
  return new URLSearchParams(text.replace(/^[?#]/, ''));
}

/** The query and fragment of an address, split without reading the rest of it. */
function parts(address: string): { base: string; query: string; fragment: string } {
  const hashAt = address.indexOf('#');
  const beforeHash = hashAt < 0 ? address : address.slice(0, hashAt);
  const fragment = hashAt < 0 ? '' : address.slice(hashAt + 1);
  const queryAt = beforeHash.indexOf('?');
  return {
    base: queryAt < 0 ? beforeHash : beforeHash.slice(0, queryAt),
    query: queryAt < 0 ? '' : beforeHash.slice(queryAt + 1),
    fragment,
  };
}

/** The parameters of an address's query and fragment; a name in both keeps the query's value. */
export function linkParams(address: string): Record<string, string> {
  const { query, fragment } = parts(address);
  const merged: Record<string, string> = {};
  for (const [name, value] of paramsOf(fragment)) if (!(name in merged)) merged[name] = value;
  const fromQuery: Record<string, string> = {};
  for (const [name, value] of paramsOf(query)) if (!(name in fromQuery)) fromQuery[name] = value;
  return { ...merged, ...fromQuery };
}

export function isConfirmationLink(address: string): boolean {
  return address.toLowerCase().startsWith(CONFIRM_LINK_PREFIX);
}

export type LinkStep =
  | { kind: 'error'; text: string }
  | { kind: 'raw-tokens' }
  | { kind: 'code'; code: string; flowId: string | null }
  | { kind: 'token-hash'; tokenHash: string; type: string }
  | { kind: 'none' };

/** What a confirmation link asks for, in the order the service's links are read. */
export function linkStep(params: Record<string, string>): LinkStep {
  const failure = params.error_description || params.error;
  if (failure) return { kind: 'error', text: failure };
  if (params.access_token && params.refresh_token) return { kind: 'raw-tokens' };
  if (params.code) return { kind: 'code', code: params.code, flowId: params.sb_flow_id || null };
  if (params.token_hash && params.type) return { kind: 'token-hash', tokenHash: params.token_hash, type: params.type };
  return { kind: 'none' };
}

/** The desktop link a browser page hands its sign-in address over to, or null for any other page. */
export function handOverAddress(search: string, hash: string): string | null {
  const carries = [paramsOf(search), paramsOf(hash)].some((p) => HAND_OVER_PARAMS.some((name) => p.has(name)));
  return carries ? `${CONFIRM_LINK_PREFIX}${search}${hash}` : null;
}

function withoutSignInParams(text: string, mark: '?' | '#'): string {
  if (text === '') return '';
  const all = [...paramsOf(text)];
  if (!all.some(([name]) => SIGN_IN_PARAMS.has(name))) return `${mark}${text}`;
  const kept = all.filter(([name]) => !SIGN_IN_PARAMS.has(name));
  return kept.length ? `${mark}${new URLSearchParams(kept).toString()}` : '';
}

/** A page address with every sign-in parameter taken out of its query and fragment. */
export function addressWithoutSignIn(address: string): string {
  const { base, query, fragment } = parts(address);
  return `${base}${withoutSignInParams(query, '?')}${withoutSignInParams(fragment, '#')}`;
}

const GENERIC_OBJECT_TEXT = '[object Object]';
export const ACCOUNT_REQUEST_FAILED = 'The account request failed. The sign-in service may be unreachable; its authentication logs tell more.';

/** The text shown for a failure of an account operation, in the author's words. */
export function accountErrorText(error: unknown): string {
  const text = serviceText(error);
  return authorWordsFor(error, text, ACCOUNT_SERVICE) ?? text;
}

/** The text a failure of the sign-in service's client carries. */
function serviceText(error: unknown): string {
  if (error instanceof Error && error.message.trim()) return error.message;
  if (error && typeof error === 'object') {
    const fields = error as Record<string, unknown>;
    for (const key of ['message', 'msg', 'error_description', 'error', 'code']) {
      const value = fields[key];
      if (typeof value === 'string' && value.trim()) return value;
    }
    try {
      const json = JSON.stringify(error);
      if (json && json !== '{}') return json;
    } catch {
      // not JSON
    }
  }
  if (error !== null && error !== undefined && !(error instanceof Error)) {
    const text = String(error);
    if (text.trim() && text !== GENERIC_OBJECT_TEXT) return text;
  }
  return ACCOUNT_REQUEST_FAILED;
}
