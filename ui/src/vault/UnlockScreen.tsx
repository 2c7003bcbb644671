import { useEffect, useRef, useState } from "react";
import { Button, Field, PasswordInput, useFieldId, useSubmitAction } from "../kit";
import { countConnected, useSessionsStore, useVaultStore } from "../stores";
import { texts } from "../text";
import { GateCard } from "./GateCard";
import { useCapsLockHint } from "./capsLock";

export function UnlockScreen() {
  const [password, setPassword] = useState("");
  const [capsLock, onKey] = useCapsLockHint();
  const running = countConnected(useSessionsStore((s) => s.sessions));
  const input = useRef<HTMLInputElement>(null);
  const id = useFieldId("unlock-password");

  useEffect(() => input.current?.focus(), []);

  const action = useSubmitAction(async () => {
    try {
      await useVaultStore.getState().unlock(password);
    } catch (failure) {
      setPassword("");
      input.current?.focus();
      throw failure;
    }
  });

  return (
    <GateCard title={texts.vault.unlockTitle} canSubmit={password !== ""} onSubmit={action.submit}>
      {running > 0 && <p className="text-center text-ink-subtle">{texts.vault.sessionsRun(running)}</p>}
      <Field label={texts.vault.password} id={id} error={action.error} hint={capsLock ? texts.vault.capsLock : undefined}>
        <PasswordInput
          id={id}
          ref={input}
          value={password}
          aria-invalid={action.error ? true : undefined}
          onKeyDown={onKey}
          onChange={(e) => setPassword(e.target.value)}
        />
      </Field>
      <Button type="submit" variant="primary" busy={action.busy} disabled={password === ""}>
        {texts.vault.unlock}
      </Button>
    </GateCard>
  );
}
