import { findCommand } from "../../commands";
import { shortcutLabel } from "../../kit";

// The sidebar's header and footer run the command list's entries, so a
// button, its key and the palette all do the same.

export function runCommand(id: string): void {
  findCommand(id)?.run();
}

/** The key hint of a command, or nothing when it has no key. */
export function commandHint(id: string): string | undefined {
  const shortcut = findCommand(id)?.shortcut;
  return shortcut ? shortcutLabel(shortcut) : undefined;
}

export const addHost = () => runCommand("addHost");
export const addGroup = () => runCommand("addGroup");
export const importConfig = () => runCommand("importConfig");
export const toggleSidebar = () => runCommand("sidebar");
export const lockVault = () => runCommand("lock");
