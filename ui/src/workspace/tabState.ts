import type { Session } from "../stores";

type State = Session["state"]["state"];
const ORDER: State[] = ["failed", "waiting", "locked", "connecting", "ended", "connected"];

/** The tab's state: the first of the order that any of its sessions is in; one failed pane colours the tab. */
export function tabState(sessions: Array<Session | undefined>): State {
  const states = new Set(sessions.flatMap((s) => (s ? [s.state.state] : [])));
  return ORDER.find((state) => states.has(state)) ?? "connecting";
}
