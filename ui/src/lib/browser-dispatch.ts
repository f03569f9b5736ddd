// Answers the command bridge when the page runs in a plain browser. The browser's own store and
// its commands load with the first command, so the desktop page never carries them.
export async function browserDispatch(command: string, args: Record<string, unknown>): Promise<unknown> {
  const { browserCommand } = await import('./browser/dispatch');
  return browserCommand(command, args);
}
