// Answers the command bridge when the page runs in a plain browser. The browser store that
// serves some commands from the browser's own storage is not built yet; until then every
// command is refused the way the store refuses the commands it does not serve.
export async function browserDispatch(command: string, _args: Record<string, unknown>): Promise<unknown> {
  throw new Error(`${command} is only available in the native desktop app for now.`);
}
