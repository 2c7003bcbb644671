import { AppIcon, ErrorState, LoadingState } from "../kit";
import { useVaultStore } from "../stores";
import { texts } from "../text";

// The screen shown while the vault is not open. The set-up and unlock forms
// come with the vault feature; until then the screen names the state.
export function VaultGate() {
  const phase = useVaultStore((s) => s.phase);
  const error = useVaultStore((s) => s.error);
  const load = useVaultStore((s) => s.load);
  return (
    <main className="flex h-full items-center justify-center overflow-y-auto bg-canvas p-6" data-vault-phase={phase}>
      {phase === "loading" && <LoadingState />}
      {phase === "error" && <ErrorState title={texts.vault.openFailed} error={error} onRetry={() => void load()} />}
      {(phase === "setUp" || phase === "locked") && (
        <section className="card flex w-full max-w-dialog-sm flex-col items-center gap-4 p-8 text-center">
          <AppIcon size={56} />
          <h1 className="text-display font-semibold">
            {phase === "setUp" ? texts.vault.setUpTitle : texts.vault.unlockTitle}
          </h1>
          {phase === "setUp" && <p className="text-ink-subtle">{texts.vault.setUpIntro}</p>}
        </section>
      )}
    </main>
  );
}
