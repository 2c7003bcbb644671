import { useState } from "react";
import type { HostGroup } from "../../api";
import { ErrorPanel, Field, FormDialog, TextInput, useFieldId, useSubmitAction } from "../../kit";
import { GroupSelect } from "../GroupSelect";
import { texts } from "../../text";
import { useHostsStore } from "../store";
import { groupPaths } from "../tree";

export interface GroupDialogProps {
  group: HostGroup | null;
  parentId: string | null;
  onClose: () => void;
}

/** Creates a group or renames one and chooses where it lives. */
export function GroupDialog({ group, parentId, onClose }: GroupDialogProps) {
  const groups = useHostsStore((s) => s.groups);
  const [name, setName] = useState(group?.name ?? "");
  const [parent, setParent] = useState<string | null>(group ? group.parentId : parentId);
  const nameId = useFieldId("group-name");
  const parentFieldId = useFieldId("group-parent");
  const action = useSubmitAction(async () => {
    await useHostsStore.getState().saveGroup(group?.id ?? null, name, parent);
    onClose();
  });
  const blank = name.trim() === "";
  return (
    <FormDialog
      title={group ? texts.group.editTitle : texts.group.newTitle}
      size="sm"
      onClose={onClose}
      ready={!blank}
      action={action}
      submitLabel={group ? texts.common.save : texts.group.create}
    >
      <div className="flex flex-col gap-4">
        <Field label={texts.group.name} id={nameId}>
          <TextInput id={nameId} data-autofocus="" value={name} onChange={(e) => setName(e.target.value)} />
        </Field>
        <Field label={texts.group.parent} id={parentFieldId}>
          <GroupSelect id={parentFieldId} value={parent} onChange={setParent} choices={groupPaths(groups, group?.id)} />
        </Field>
      </div>
      <ErrorPanel title={texts.group.saveFailed} error={action.error} />
    </FormDialog>
  );
}
