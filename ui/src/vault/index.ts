export { VaultGate } from "./VaultGate";
export { ChangePasswordDialog } from "./ChangePasswordDialog";
export { KeychainUnlockDialog } from "./KeychainUnlockDialog";
export { StrengthMeter } from "./StrengthMeter";
export { passwordStrength, codePointLength } from "./strength";
