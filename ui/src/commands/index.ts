export { CommandList, commandHint, findCommand, runCommand, type Command, type CommandId } from "./commandList";
export { startGlobalKeys } from "./globalKeys";
