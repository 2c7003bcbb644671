import { Copy, Files, FolderInput, FolderPlus, Pencil, Plus, TerminalSquare, Trash2 } from "lucide-react";
import { UiApi, type Host, type HostGroup } from "../../api";
import type { MenuEntry } from "../../kit";
import { showErrorToast, useTabsStore, useUiStore, type DialogRequest } from "../../stores";
import { texts } from "../../text";
import { useHostsStore } from "../store";

const icon = (Icon: typeof Copy) => <Icon className="size-icon" aria-hidden="true" />;
const open = (request: DialogRequest) => useUiStore.getState().openDialog(request);

/** The entries of a host's menu; with several stored hosts among `ids`, the two that act on all of them. */
export function hostMenuItems(host: Host, ids: readonly string[] = [host.id]): MenuEntry[] {
  const wanted = new Set(ids);
  const chosen = useHostsStore.getState().hosts.filter((h) => wanted.has(h.id));
  if (chosen.length > 1) {
    return [
      {
        label: texts.hosts.connectAll(chosen.length),
        icon: icon(TerminalSquare),
        onSelect: () => chosen.forEach((h) => useTabsStore.getState().openHost(h)),
      },
      { label: texts.hosts.moveTo, icon: icon(FolderInput), onSelect: () => open({ kind: "moveHosts", ids: [...ids] }) },
    ];
  }
  return [
    { label: texts.hosts.connect, icon: icon(TerminalSquare), onSelect: () => useTabsStore.getState().openHost(host) },
    "separator",
    { label: texts.common.edit, icon: icon(Pencil), hint: "F2", onSelect: () => open({ kind: "host", id: host.id }) },
    { label: texts.common.duplicate, icon: icon(Files), onSelect: () => void useHostsStore.getState().duplicate(host.id) },
    { label: texts.hosts.moveTo, icon: icon(FolderInput), onSelect: () => open({ kind: "moveHosts", ids: [host.id] }) },
    {
      label: texts.hosts.copyAddress,
      icon: icon(Copy),
      onSelect: () => {
        UiApi.clipboardWrite(host.address).catch((failure: unknown) => showErrorToast(texts.hosts.copyAddress, failure));
      },
    },
    "separator",
    { label: texts.common.delete, icon: icon(Trash2), danger: true, onSelect: () => open({ kind: "deleteHost", id: host.id }) },
  ];
}

export function groupMenuItems(group: HostGroup): MenuEntry[] {
  return [
    { label: texts.group.addHostInside, icon: icon(Plus), onSelect: () => open({ kind: "host", id: null, groupId: group.id }) },
    { label: texts.group.newInside, icon: icon(FolderPlus), onSelect: () => open({ kind: "group", id: null, parentId: group.id }) },
    "separator",
    { label: texts.common.edit, icon: icon(Pencil), hint: "F2", onSelect: () => open({ kind: "group", id: group.id }) },
    { label: texts.common.delete, icon: icon(Trash2), danger: true, onSelect: () => open({ kind: "deleteGroup", id: group.id }) },
  ];
}
