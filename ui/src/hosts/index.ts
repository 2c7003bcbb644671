export { useHostsStore, type LoadStatus } from "./store";
export { parseTarget, targetLabel, type QuickTarget } from "./target";
export {
  naturalCompare,
  buildHostTree,
  groupPaths,
  groupPathOf,
  canMoveGroupTo,
  searchHosts,
  type TreeRow,
  type GroupPath,
} from "./tree";
export { Sidebar } from "./sidebar";
export { HostDialogFor, GroupDialogFor, DeleteHostDialogFor, DeleteGroupDialogFor, MoveHostsDialog } from "./dialogs";
export { ImportConfigDialog } from "./import/ImportConfigDialog";
