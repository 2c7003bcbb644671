export { VaultGate } from "./VaultGate";
export { ChangePasswordDialog } from "./ChangePasswordDialog";
export { KeychainUnlockDialog } from "./KeychainUnlockDialog";
