// The keychain's views, which the app loads as one script of their own.
export { KeychainPage } from "./KeychainPage";
export { GenerateKeyDialog } from "./GenerateKeyDialog";
export { ImportKeyDialog } from "./ImportKeyDialog";
export { InstallKeyDialog } from "./InstallKeyDialog";
export { RenameKeyDialog } from "./RenameKeyDialog";
export { DeleteKeyDialog } from "./DeleteKeyDialog";
