import { TriangleAlert } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button, Field, PasswordInput, useFieldId, useSubmitAction } from "../kit";
import { useVaultStore } from "../stores";
import { texts } from "../text";
import { GateCard } from "./GateCard";
import { StrengthMeter } from "./StrengthMeter";
import { useCapsLockHint } from "./capsLock";
import { codePointLength, minimumOf } from "./strength";

export function SetUpScreen() {
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  // Set at a submit with two different passwords, cleared at the next one.
  const [mismatch, setMismatch] = useState(false);
  const [capsLock, onKey] = useCapsLockHint();
  const minimum = minimumOf(useVaultStore((s) => s.status));
  const input = useRef<HTMLInputElement>(null);
  const id = useFieldId("setup-password");
  const confirmId = useFieldId("setup-confirm");

  useEffect(() => input.current?.focus(), []);

  const action = useSubmitAction(() => useVaultStore.getState().setUp(password));
  const error = mismatch ? texts.vault.mismatch : action.error;
  const ready = codePointLength(password) >= minimum && confirm !== "";
  const create = () => {
    const different = password !== confirm;
    setMismatch(different);
    if (!different) action.submit();
  };

  return (
    <GateCard title={texts.vault.setUpTitle} canSubmit={ready && !action.busy} onSubmit={create}>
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
      <Button type="submit" variant="primary" busy={action.busy} disabled={!ready}>
        {texts.vault.setUp}
      </Button>
    </GateCard>
  );
}
