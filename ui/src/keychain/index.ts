export { useKeysStore } from "./store";
// The page and the dialogs (views.ts) are not exported here: the app loads
// them as a script of their own, and an export would pull them into the main one.
