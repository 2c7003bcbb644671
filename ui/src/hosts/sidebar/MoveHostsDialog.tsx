import { useState } from "react";
import { Button, Dialog, Field, useFieldId } from "../../kit";
import { texts } from "../../text";
import { useHostsStore } from "../store";
import { groupPaths } from "../tree";
import { GroupSelect } from "../GroupSelect";

/** Moves hosts into a group; the store reports the outcome. */
export function MoveHostsDialog({ ids, onClose }: { ids: readonly string[]; onClose: () => void }) {
  const groups = useHostsStore((s) => s.groups);
  const [target, setTarget] = useState<string | null>(
    () => useHostsStore.getState().hosts.find((h) => h.id === ids[0])?.groupId ?? null,
  );
  const fieldId = useFieldId("move-target");
  return (
    <Dialog
      title={texts.hosts.moveTitle(ids.length)}
      size="sm"
      onClose={onClose}
      onSubmit={() => {
        onClose();
        void useHostsStore.getState().move(ids, target);
      }}
      footer={
        <>
          <Button onClick={onClose}>{texts.common.cancel}</Button>
          <Button type="submit" variant="primary">
            {texts.hosts.moveButton}
          </Button>
        </>
      }
    >
      <Field label={texts.group.parent} id={fieldId}>
        <GroupSelect id={fieldId} autoFocus value={target} onChange={setTarget} choices={groupPaths(groups)} />
      </Field>
    </Dialog>
  );
}
