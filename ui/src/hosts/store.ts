import { UiApi, errorMessage, type Host, type HostGroup, type HostInput } from "../api";
import { showErrorToast, showToast } from "../stores";
import { createStore } from "../stores/registry";
import { texts } from "../text";

export type LoadStatus = "idle" | "loading" | "ready" | "error";

interface HostsState {
  status: LoadStatus;
  error: string | null;
  hosts: Host[];
  groups: HostGroup[];
  collapsed: ReadonlySet<string>;
  load: () => Promise<void>;
  save: (id: string | null, input: HostInput) => Promise<Host>;
  duplicate: (id: string) => Promise<void>;
  remove: (id: string) => Promise<boolean>;
  move: (ids: readonly string[], groupId: string | null) => Promise<void>;
  saveGroup: (id: string | null, name: string, parentId: string | null) => Promise<void>;
  moveGroup: (id: string, parentId: string | null) => Promise<void>;
  removeGroup: (id: string) => Promise<void>;
  toggleGroup: (id: string, open?: boolean) => void;
  reset: () => void;
}

// Counts the resets (each lock of the vault): lists asked for before one are
// not shown after it.
let resets = 0;

// Every change but a move of hosts is followed by a reload of the whole lists.
export const useHostsStore = createStore<HostsState>((set, get) => ({
  status: "idle",
  error: null,
  hosts: [],
  groups: [],
  collapsed: new Set<string>(),
  load: async () => {
    const asked = resets;
    // A reload of a ready store keeps showing the current lists.
    if (get().status !== "ready") set({ status: "loading" });
    try {
      const { hosts, groups } = await UiApi.hostsList();
      if (asked === resets) set({ status: "ready", error: null, hosts, groups });
    } catch (failure) {
      if (asked === resets) set({ status: "error", error: errorMessage(failure) });
    }
  },
  save: async (id, input) => {
    const host = id === null ? await UiApi.hostsCreate(input) : await UiApi.hostsUpdate(id, input);
    await get().load();
    return host;
  },
  duplicate: async (id) => {
    await change(() => UiApi.hostsDuplicate(id), texts.hosts.saveFailed);
  },
  remove: (id) => change(() => UiApi.hostsDelete(id), texts.hosts.deleteFailed),
  move: async (ids, groupId) => {
    const snapshot = get().hosts;
    const wanted = new Set(ids);
    const moving = snapshot.filter((h) => wanted.has(h.id) && h.groupId !== groupId);
    if (moving.length === 0) return;
    set({ hosts: snapshot.map((h) => (wanted.has(h.id) ? { ...h, groupId } : h)) });
    try {
      await UiApi.hostsMove(
        moving.map((h) => h.id),
        groupId,
      );
    } catch (failure) {
      set({ hosts: snapshot });
      showErrorToast(texts.hosts.moveFailed, failure);
      return;
    }
    const group = get().groups.find((g) => g.id === groupId)?.name ?? texts.hosts.topLevel;
    showToast({ title: texts.hosts.moved(moving.length, group) });
  },
  saveGroup: async (id, name, parentId) => {
    if (id !== null) {
      const before = get().groups.find((g) => g.id === id);
      await UiApi.groupsRename(id, name);
      if ((before?.parentId ?? null) !== parentId) await UiApi.groupsMove(id, parentId);
    } else {
      await UiApi.groupsCreate(name, parentId);
    }
    if (parentId !== null) get().toggleGroup(parentId, true);
    await get().load();
  },
  moveGroup: async (id, parentId) => {
    if (id === parentId) return;
    const group = get().groups.find((g) => g.id === id);
    if (group && group.parentId === parentId) return;
    await change(() => UiApi.groupsMove(id, parentId), texts.hosts.moveFailed);
  },
  removeGroup: async (id) => {
    await change(() => UiApi.groupsDelete(id), texts.group.saveFailed);
  },
  toggleGroup: (id, open) =>
    set((s) => {
      const collapsed = new Set(s.collapsed);
      const close = open === undefined ? !collapsed.has(id) : !open;
      if (close) collapsed.add(id);
      else collapsed.delete(id);
      return { collapsed };
    }),
  // The closed groups outlive a lock: only the lists go.
  reset: () => {
    resets += 1;
    set({ status: "idle", error: null, hosts: [], groups: [] });
  },
}));

/** Runs one change: a failure becomes a toast titled `failed` (false), a success reloads the lists (true). */
async function change(call: () => Promise<unknown>, failed: string): Promise<boolean> {
  try {
    await call();
  } catch (failure) {
    showErrorToast(failed, failure);
    return false;
  }
  await useHostsStore.getState().load();
  return true;
}
