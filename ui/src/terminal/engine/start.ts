import { setSessionDisposer, useSessionsStore, useSettingsStore, useThemeStore } from "../../stores";
import { terminalSettingKeys } from "../options";
import type { WidgetFactory } from "../widget";
import { entries } from "./entries";
import { fitEntry } from "./fit";
import { disposeTerminal, startHidden } from "./lifecycle";
import { resetParking } from "./parking";
import { currentOptions } from "./widgetHandlers";
import { setWidgetLoader } from "./widgetLoader";

// How the engine joins the stores: a new session's record opens its terminal,
// a disposed session ends it, and a change of theme or terminal setting
// redraws every widget, hidden ones too.

function reapplyOptions(): void {
  if (entries.size === 0) return;
  const options = currentOptions();
  for (const entry of entries.values()) {
    entry.term?.setOptions(options);
    fitEntry(entry);
  }
}

let started = false;
/** Joins the engine to the stores; runs once when the page starts. */
export function startTerminalEngine(loadWidgets: () => Promise<WidgetFactory>): void {
  setWidgetLoader(loadWidgets);
  setSessionDisposer(disposeTerminal);
  if (started) return;
  started = true;
  useSettingsStore.subscribe((now, before) => {
    if (terminalSettingKeys.some((key) => now[key] !== before[key])) reapplyOptions();
  });
  useThemeStore.subscribe((now, before) => {
    if (now.theme !== before.theme) reapplyOptions();
  });
  useSessionsStore.subscribe((now, before) => {
    for (const id of Object.keys(now.sessions)) if (!(id in before.sessions)) startHidden(id);
  });
}

/** Drops every entry without closing anything (tests). */
export function resetTerminalEngine(): void {
  entries.clear();
  resetParking();
}
