export { useHostsStore, type LoadStatus } from "./store";
export { parseTarget, targetLabel, type QuickTarget } from "./target";
export { naturalCompare, groupPathLookup } from "./tree";
export { Sidebar } from "./sidebar";
export { GroupDialogFor, DeleteHostDialogFor, DeleteGroupDialogFor, MoveHostsDialog } from "./dialogs";
// The host editor (editor/HostDialogFor) and the import dialog
// (import/ImportConfigDialog) are not exported here: the app loads them as
// scripts of their own, and an export would pull them into the main one.
