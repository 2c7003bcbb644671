export { SplitView } from "./SplitView";
export { TabBar } from "./TabBar";
export { QuickConnect } from "./QuickConnect";
export { HostList } from "./HostList";
export { CloseTabsConfirm } from "./CloseTabsConfirm";
