import { useHostsStore } from "../store";
import { HostForm } from "./HostForm";

/** The editor of the stored host the id names, or of a new host when it names none. */
export function HostDialogFor({ id, groupId, onClose }: { id: string | null; groupId: string | null; onClose: () => void }) {
  const host = useHostsStore((s) => (id === null ? undefined : s.hosts.find((h) => h.id === id)));
  return <HostForm host={host ?? null} groupId={host ? null : groupId} onClose={onClose} />;
}
