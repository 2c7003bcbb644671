import { useHostsStore } from "./store";
import { DeleteGroupDialog, DeleteHostDialog, GroupDialog, MoveHostsDialog } from "./sidebar";

// The hosts' dialogs as the dialog host draws them, each given the stored
// record its request names (the dialog host draws nothing while it is gone).

export function GroupDialogFor({ id, parentId, onClose }: { id: string | null; parentId: string | null; onClose: () => void }) {
  const group = useHostsStore((s) => (id === null ? undefined : s.groups.find((g) => g.id === id)));
  return <GroupDialog group={group ?? null} parentId={parentId} onClose={onClose} />;
}

export function DeleteHostDialogFor({ id, onClose }: { id: string; onClose: () => void }) {
  const host = useHostsStore((s) => s.hosts.find((h) => h.id === id));
  return host ? <DeleteHostDialog host={host} onClose={onClose} /> : null;
}

export function DeleteGroupDialogFor({ id, onClose }: { id: string; onClose: () => void }) {
  const group = useHostsStore((s) => s.groups.find((g) => g.id === id));
  return group ? <DeleteGroupDialog group={group} onClose={onClose} /> : null;
}

export { MoveHostsDialog };
