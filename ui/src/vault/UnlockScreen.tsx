import { useEffect, useRef, useState } from "react";
import { errorMessage } from "../api";
import { Button, Field, PasswordInput, useFieldId } from "../kit";
import { countConnected, useSessionsStore, useVaultStore } from "../stores";
import { texts } from "../text";
import { GateCard } from "./GateCard";
import { useCapsLockHint } from "./capsLock";

export function UnlockScreen() {
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [capsLock, onKey] = useCapsLockHint();
  const running = countConnected(useSessionsStore((s) => s.sessions));
  const input = useRef<HTMLInputElement>(null);
  const id = useFieldId("unlock-password");

  useEffect(() => input.current?.focus(), []);

  const unlock = () => {
    if (password === "" || busy) return;
    setBusy(true);
    setError(null);
    useVaultStore
      .getState()
      .unlock(password)
      .catch((failure: unknown) => {
        setError(errorMessage(failure));
        setPassword("");
        setBusy(false);
        input.current?.focus();
      });
  };

  return (
    <GateCard title={texts.vault.unlockTitle} canSubmit={password !== "" && !busy} onSubmit={unlock}>
      {running > 0 && <p className="text-center text-ink-subtle">{texts.vault.sessionsRun(running)}</p>}
      <Field label={texts.vault.password} id={id} error={error} hint={capsLock ? texts.vault.capsLock : undefined}>
        <PasswordInput
          id={id}
          ref={input}
          value={password}
          aria-invalid={error ? true : undefined}
          onKeyDown={onKey}
          onChange={(e) => setPassword(e.target.value)}
        />
      </Field>
      <Button type="submit" variant="primary" busy={busy} disabled={password === ""}>
        {texts.vault.unlock}
      </Button>
    </GateCard>
  );
}
