export { CommandList, findCommand, runShortcut, type Command } from "./commandList";
export { startGlobalKeys } from "./globalKeys";
