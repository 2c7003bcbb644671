import { commandHint, findCommand, runCommand, type CommandId } from "../commands";
import type { MenuEntry } from "../kit";

// The pane's menu: commands of the command list, acting on the active pane,
// which the right press on a pane has just made this one.
const ITEMS: ReadonlyArray<CommandId | null> = ["copy", "paste", "selectAll", "clear", "find", null, "splitRight", "splitDown", "newTab", "closePane"];

/** Built each time the menu opens, so each item's availability is that of the moment. */
export function paneMenuEntries(): MenuEntry[] {
  return ITEMS.flatMap((id): MenuEntry[] => {
    if (id === null) return ["separator"];
    const command = findCommand(id);
    return [
      {
        label: command.label,
        hint: commandHint(id),
        disabled: command.available ? !command.available() : false,
        onSelect: () => runCommand(id),
      },
    ];
  });
}
