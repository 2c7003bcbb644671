import { lazyView } from "./lazyView";

// Views behind the gate that the workspace's first screen does not show: each
// is a script of its own, fetched once the workspace is drawn (preloadViews)
// or when first shown.
const keychain = () => import("../keychain/views");

export const KeychainPage = lazyView(() => keychain().then((m) => m.KeychainPage));
export const GenerateKeyDialog = lazyView(() => keychain().then((m) => m.GenerateKeyDialog));
export const ImportKeyDialog = lazyView(() => keychain().then((m) => m.ImportKeyDialog));
export const InstallKeyDialog = lazyView(() => keychain().then((m) => m.InstallKeyDialog));
export const RenameKeyDialog = lazyView(() => keychain().then((m) => m.RenameKeyDialog));
export const DeleteKeyDialog = lazyView(() => keychain().then((m) => m.DeleteKeyDialog));
export const SettingsPage = lazyView(() => import("../settings/SettingsPage").then((m) => m.SettingsPage));
export const CommandPalette = lazyView(() => import("../palette/CommandPalette").then((m) => m.CommandPalette));
export const HostDialogFor = lazyView(() => import("../hosts/editor/HostDialogFor").then((m) => m.HostDialogFor));
export const ImportConfigDialog = lazyView(() => import("../hosts/import/ImportConfigDialog").then((m) => m.ImportConfigDialog));

const all = [
  KeychainPage,
  GenerateKeyDialog,
  ImportKeyDialog,
  InstallKeyDialog,
  RenameKeyDialog,
  DeleteKeyDialog,
  SettingsPage,
  CommandPalette,
  HostDialogFor,
  ImportConfigDialog,
];

/** Fetches every view's code, so that each draws at once when first shown. */
export function preloadViews(): Promise<unknown> {
  return Promise.all(all.map((view) => view.preload()));
}
