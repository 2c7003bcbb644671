export { SplitView } from "./SplitView";
export { TabBar } from "./TabBar";
export { CloseTabsConfirm } from "./CloseTabsConfirm";
