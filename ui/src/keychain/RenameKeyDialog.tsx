import { useState } from "react";
import { UiApi, type SshKey } from "../api";
import { Field, FormDialog, TextInput, useFieldId, useSubmitAction } from "../kit";
import { useKeysStore } from "../stores";
import { texts } from "../text";

export function RenameKeyDialog({ sshKey, onClose }: { sshKey: SshKey; onClose: () => void }) {
  const [name, setName] = useState(sshKey.name);
  const id = useFieldId("key-rename");
  const blank = name.trim() === "";
  const action = useSubmitAction(async () => {
    await UiApi.keysRename(sshKey.id, name);
    await useKeysStore.getState().load();
    onClose();
  });
  return (
    <FormDialog
      title={texts.keychain.renameTitle}
      size="sm"
      onClose={onClose}
      ready={!blank}
      action={action}
      submitLabel={texts.common.rename}
    >
      <Field label={texts.keychain.name} id={id} error={action.error}>
        <TextInput
          id={id}
          data-autofocus=""
          value={name}
          aria-invalid={action.error ? true : undefined}
          onChange={(e) => setName(e.target.value)}
        />
      </Field>
    </FormDialog>
  );
}
