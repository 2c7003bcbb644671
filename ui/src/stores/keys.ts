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

// Counts the resets (each lock of the vault): a list asked for before one
// is not shown after it.
let resets = 0;

export const useKeysStore = createStore<KeysState>((set, get) => ({
  status: "idle",
  error: null,
  keys: [],
  load: async () => {
    const asked = resets;
    if (get().status !== "ready") set({ status: "loading" });
    try {
      const keys = await UiApi.keysList();
      if (asked === resets) set({ status: "ready", error: null, keys });
    } catch (failure) {
      if (asked === resets) set({ status: "error", error: errorMessage(failure) });
    }
  },
  reset: () => {
    resets += 1;
    set({ status: "idle", error: null, keys: [] });
  },
}));
