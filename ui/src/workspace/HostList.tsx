import { Server } from "lucide-react";
import { useHostsStore } from "../hosts";
import { useTabsStore } from "../stores";

/** The stored hosts, each opening a terminal on a click. */
export function HostList() {
  const hosts = useHostsStore((s) => s.hosts);
  return (
    <ul className="flex min-h-0 flex-1 flex-col gap-0.5 overflow-y-auto px-2">
      {hosts.map((host) => (
        <li key={host.id}>
          <button
            type="button"
            className="flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left hover:bg-surface-3"
            onClick={() => useTabsStore.getState().openHost(host)}
          >
            <Server className="size-icon shrink-0 text-ink-subtle" aria-hidden="true" />
            <span className="min-w-0 flex-1 truncate">{host.label}</span>
          </button>
        </li>
      ))}
    </ul>
  );
}
