// The page's only road to the back end and the desktop shell. Every view calls these
// functions instead of touching the shell's bridge object itself.
import { browserDispatch } from './browser-dispatch';
import type { Commands } from './contract.generated';
import { authorWordsFor } from './failures';

/** A command of the back end's table (the contract is generated from that table). */
export type CommandName = keyof Commands;
/** The argument object a command takes. */
export type CommandArgs<C extends CommandName> = Commands[C]['args'];
/** What a command answers. */
export type CommandResult<C extends CommandName> = Commands[C]['result'];
/** The commands whose arguments may all be left out (`{} extends T`: every key of T is optional). */
export type PlainCommandName = {
  // eslint-disable-next-line @typescript-eslint/no-empty-object-type -- the test for "all optional"
  [C in CommandName]: {} extends CommandArgs<C> ? C : never;
}[CommandName];
/** The arguments after a command's name: optional when every key of them is. */
// eslint-disable-next-line @typescript-eslint/no-empty-object-type -- the test for "all optional"
type ArgsOf<C extends CommandName> = {} extends CommandArgs<C> ? [args?: CommandArgs<C>] : [args: CommandArgs<C>];

/** One event from the back end as a listener receives it. */
export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

/** The object the desktop shell injects into the page before any of its scripts run. */
export interface ShellBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  shell(operation: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (e: ShellEvent) => void): Promise<() => void>;
  assetUrl(path: string): string;
}

export type Platform = 'macos' | 'windows' | 'linux' | 'other';

export interface EnvironmentKind {
  kind: 'native' | 'browser';
  platform: Platform;
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  filters?: DialogFilter[];
  defaultPath?: string;
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export const OPEN_DIALOG_BROWSER_ERROR = 'Folder and file pickers are only available in the native desktop app.';
export const SAVE_DIALOG_BROWSER_ERROR = 'Save dialogs are only available in the native desktop app.';
export const REVEAL_BROWSER_ERROR = 'Reveal in Finder or Explorer is only available in the native desktop app.';

function shellBridge(): ShellBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__VOZODODER__;
}

/** Platform from the user-agent text and the platform text, tested in a fixed order. */
export function platformFrom(userAgent: string, platform: string): Platform {
  const text = `${userAgent} ${platform}`.toLowerCase();
  if (text.includes('mac')) return 'macos';
  if (text.includes('win')) return 'windows';
  if (text.includes('linux') || text.includes('x11')) return 'linux';
  return 'other';
}

/** Computed on every call: the shell may inject its object at any time before use. */
export function environmentKind(): EnvironmentKind {
  const nav = typeof navigator === 'undefined' ? undefined : navigator;
  return {
    kind: shellBridge() ? 'native' : 'browser',
    platform: platformFrom(nav?.userAgent ?? '', nav?.platform ?? ''),
  };
}

/**
 * Calls one back-end command; resolves with its JSON result, rejects with its error text. The
 * name, the argument keys and their types, and the answer's type come from the contract.
 */
export async function commandBridge<C extends CommandName>(command: C, ...[args]: ArgsOf<C>): Promise<CommandResult<C>> {
  const bridge = shellBridge();
  if (bridge) return (await bridge.invoke(command, args)) as CommandResult<C>;
  return (await browserDispatch(command, args ?? {})) as CommandResult<C>;
}

/**
 * The first screen's calls (no arguments): the entry page sends them before the page's code has
 * loaded, and the first call of each here takes that answer, or its failure, as it came; later
 * calls, and pages started without the shell, ask the back end as usual.
 */
export function startupCommand<C extends PlainCommandName>(command: C): Promise<CommandResult<C>> {
  const answers = typeof window === 'undefined' ? undefined : window.__vozododerStartup;
  const answer = answers?.[command];
  if (answer) {
    delete answers[command];
    return answer as Promise<CommandResult<C>>;
  }
  return commandBridge<PlainCommandName>(command, {}) as Promise<CommandResult<C>>;
}

/** Subscribes to one back-end event; resolves with the function that ends the subscription. */
export async function eventSubscription<T = unknown>(event: string, handler: (e: ShellEvent<T>) => void): Promise<() => void> {
  const bridge = shellBridge();
  if (!bridge) return () => {};
  return bridge.listen(event, handler as (e: ShellEvent) => void);
}

/** A path, a list of paths, or null when the user cancelled. */
export async function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  const bridge = shellBridge();
  if (!bridge) throw new Error(OPEN_DIALOG_BROWSER_ERROR);
  return (await bridge.shell('dialog.open', { ...options })) as string | string[] | null;
}

/** A path, or null when the user cancelled. */
export async function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  const bridge = shellBridge();
  if (!bridge) throw new Error(SAVE_DIALOG_BROWSER_ERROR);
  return (await bridge.shell('dialog.save', { ...options })) as string | null;
}

export async function revealInFileManager(path: string): Promise<void> {
  const bridge = shellBridge();
  if (!bridge) throw new Error(REVEAL_BROWSER_ERROR);
  await bridge.shell('opener.reveal_item_in_dir', { path });
}

/** The schemes the opener takes, in the shell and in a plain browser alike. */
const OPENABLE_SCHEMES = new Set(['http:', 'https:', 'mailto:', 'tel:']);

/** The address a plain browser may open in a new tab; fails for any other scheme. */
export function openableUrl(url: string): string {
  let parsed: URL | null;
  try {
    parsed = new URL(url);
  } catch {
    parsed = null;
  }
  const web = parsed?.protocol === 'http:' || parsed?.protocol === 'https:';
  if (!parsed || !OPENABLE_SCHEMES.has(parsed.protocol) || (web && !parsed.hostname))
    throw new Error(`Opening this address is not allowed (only http, https, mailto and tel addresses): ${url}`);
  return parsed.href;
}

export async function openExternalUrl(url: string): Promise<void> {
  const bridge = shellBridge();
  if (bridge) {
    await bridge.shell('opener.open_url', { url });
    return;
  }
  window.open(openableUrl(url), '_blank', 'noopener,noreferrer');
}

/** An address the page can load for an absolute file path. */
export function assetUrl(path: string): string {
  const bridge = shellBridge();
  return bridge ? bridge.assetUrl(path) : path;
}

export async function setFullscreen(on: boolean): Promise<void> {
  const bridge = shellBridge();
  if (bridge) {
    await bridge.shell('window.set_fullscreen', { fullscreen: on });
    return;
  }
  if (on && !document.fullscreenElement) await document.documentElement.requestFullscreen();
  else if (!on && document.fullscreenElement) await document.exitFullscreen();
}

/** A shell operation outside the wrappers above (version, updater, deep links, process). */
export async function shellOperation<T = unknown>(operation: string, args?: Record<string, unknown>): Promise<T> {
  const bridge = shellBridge();
  if (!bridge) throw new Error(`${operation} is only available in the native desktop app.`);
  return (await bridge.shell(operation, args)) as T;
}

/**
 * The text a view shows for a failure: the error's message, or the value itself; a browser's or
 * a reader's own words in the author's.
 */
export function errorText(error: unknown): string {
  const text = failureText(error);
  return authorWordsFor(error, text, 'The service') ?? text;
}

function failureText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  try {
    return JSON.stringify(error);
  } catch {
    return String(error);
  }
}
