// Failures said in the author's words: a service that could not be reached, and an answer that
// is not what was asked for. What the browser or a reader said about it is a developer's
// detail: it goes to the console, never into the page.

export const ACCOUNT_SERVICE = 'Vozododer account services';
export const MANAGED_AI = 'Vozododer Managed AI';

/** What the author reads when a service did not answer. */
export function unreachableText(service: string): string {
  return `${service} can’t be reached right now. Check the internet connection and try again.`;
}

/** What the author reads when a service's answer could not be used. */
export function notUnderstoodText(service: string): string {
  return `${service} sent an answer Vozododer could not understand. Nothing was changed.`;
}

/** A request that got no answer from its service (no connection, or the service is down). */
export class ServiceUnreachable extends Error {
  constructor(
    readonly service: string,
    readonly detail: string,
  ) {
    super(unreachableText(service));
  }
}

/** An answer that is not what was asked for: not JSON, or without the fields asked for. */
export class AnswerNotUnderstood extends Error {
  constructor(
    readonly service: string,
    readonly detail: string,
  ) {
    super(notUnderstoodText(service));
  }
}

/** Whether an error is the browser's own word that a request got no answer. */
export function isNetworkFailure(error: unknown): boolean {
  // fetch rejects with a TypeError for every failure to get an answer, in every engine; its
  // text differs ("Failed to fetch", "Load failed", "NetworkError when attempting to fetch ...")
  return error instanceof TypeError && /fetch|load failed|network|connect/i.test(error.message);
}

/** A library's text that only repeats the browser's or a reader's words, e.g. "TypeError: Failed to fetch". */
const BROWSER_TEXT = /^(?:TypeError|FetchError|AbortError|SyntaxError)\b|^(?:Failed to fetch|Load failed)$|^NetworkError when attempting/;

/** The back end's words for a managed answer it could not read ("... invalid response: missing field `id`"). */
const INVALID_ANSWER = /^(.+?) returned an invalid (?:image )?response: /s;

/** Notes a failure's detail where a developer looks for it. */
function logDetail(said: string, detail: string): void {
  console.warn(`${said} (${detail})`);
}

/**
 * The author's words for a failure, when the text that came is a browser's or a reader's
 * (`service` names who was asked); null when the text is already meant for the author.
 */
export function authorWordsFor(error: unknown, text: string, service: string): string | null {
  if (error instanceof ServiceUnreachable || error instanceof AnswerNotUnderstood) {
    logDetail(error.message, error.detail);
    return error.message;
  }
  if (isNetworkFailure(error) || BROWSER_TEXT.test(text.trim())) {
    const said = /^SyntaxError\b/.test(text.trim()) ? notUnderstoodText(service) : unreachableText(service);
    logDetail(said, text);
    return said;
  }
  const invalid = INVALID_ANSWER.exec(text);
  if (invalid) {
    const said = notUnderstoodText(invalid[1].trim());
    logDetail(said, text);
    return said;
  }
  return null;
}
