import { useState } from "react";
import { UiApi, type KeyKind } from "../api";
import { ErrorPanel, Field, FormDialog, SegmentedControl, TextInput, useFieldId, useSubmitAction } from "../kit";
import { useKeysStore } from "../stores";
import { texts } from "../text";

const t = texts.keychain;
const kinds: ReadonlyArray<{ value: KeyKind; label: string }> = [
  { value: "ed25519", label: t.kinds.ed25519 },
  { value: "rsa4096", label: t.kinds.rsa4096 },
];

export function GenerateKeyDialog({ onClose }: { onClose: () => void }) {
  const [name, setName] = useState("");
  const [kind, setKind] = useState<KeyKind>("ed25519");
  const [comment, setComment] = useState("");
  const nameId = useFieldId("key-name");
  const commentId = useFieldId("key-comment");
  const blank = name.trim() === "";
  const action = useSubmitAction(async () => {
    // The back end trims the name; the comment goes into authorized_keys as sent.
    await UiApi.keysGenerate(name, kind, comment.trim() || name.trim());
    await useKeysStore.getState().load();
    onClose();
  });
  return (
    <FormDialog
      title={t.generateTitle}
      size="md"
      onClose={onClose}
      ready={!blank}
      action={action}
      submitLabel={action.busy ? t.generating : t.generateButton}
    >
      <div className="flex flex-col gap-4">
        <Field label={t.name} id={nameId}>
          <TextInput id={nameId} data-autofocus="" value={name} onChange={(e) => setName(e.target.value)} />
        </Field>
        <div className="flex flex-col gap-1.5">
          <span className="text-meta text-ink-muted">{t.kind}</span>
          <div>
            <SegmentedControl label={t.kind} value={kind} options={kinds} onChange={setKind} />
          </div>
          <div className="text-meta text-ink-subtle">{t.kindHints[kind]}</div>
        </div>
        <Field label={t.comment} id={commentId} hint={t.commentHint}>
          <TextInput id={commentId} value={comment} placeholder={name} onChange={(e) => setComment(e.target.value)} />
        </Field>
      </div>
      <ErrorPanel title={t.generateFailed} error={action.error} />
    </FormDialog>
  );
}
