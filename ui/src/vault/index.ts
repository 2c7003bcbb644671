export { VaultGate } from "./VaultGate";
