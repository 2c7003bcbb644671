import { TriangleAlert } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { errorMessage } from "../api";
import { Button, Field, PasswordInput, useFieldId } from "../kit";
import { useVaultStore } from "../stores";
import { texts } from "../text";
import { GateCard } from "./GateCard";
import { StrengthMeter } from "./StrengthMeter";
import { useCapsLockHint } from "./capsLock";
import { codePointLength, minimumOf } from "./strength";

export function SetUpScreen() {
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [capsLock, onKey] = useCapsLockHint();
  const minimum = minimumOf(useVaultStore((s) => s.status));
  const input = useRef<HTMLInputElement>(null);
  const id = useFieldId("setup-password");
  const confirmId = useFieldId("setup-confirm");

  useEffect(() => input.current?.focus(), []);

  const ready = codePointLength(password) >= minimum && confirm !== "" && !busy;
  const create = () => {
    if (busy) return;
    if (password !== confirm) {
      setError(texts.vault.mismatch);
      return;
    }
    setBusy(true);
    setError(null);
    useVaultStore
      .getState()
      .setUp(password)
      .catch((failure: unknown) => {
        setError(errorMessage(failure));
        setBusy(false);
      });
  };

  return (
    <GateCard title={texts.vault.setUpTitle} canSubmit={ready} onSubmit={create}>
      <p className="text-center text-ink-subtle">{texts.vault.setUpIntro}</p>
      <Field label={texts.vault.password} id={id} hint={capsLock ? texts.vault.capsLock : texts.vault.tooShort(minimum)}>
        <PasswordInput id={id} ref={input} value={password} onKeyDown={onKey} onChange={(e) => setPassword(e.target.value)} />
        <StrengthMeter password={password} minimum={minimum} />
      </Field>
      <Field label={texts.vault.confirm} id={confirmId} error={error}>
        <PasswordInput
          id={confirmId}
          value={confirm}
          aria-invalid={error ? true : undefined}
          onKeyDown={onKey}
          onChange={(e) => setConfirm(e.target.value)}
        />
      </Field>
      <p className="flex items-start gap-2 text-meta text-warn-ink">
        <TriangleAlert className="mt-0.5 size-3.5 shrink-0" aria-hidden="true" />
        {texts.vault.noRecovery}
      </p>
      <Button type="submit" variant="primary" busy={busy} disabled={!ready && !busy}>
        {texts.vault.setUp}
      </Button>
    </GateCard>
  );
}
