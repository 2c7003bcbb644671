import { UiApi, normalizeError, type TerminalSize, type TerminalStatus } from "../../api";
import { takeFirstCommand, useSessionsStore } from "../../stores";
import type { TerminalWidget } from "../widget";
import { reconnectBanner } from "../banner";
import { countDrawn } from "./acknowledge";
import type { TerminalEntry } from "./entries";

// The session behind a widget: opened once at the widget's size, its output
// drawn and its states handed to the sessions store.

export function openSession(entry: TerminalEntry, term: TerminalWidget): void {
  entry.started = true;
  const session = useSessionsStore.getState().sessions[entry.id];
  if (!session) return;
  const size: TerminalSize = { cols: term.cols, rows: term.rows };
  UiApi.terminalOpen(
    entry.id,
    session.target,
    size,
    takeFirstCommand(entry.id),
    // The channel's handlers reach the widget through the entry only: the
    // channel lives on until the back end ends it after a close, and must not
    // keep a closed terminal's scrollback alive until then.
    (bytes) => onOutput(entry, bytes),
    (status) => onStatus(entry, status),
  ).catch((failure: unknown) => {
    const { code, message } = normalizeError(failure);
    onStatus(entry, { state: "failed", code, message });
  });
}

function onOutput(entry: TerminalEntry, bytes: Uint8Array): void {
  const term = entry.term;
  if (!term) return; // closed
  term.write(bytes, () => countDrawn(entry, bytes.length));
  if (!entry.container) useSessionsStore.getState().setActivity(entry.id, true);
}

function onStatus(entry: TerminalEntry, status: TerminalStatus): void {
  if (status.state === "connected") {
    const term = entry.term;
    if (entry.wasConnected && term) term.writeText(reconnectBanner(term.lastTextRow(), new Date()));
    entry.wasConnected = true;
  }
  useSessionsStore.getState().setState(entry.id, status);
}

/** Closes the session at the back end, if it was ever opened. */
export function closeSession(entry: TerminalEntry): void {
  if (entry.started) UiApi.terminalClose(entry.id).catch(() => {});
}
