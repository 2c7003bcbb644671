export { usePromptQueue } from "./queue";
