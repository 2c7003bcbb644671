import type { Host, HostGroup } from "../api";
import { groupPathLookup, naturalCompare, parseTarget, targetLabel } from "../hosts";
import { shortcutLabel } from "../kit";
import { useTabsStore } from "../stores";
import { texts } from "../text";
import { CommandList } from "../commands";
import { fuzzyScore } from "./fuzzyScore";

export type PaletteSection = "hosts" | "terminal" | "actions";

export interface PaletteItem {
  id: string;
  section: PaletteSection;
  /** What the row shows before its label: a host's colour, a command's chevron, the quick item's terminal. */
  icon: { kind: "color"; color: string } | { kind: "command" } | { kind: "terminal" };
  label: string;
  detail?: string;
  hint?: string;
  search: string;
  run: () => void;
}

export const MAX_RESULTS = 60;
const EMPTY_QUERY_HOSTS = 5;

function hostItem(host: Host, pathOf: (groupId: string | null) => string): PaletteItem {
  const path = pathOf(host.groupId);
  const where = `${host.username}@${host.address}`;
  return {
    id: host.id,
    section: "hosts",
    icon: { kind: "color", color: host.color },
    label: host.label,
    detail: path === "" ? where : `${where}  ·  ${path}`,
    search: [host.label, host.address, host.username, ...host.tags.map((t) => `#${t}`), path].join(" "),
    run: () => void useTabsStore.getState().openHost(host),
  };
}

/** Every host, most recently connected first, then every command available now, in list order. */
export function paletteItems(hosts: readonly Host[], groups: readonly HostGroup[]): PaletteItem[] {
  const recent = [...hosts].sort(
    (a, b) => (b.lastConnectedAt ?? 0) - (a.lastConnectedAt ?? 0) || naturalCompare(a.label, b.label),
  );
  const commands = CommandList.filter((c) => !c.available || c.available()).map<PaletteItem>((c) => ({
    id: c.id,
    section: c.group,
    icon: { kind: "command" },
    label: c.label,
    hint: c.shortcut ? shortcutLabel(c.shortcut) : undefined,
    search: `${c.label} ${c.keywords ?? ""}`,
    run: c.run,
  }));
  const pathOf = groupPathLookup(groups);
  return [...recent.map((h) => hostItem(h, pathOf)), ...commands];
}

/** The rows for a query: scored, grouped by section in order of first appearance, the quick item first. */
export function paletteResults(items: readonly PaletteItem[], query: string, defaultUser: string): PaletteItem[] {
  let ordered: PaletteItem[];
  if (query.trim() !== "") {
    ordered = items
      .map((item, index) => ({ item, index, score: fuzzyScore(query, item.search) }))
      .filter((s): s is { item: PaletteItem; index: number; score: number } => s.score !== null)
      .sort((a, b) => b.score - a.score || a.index - b.index)
      .map((s) => s.item);
  } else {
    ordered = [...items.filter((i) => i.section === "hosts").slice(0, EMPTY_QUERY_HOSTS), ...items.filter((i) => i.section !== "hosts")];
  }
  const sections: PaletteSection[] = [];
  for (const item of ordered) if (!sections.includes(item.section)) sections.push(item.section);
  const grouped = sections.flatMap((section) => ordered.filter((i) => i.section === section));

  const target = parseTarget(query, defaultUser);
  if (target) {
    const label = targetLabel(target);
    grouped.unshift({
      id: "quick",
      section: "hosts",
      icon: { kind: "terminal" },
      label: texts.hosts.quickConnect(label),
      detail: texts.hosts.quickHint,
      search: "",
      run: () => void useTabsStore.getState().openTerminal({ kind: "quick", ...target }, label),
    });
  }
  return grouped.slice(0, MAX_RESULTS);
}
