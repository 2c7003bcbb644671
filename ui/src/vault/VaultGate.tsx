import { ErrorState, LoadingState } from "../kit";
import { useVaultStore } from "../stores";
import { texts } from "../text";
import { SetUpScreen } from "./SetUpScreen";
import { UnlockScreen } from "./UnlockScreen";

/** Fills the window, in place of the application, for as long as the vault is not open. */
export function VaultGate() {
  const phase = useVaultStore((s) => s.phase);
  const error = useVaultStore((s) => s.error);
  const load = useVaultStore((s) => s.load);
  return (
    <main className="flex h-full items-center justify-center overflow-y-auto bg-canvas p-6" data-vault-phase={phase}>
      {phase === "loading" && <LoadingState />}
      {phase === "error" && <ErrorState title={texts.vault.openFailed} error={error} onRetry={() => void load()} />}
      {phase === "setUp" && <SetUpScreen />}
      {(phase === "locked" || phase === "unlocked") && <UnlockScreen />}
    </main>
  );
}
