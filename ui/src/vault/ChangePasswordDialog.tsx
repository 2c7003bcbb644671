import { useState } from "react";
import { UiApi } from "../api";
import { ErrorPanel, Field, FormDialog, PasswordInput, useFieldId, useSubmitAction } from "../kit";
import { showToast, useVaultStore } from "../stores";
import { texts } from "../text";
import { StrengthMeter } from "./StrengthMeter";
import { codePointLength, minimumOf } from "./strength";

export function ChangePasswordDialog({ onClose }: { onClose: () => void }) {
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [repeat, setRepeat] = useState("");
  const minimum = minimumOf(useVaultStore((s) => s.status));
  const ids = { current: useFieldId("current"), next: useFieldId("next"), repeat: useFieldId("repeat") };
  const mismatch = repeat !== "" && repeat !== next;
  const action = useSubmitAction(async () => {
    await UiApi.vaultChangePassword(current, next);
    await useVaultStore.getState().load();
    onClose();
    showToast({ title: texts.settings.changed, variant: "info" });
  });
  const ready = current !== "" && codePointLength(next) >= minimum && repeat === next;
  return (
    <FormDialog
      title={texts.settings.changeTitle}
      size="sm"
      onClose={onClose}
      ready={ready}
      action={action}
      submitLabel={texts.settings.changeButton}
    >
      <div className="flex flex-col gap-4">
      <p className="text-ink-muted">{texts.settings.changeIntro}</p>
      <Field label={texts.settings.current} id={ids.current}>
        <PasswordInput id={ids.current} data-autofocus="" value={current} onChange={(e) => setCurrent(e.target.value)} />
      </Field>
      <Field label={texts.settings.next} id={ids.next} hint={texts.vault.tooShort(minimum)}>
        <PasswordInput id={ids.next} value={next} onChange={(e) => setNext(e.target.value)} />
        <StrengthMeter password={next} minimum={minimum} />
      </Field>
      <Field label={texts.vault.confirm} id={ids.repeat} error={mismatch ? texts.vault.mismatch : undefined}>
        <PasswordInput
          id={ids.repeat}
          value={repeat}
          aria-invalid={mismatch || undefined}
          onChange={(e) => setRepeat(e.target.value)}
        />
      </Field>
      <p className="text-meta text-ink-subtle">{texts.vault.noRecovery}</p>
      {action.error && <ErrorPanel title={texts.settings.changeFailed} error={action.error} />}
      </div>
    </FormDialog>
  );
}
