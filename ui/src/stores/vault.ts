import { UiApi, errorMessage, type VaultStatus } from "../api";
import { createStore } from "./registry";

export type VaultPhase = "loading" | "error" | "setUp" | "locked" | "unlocked";

export function phaseOf(status: VaultStatus): VaultPhase {
  if (!status.setUp) return "setUp";
  return status.unlocked ? "unlocked" : "locked";
}

interface VaultState {
  phase: VaultPhase;
  error: string | null;
  status: VaultStatus | null;
  apply: (status: VaultStatus) => void;
  load: () => Promise<void>;
  setUp: (password: string) => Promise<void>;
  unlock: (password: string) => Promise<void>;
  lock: () => Promise<void>;
  locked: () => void;
}

export const useVaultStore = createStore<VaultState>((set, get) => ({
  phase: "loading",
  error: null,
  status: null,
  apply: (status) => set({ status, error: null, phase: phaseOf(status) }),
  load: async () => {
    let status: VaultStatus;
    try {
      status = await UiApi.vaultStatus();
    } catch (failure) {
      set({ phase: "error", error: errorMessage(failure) });
      return;
    }
    if (status.setUp && !status.unlocked && status.unlockWithKeychain) {
      try {
        get().apply(await UiApi.vaultUnlockWithKeychain());
        return;
      } catch {
        // Nothing said: the unlock screen asks for the master password.
      }
    }
    get().apply(status);
  },
  setUp: async (password) => get().apply(await UiApi.vaultSetUp(password)),
  unlock: async (password) => get().apply(await UiApi.vaultUnlock(password)),
  lock: async () => {
    await UiApi.vaultLock();
    get().locked();
  },
  locked: () => {
    const { phase, status } = get();
    if (phase !== "unlocked") return;
    set({ phase: "locked", status: status ? { ...status, unlocked: false } : null });
  },
}));
