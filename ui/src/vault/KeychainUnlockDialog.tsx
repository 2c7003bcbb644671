import { useState } from "react";
import { UiApi } from "../api";
import { Field, FormDialog, PasswordInput, useFieldId, useSubmitAction } from "../kit";
import { useVaultStore } from "../stores";
import { texts } from "../text";

export function KeychainUnlockDialog({ onClose }: { onClose: () => void }) {
  const [password, setPassword] = useState("");
  const id = useFieldId("keychain-password");
  const action = useSubmitAction(async () => {
    useVaultStore.getState().apply(await UiApi.vaultSetKeychain(true, password));
    onClose();
  });
  return (
    <FormDialog
      title={texts.settings.keychainTitle}
      size="sm"
      onClose={onClose}
      ready={password !== ""}
      action={action}
      submitLabel={texts.settings.keychainOn}
    >
      <div className="flex flex-col gap-4">
      <p className="text-ink-muted">{`${texts.settings.keychainHint} ${texts.settings.keychainConfirm}`}</p>
      <Field label={texts.vault.password} id={id} error={action.error}>
        <PasswordInput
          id={id}
          data-autofocus=""
          value={password}
          aria-invalid={action.error ? true : undefined}
          onChange={(e) => setPassword(e.target.value)}
        />
      </Field>
      </div>
    </FormDialog>
  );
}
