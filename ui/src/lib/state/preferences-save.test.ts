// Saving the editor preferences: answers that come back out of order never undo a later choice.
import { beforeEach, expect, test, vi } from 'vitest';

const answers: Array<{ sent: unknown; answer: (value: unknown) => void }> = [];
vi.mock('$lib/bridge', () => ({
  commandBridge: (_command: string, args: { preferences: unknown }) =>
    new Promise((resolve) => answers.push({ sent: args.preferences, answer: resolve })),
}));
vi.mock('./main-pane.svelte', () => ({ mainPane: { fail: vi.fn() } }));

const { preferences, savePreferences } = await import('./preferences.svelte');

beforeEach(() => {
  answers.length = 0;
});

test.each([
  ['the earlier answer arrives last', [1, 0]],
  ['the answers arrive in order', [0, 1]],
])('two quick changes keep the later one when %s', async (_, order) => {
  const first = savePreferences({ documentFontSizePx: 12 });
  const second = savePreferences({ documentFontSizePx: 28 });
  expect(preferences.value.documentFontSizePx).toBe(28);
  expect(preferences.saving).toBe(true);
  for (const i of order) answers[i].answer(answers[i].sent);
  await Promise.all([first, second]);
  expect(preferences.value.documentFontSizePx).toBe(28);
  expect(preferences.saving).toBe(false);
});

test('the stored answer replaces what the page assumed', async () => {
  const save = savePreferences({ documentFontSizePx: 18 });
  answers[0].answer({ ...(answers[0].sent as object), documentFontSizePx: 16 });
  await save;
  expect(preferences.value.documentFontSizePx).toBe(16);
});
