import { useSettingsStore, useUiStore, useVaultStore } from "../../stores";

// What the sidebar's header and footer run. They stand where the command
// list's entries will, so both end up doing the same.

export const addHost = () => useUiStore.getState().openDialog({ kind: "host", id: null });
export const addGroup = () => useUiStore.getState().openDialog({ kind: "group", id: null });
export const importConfig = () => useUiStore.getState().openDialog({ kind: "importConfig" });
export const toggleSidebar = () => {
  const settings = useSettingsStore.getState();
  settings.set("sidebarHidden", !settings.sidebarHidden);
};
export const lockVault = () => void useVaultStore.getState().lock();
