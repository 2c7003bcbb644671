export { usePromptQueue } from "./queue";
export { PromptHost } from "./PromptHost";
export { serverLabel, fieldLabel } from "./label";
