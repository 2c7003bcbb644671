export { usePromptQueue } from "./queue";
export { PromptHost } from "./PromptHost";
export { serverLabel } from "./label";
