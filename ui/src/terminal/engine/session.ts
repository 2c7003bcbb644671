import { UiApi, normalizeError, type TerminalStatus } from "../../api";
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
  const size = { cols: term.cols, rows: term.rows };
  UiApi.terminalOpen(
    entry.id,
    session.target,
    size,
    takeFirstCommand(entry.id),
    (bytes) => onOutput(entry, term, bytes),
    (status) => onStatus(entry, term, status),
  ).catch((failure: unknown) => {
    const { code, message } = normalizeError(failure);
    onStatus(entry, term, { state: "failed", code, message });
  });
}

function onOutput(entry: TerminalEntry, term: TerminalWidget, bytes: Uint8Array): void {
  term.write(bytes, () => countDrawn(entry, bytes.length));
  if (!entry.container) useSessionsStore.getState().setActivity(entry.id, true);
}

function onStatus(entry: TerminalEntry, term: TerminalWidget, status: TerminalStatus): void {
  if (status.state === "connected") {
    if (entry.wasConnected) term.writeText(reconnectBanner(term.lastTextRow(), new Date()));
    entry.wasConnected = true;
  }
  useSessionsStore.getState().setState(entry.id, status);
}

/** Closes the session at the back end, if it was ever opened. */
export function closeSession(entry: TerminalEntry): void {
  if (entry.started) UiApi.terminalClose(entry.id).catch(() => {});
}
