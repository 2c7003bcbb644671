import { UiApi, errorMessage, type Host, type HostGroup } from "../api";
import { createStore } from "../stores/registry";

export type LoadStatus = "idle" | "loading" | "ready" | "error";

interface HostsState {
  status: LoadStatus;
  error: string | null;
  hosts: Host[];
  groups: HostGroup[];
  collapsed: ReadonlySet<string>;
  load: () => Promise<void>;
  reset: () => void;
}

export const useHostsStore = createStore<HostsState>((set, get) => ({
  status: "idle",
  error: null,
  hosts: [],
  groups: [],
  collapsed: new Set<string>(),
  load: async () => {
    // A reload of a ready store keeps showing the current lists.
    if (get().status !== "ready") set({ status: "loading" });
    try {
      const { hosts, groups } = await UiApi.hostsList();
      set({ status: "ready", error: null, hosts, groups });
    } catch (failure) {
      set({ status: "error", error: errorMessage(failure) });
    }
  },
  reset: () => set({ status: "idle", error: null, hosts: [], groups: [] }),
}));
