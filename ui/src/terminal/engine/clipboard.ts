import { UiApi, normalizeError } from "../../api";
import { showErrorToast, useSettingsStore, useUiStore } from "../../stores";
import { texts } from "../../text";
import { widgetOf, type TerminalEntry } from "./entries";
import { focusTerminal } from "./focus";

// How text moves between a terminal and the clipboard: copy of the selection
// (at once, or on select when the setting asks), and paste, asked about first
// when it holds more than one line.

export const COPY_ON_SELECT_MS = 150;

export function hasTerminalSelection(id: string): boolean {
  return widgetOf(id)?.hasSelection() ?? false;
}

export function copyTerminalSelection(id: string): void {
  const text = widgetOf(id)?.getSelection() ?? "";
  if (text === "") return;
  UiApi.clipboardWrite(text).catch((failure: unknown) => showErrorToast(texts.common.copy, failure));
}

/** The selection changed: copies it a moment later when copy on select is on. */
export function copyOnSelect(entry: TerminalEntry): void {
  if (entry.copyTimer) clearTimeout(entry.copyTimer);
  entry.copyTimer = null;
  if (useSettingsStore.getState().copyOnSelect && entry.term?.hasSelection()) {
    entry.copyTimer = setTimeout(() => copyTerminalSelection(entry.id), COPY_ON_SELECT_MS);
  }
}

export async function pasteFromClipboard(id: string): Promise<void> {
  let text: string | null;
  try {
    text = await UiApi.clipboardRead();
  } catch (failure) {
    const { message } = normalizeError(failure);
    if (!/not available|empty|format/i.test(message)) showErrorToast(texts.terminal.clipboardFailed, failure);
    return;
  }
  pasteText(id, text ?? "");
}

/** Pastes at once, or asks first when the text holds more than one line. */
export function pasteText(id: string, text: string): void {
  const term = widgetOf(id);
  if (!term || text === "") return;
  if (useSettingsStore.getState().warnMultiline && /[\r\n]/.test(text.trimEnd())) {
    useUiStore.getState().openDialog({ kind: "paste", terminalId: id, text, bracketed: term.bracketedPaste() });
    return;
  }
  pasteIntoTerminal(id, text);
}

export function pasteIntoTerminal(id: string, text: string): void {
  const term = widgetOf(id);
  if (!term) return;
  term.paste(text);
  focusTerminal(id);
}
