export { CommandList, findCommand, type Command } from "./commandList";
export { startGlobalKeys } from "./globalKeys";
