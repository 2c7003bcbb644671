import { matchShortcut, modalOpen } from "../kit";
import { useTabsStore, useUiStore } from "../stores";
import { runShortcut } from "./commandList";

/** One key event at the window: a shortcut, a tab number, or nothing of ours. */
export function handleGlobalKey(event: KeyboardEvent): void {
  const match = matchShortcut(event);
  if (match === null || modalOpen()) {
    // The palette's own key closes it; a dialog keeps every other key.
    if (match === "palette" && useUiStore.getState().palette) {
      event.preventDefault();
      useUiStore.getState().setPalette(false);
    }
    return;
  }
  if (typeof match === "object") {
    const tab = useTabsStore.getState().tabs[match.tab - 1];
    if (tab) {
      event.preventDefault();
      useTabsStore.getState().activate(tab.id);
    }
    return;
  }
  if (runShortcut(match)) event.preventDefault();
}

/** Listens at the window while the application is shown; gives the stop operation. */
export function startGlobalKeys(): () => void {
  window.addEventListener("keydown", handleGlobalKey);
  return () => window.removeEventListener("keydown", handleGlobalKey);
}
