import type { Host, HostGroup } from "../../api";
import { ConfirmDialog } from "../../kit";
import { texts } from "../../text";
import { useHostsStore } from "../store";

// Both close first; a failure arrives as the store's toast.

export function DeleteHostDialog({ host, onClose }: { host: Host; onClose: () => void }) {
  return (
    <ConfirmDialog
      title={texts.hosts.deleteTitle(host.label)}
      detail={texts.hosts.deleteDetail}
      action={texts.common.delete}
      onClose={onClose}
      onConfirm={() => {
        onClose();
        void useHostsStore.getState().remove(host.id);
      }}
    />
  );
}

export function DeleteGroupDialog({ group, onClose }: { group: HostGroup; onClose: () => void }) {
  return (
    <ConfirmDialog
      title={texts.group.deleteTitle(group.name)}
      detail={texts.group.deleteDetail}
      action={texts.common.delete}
      onClose={onClose}
      onConfirm={() => {
        onClose();
        void useHostsStore.getState().removeGroup(group.id);
      }}
    />
  );
}
