// The stored theme and the order the theme button cycles through.
import { expect, test } from 'vitest';
import { nextThemeMode, readThemeMode } from './theme.svelte';

test.each([
  ['light', 'light', 'dark'],
  ['dark', 'dark', 'system'],
  ['system', 'system', 'light'],
  ['sepia', 'system', 'light'],
  [null, 'system', 'light'],
])('stored theme %j reads as %s and cycles to %s', (stored, mode, next) => {
  expect(readThemeMode(stored)).toBe(mode);
  expect(nextThemeMode(readThemeMode(stored))).toBe(next);
});
