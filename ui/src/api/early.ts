// The start-up's questions, sent by the page's first script before the
// application's script is read (ui/src/main.tsx), so that their answers are in
// by the time it has been: the desktop bridge's first call of each command
// without arguments takes the answer asked for here.

/** A command's request as the desktop bridge sends it (docs/wire.md). */
export function postCommand(command: string, args: Record<string, unknown>): Promise<Response> {
  return fetch(`/ipc/${command}`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(args),
  });
}

const asked = new Map<string, Promise<Response>>();

/** Sends each command, with no arguments, in the order given. */
export function askEarly(commands: readonly string[]): void {
  for (const command of commands) {
    const answer = postCommand(command, {});
    // A failure is the taker's to report; one never taken is no error of the page's.
    answer.catch(() => {});
    asked.set(command, answer);
  }
}

/** The answer asked early for `command`, once, and only for a call without arguments. */
export function takeEarly(command: string, args: Record<string, unknown>): Promise<Response> | undefined {
  if (Object.keys(args).length > 0) return undefined;
  const answer = asked.get(command);
  asked.delete(command);
  return answer;
}
