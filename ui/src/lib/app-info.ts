import { environmentKind, shellOperation } from './bridge';

/** The interface's own version, used in a browser or when the shell cannot tell. */
export const BUILT_IN_VERSION = '26.5.11-2';

export async function readAppVersion(): Promise<string> {
  if (environmentKind().kind !== 'native') return BUILT_IN_VERSION;
  try {
    const v = await shellOperation<string>('app.version');
    return typeof v === 'string' && v.trim() ? v : BUILT_IN_VERSION;
  } catch {
    return BUILT_IN_VERSION;
  }
}

/** A version such as "26.5.11-2" shown with the century: "2026.5.11-2". */
export function displayVersion(version: string): string {
  return /^\d{2}\.\d{1,2}\.\d{1,2}/.test(version) ? `20${version}` : version.trim();
}

export interface AvailableUpdate {
  version: string;
  currentVersion?: string;
  date?: string;
  body?: string;
}

/** Asks the updater once without telling the user; null when there is nothing to install. */
export async function checkForUpdateQuietly(): Promise<AvailableUpdate | null> {
  if (environmentKind().kind !== 'native') return null;
  try {
    return (await shellOperation<AvailableUpdate | null>('updater.check')) ?? null;
  } catch {
    return null;
  }
}
