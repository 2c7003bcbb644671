import { isTextEntry, modalOpen, userActivity } from "../../kit";
import { entries, type TerminalEntry } from "./entries";

// When a terminal takes the keys: now if its widget is there and no dialog is
// open, or once the widget loads, unless the person moved on meanwhile.

export function focusTerminal(id: string): void {
  const entry = entries.get(id);
  if (!entry) return;
  if (!entry.term) {
    entry.wantsFocus = userActivity();
    return;
  }
  entry.wantsFocus = null;
  if (!modalOpen()) entry.term.focus();
}

/** Gives the focus asked for before the widget existed, if it still should go there. */
export function takeLateFocus(entry: TerminalEntry): void {
  if (entry.wantsFocus === null || !entry.term) return;
  const askedAt = entry.wantsFocus;
  entry.wantsFocus = null;
  // A late focus must not take the keys from a field focused or typed into since.
  const movedOn = askedAt !== userActivity() && isTextEntry(document.activeElement);
  if (!movedOn && !modalOpen()) entry.term.focus();
}
