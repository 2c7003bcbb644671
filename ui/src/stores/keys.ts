import { UiApi, errorMessage, type SshKey } from "../api";
import { createStore } from "./registry";

// The stored keys: the keychain shows and changes them, the host editor and
// the import offer them, the app loads them once the vault is open.

interface KeysState {
  status: "idle" | "loading" | "ready" | "error";
  error: string | null;
  keys: SshKey[];
  load: () => Promise<void>;
  reset: () => void;
}

export const useKeysStore = createStore<KeysState>((set, get) => ({
  status: "idle",
  error: null,
  keys: [],
  load: async () => {
    if (get().status !== "ready") set({ status: "loading" });
    try {
      set({ status: "ready", error: null, keys: await UiApi.keysList() });
    } catch (failure) {
      set({ status: "error", error: errorMessage(failure) });
    }
  },
  reset: () => set({ status: "idle", error: null, keys: [] }),
}));
