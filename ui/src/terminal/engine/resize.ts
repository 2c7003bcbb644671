import { UiApi } from "../../api";
import type { TerminalEntry } from "./entries";

// When the shell learns the terminal's new size: once the widget has kept a
// size for a moment, so a dragged divider sends one resize, not dozens.

export const RESIZE_DEBOUNCE_MS = 60;

export function resizeLater(entry: TerminalEntry, size: { cols: number; rows: number }): void {
  if (entry.resizeTimer) clearTimeout(entry.resizeTimer);
  entry.resizeTimer = setTimeout(() => {
    entry.resizeTimer = null;
    if (entry.started && !entry.closed) UiApi.terminalResize(entry.id, size).catch(() => {});
  }, RESIZE_DEBOUNCE_MS);
}
