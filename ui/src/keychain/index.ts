export { useKeysStore } from "./store";
