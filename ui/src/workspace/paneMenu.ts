import { findCommand } from "../commands";
import { shortcutLabel, type MenuEntry } from "../kit";

// The pane's menu: commands of the command list, acting on the active pane,
// which the right press on a pane has just made this one.
const ITEMS = ["copy", "paste", "selectAll", "clear", "find", null, "splitRight", "splitDown", "newTab", "closePane"] as const;

/** Built each time the menu opens, so each item's availability is that of the moment. */
export function paneMenuEntries(): MenuEntry[] {
  return ITEMS.flatMap((id): MenuEntry[] => {
    if (id === null) return ["separator"];
    const command = findCommand(id);
    if (!command) return [];
    return [
      {
        label: command.label,
        hint: command.shortcut ? shortcutLabel(command.shortcut) : undefined,
        disabled: command.available ? !command.available() : false,
        onSelect: () => command.run(),
      },
    ];
  });
}
