export { useHostsStore, type LoadStatus } from "./store";
export { parseTarget, targetLabel, type QuickTarget } from "./target";
