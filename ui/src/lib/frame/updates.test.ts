// What the update flow shows: the download's progress and the version.
import { expect, test } from 'vitest';
import { downloadMessage } from './updates.svelte';
import { displayVersion } from '$lib/app-info';

test.each([
  [0, null, 'Downloading update...'],
  [150, 200, 'Downloading update 75%...'],
  [250, 200, 'Downloading update 100%...'],
  [1, 3, 'Downloading update 33%...'],
])('download %d of %j', (done, total, message) => expect(downloadMessage(done, total)).toBe(message));

test.each([
  ['26.5.11-2', '2026.5.11-2'],
  ['26.12.1', '2026.12.1'],
  [' 1.0.0 ', '1.0.0'],
  ['dev', 'dev'],
])('version %j shows as %j', (version, shown) => expect(displayVersion(version)).toBe(shown));
