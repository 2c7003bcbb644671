import { UiApi } from "../../api";
import type { TerminalEntry } from "./entries";

// When the page tells the back end that output was drawn: once per batch of
// drawn bytes, so the back end keeps reading from the server (docs/wire.md,
// "Flow control").

// Drawn bytes per terminal_ack; must stay at or below the back end's resume level.
export const ACK_THRESHOLD = 65536;

/** Counts `bytes` as drawn, acknowledging once a batch is full. */
export function countDrawn(entry: TerminalEntry, bytes: number): void {
  entry.drawn += bytes;
  if (entry.drawn >= ACK_THRESHOLD && !entry.closed) {
    UiApi.terminalAck(entry.id, entry.drawn).catch(() => {});
    entry.drawn = 0;
  }
}
