// The first screen's calls take the answers the entry page asked for, once each, failures as
// they came; every later call asks the back end.
import { expect, test } from 'vitest';
import { startupCommand } from './bridge';

test('each answer the entry page holds is taken once, a failure as it came', async () => {
  const asked: string[] = [];
  const failed = Promise.reject('Could not read the library: Permission denied (os error 13)');
  failed.catch(() => {});
  const startup: Record<string, Promise<unknown>> = {
    list_library_projects: Promise.resolve([{ title: 'Harbour Lights' }]),
    get_editor_preferences: failed,
  };
  const invoke = async (command: string, args?: Record<string, unknown>) => {
    asked.push(`${command} ${JSON.stringify(args)}`);
    return 'asked again';
  };
  Object.assign(globalThis, { window: { __VOZODODER__: { invoke }, __vozododerStartup: startup } });
  try {
    expect(await startupCommand('list_library_projects')).toEqual([{ title: 'Harbour Lights' }]);
    await expect(startupCommand('get_editor_preferences')).rejects.toBe('Could not read the library: Permission denied (os error 13)');
    expect(asked).toEqual([]);
    expect(await startupCommand('list_library_projects')).toBe('asked again');
    expect(await startupCommand('list_shelf_projects')).toBe('asked again');
    expect(asked).toEqual(['list_library_projects {}', 'list_shelf_projects {}']);
  } finally {
    delete (globalThis as { window?: unknown }).window;
  }
});
