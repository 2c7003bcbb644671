import { createStore } from "./registry";

/** One dialog at a time, by kind; the feature that owns a kind adds its parameters. */
export type DialogRequest =
  | { kind: "host"; id: string | null; groupId?: string | null }
  | { kind: "group"; id: string | null; parentId?: string | null }
  | { kind: "importConfig" }
  | { kind: "moveHosts"; ids: string[] }
  | { kind: "deleteHost"; id: string }
  | { kind: "deleteGroup"; id: string }
  | { kind: "importKey" }
  | { kind: "generateKey" }
  | { kind: "installKey"; id: string }
  | { kind: "renameKey"; id: string }
  | { kind: "deleteKey"; id: string }
  | { kind: "paste"; terminalId: string; text: string; bracketed: boolean }
  | { kind: "changePassword" }
  | { kind: "keychainUnlock" };

interface UiState {
  palette: boolean;
  finding: string | null;
  searchFocus: number;
  dialog: DialogRequest | null;
  setPalette: (open: boolean) => void;
  setFinding: (sessionId: string | null) => void;
  focusSearch: () => void;
  openDialog: (request: DialogRequest) => void;
  closeDialog: () => void;
}

export const useUiStore = createStore<UiState>((set) => ({
  palette: false,
  finding: null,
  searchFocus: 0,
  dialog: null,
  setPalette: (open) => set({ palette: open }),
  setFinding: (sessionId) => set({ finding: sessionId }),
  focusSearch: () => set((s) => ({ searchFocus: s.searchFocus + 1 })),
  openDialog: (request) => set({ dialog: request, palette: false }),
  closeDialog: () => set({ dialog: null }),
}));

/** The close operation of one dialog: it closes that dialog only, never a later one. */
export function closeDialogOf(request: DialogRequest): () => void {
  return () => {
    if (useUiStore.getState().dialog === request) useUiStore.setState({ dialog: null });
  };
}
