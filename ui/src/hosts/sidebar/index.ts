export { Sidebar } from "./Sidebar";
export { GroupDialog } from "./GroupDialog";
export { MoveHostsDialog } from "./MoveHostsDialog";
export { DeleteHostDialog, DeleteGroupDialog } from "./DeleteDialogs";
