// The application's version and its updates: a quiet check at start, a loud one on request,
// and download, install and relaunch with progress.
import { environmentKind, errorText, eventSubscription, shellOperation } from '$lib/bridge';
import { BUILT_IN_VERSION, displayVersion, type AvailableUpdate } from '$lib/app-info';
import { UPDATE_PROGRESS_EVENT } from '$lib/events';

// How the shell's updater begins a failure to reach its server (no network, the name not
// resolved): being offline is a state of the machine, not a failed update check.
export const SERVER_UNREACHABLE = 'The update server could not be reached';
export const OFFLINE_MESSAGE = 'Offline. Vozododer checks for updates again once it can reach the internet.';

class Updates {
  appVersion = $state(BUILT_IN_VERSION);
  ready = $state<AvailableUpdate | null>(null);
  checking = $state(false);
  installing = $state(false);
  downloaded = $state(0);
  total = $state<number | null>(null);
  message = $state('');
  error = $state('');
  offline = $state(false);
}

export const updates = new Updates();

export async function readVersion(): Promise<void> {
  if (environmentKind().kind !== 'native') {
    updates.appVersion = BUILT_IN_VERSION;
    return;
  }
  try {
    const v = await shellOperation<string>('app.version');
    updates.appVersion = typeof v === 'string' && v.trim() ? v : BUILT_IN_VERSION;
  } catch {
    updates.appVersion = BUILT_IN_VERSION;
  }
}

export async function checkForUpdate({ loud = false } = {}): Promise<void> {
  if (environmentKind().kind !== 'native' || updates.checking || updates.installing) return;
  updates.error = '';
  if (!navigator.onLine) {
    updates.offline = true;
    updates.message = '';
    return;
  }
  updates.checking = true;
  if (loud) updates.message = 'Checking for updates...';
  try {
    const offer = await shellOperation<AvailableUpdate | null>('updater.check');
    updates.offline = false;
    if (offer && offer.version) {
      updates.ready = offer;
      updates.message = `Version ${displayVersion(offer.version)} is ready to install.`;
    } else {
      updates.message = '';
    }
  } catch (error) {
    const text = errorText(error);
    updates.message = '';
    updates.offline = text.startsWith(SERVER_UNREACHABLE);
    if (!updates.offline) {
      updates.ready = null;
      updates.error = text;
    }
  } finally {
    updates.checking = false;
  }
}

/** The message of one download event; the counters move with it. */
export function applyDownloadEvent(payload: { event?: string; contentLength?: number; chunkLength?: number }): void {
  if (payload.event === 'Started') {
    updates.downloaded = 0;
    updates.total = typeof payload.contentLength === 'number' ? payload.contentLength : null;
    updates.message = 'Downloading update...';
  } else if (payload.event === 'Progress') {
    updates.downloaded += payload.chunkLength ?? 0;
    updates.message = downloadMessage(updates.downloaded, updates.total);
  } else {
    updates.message = 'Installing update...';
  }
}

export function downloadMessage(downloaded: number, total: number | null): string {
  if (!total) return 'Downloading update...';
  return `Downloading update ${Math.min(100, Math.round((downloaded / total) * 100))}%...`;
}

export async function installUpdate(): Promise<void> {
  if (!updates.ready || updates.installing) return;
  updates.installing = true;
  updates.error = '';
  updates.message = 'Updating...';
  updates.downloaded = 0;
  updates.total = null;
  const stop = await eventSubscription<{ event?: string; contentLength?: number; chunkLength?: number }>(UPDATE_PROGRESS_EVENT, (e) =>
    applyDownloadEvent(e.payload ?? {}),
  ).catch(() => () => {});
  try {
    await shellOperation('updater.download_and_install');
    updates.message = 'Relaunching...';
    await shellOperation('process.restart');
  } catch (error) {
    updates.error = errorText(error);
    updates.message = '';
    updates.installing = false;
  } finally {
    stop();
  }
}
