export { useHostsStore, type LoadStatus } from "./store";
