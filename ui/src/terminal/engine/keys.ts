import { isMac, matchShortcut, matchesKey } from "../../kit";
import { useSettingsStore } from "../../stores";
import { copyTerminalSelection, pasteFromClipboard } from "./clipboard";
import type { TerminalEntry } from "./entries";

// Which keys the shell gets and which the page keeps: copy with a selection,
// Shift+Insert and the page's shortcuts stay with the page, unless the person
// gave Ctrl+K to the shell.

/** Runs before the widget sees a key; false keeps the key from it. */
export function filterKey(entry: TerminalEntry, event: KeyboardEvent): boolean {
  if (event.type !== "keydown") return true;
  if (!isMac && matchesKey(event, { ctrl: true, key: "C" }) && entry.term?.hasSelection()) {
    event.preventDefault();
    copyTerminalSelection(entry.id);
    entry.term.clearSelection();
    return false;
  }
  if (matchesKey(event, { shift: true, key: "Insert" })) {
    event.preventDefault();
    void pasteFromClipboard(entry.id);
    return false;
  }
  const shortcut = matchShortcut(event);
  if (shortcut === null) return true;
  if (shortcut === "palette" && !isMac && useSettingsStore.getState().ctrlKToShell) {
    // Ctrl+K belongs to the shell: the widget sends it, the page never sees it.
    event.stopPropagation();
    return true;
  }
  // The window's key listener acts on every shortcut, copy and paste included.
  return false;
}
