import type { Host, HostGroup } from "../api";

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

/** Names in a person's order: web2 before web10, Web equal to web. */
export function naturalCompare(a: string, b: string): number {
  return collator.compare(a, b);
}

export type TreeRow =
  | { kind: "group"; id: string; depth: number; group: HostGroup; open: boolean; hosts: number }
  | { kind: "host"; id: string; depth: number; host: Host }
  | { kind: "empty"; id: string; depth: number };

export interface GroupPath {
  id: string;
  path: string;
}

// Array.prototype.sort is stable, so names that compare equal keep the list's order.
const byName = (a: HostGroup, b: HostGroup) => naturalCompare(a.name, b.name);
const byLabel = (a: Host, b: Host) => naturalCompare(a.label, b.label);

/** Groups and hosts by the group that holds them; ids that name no listed group mean the top level. */
function levels(hosts: readonly Host[], groups: readonly HostGroup[]) {
  const known = new Set(groups.map((g) => g.id));
  const childGroups = new Map<string | null, HostGroup[]>();
  const childHosts = new Map<string | null, Host[]>();
  for (const group of groups) {
    const parent = group.parentId !== null && known.has(group.parentId) ? group.parentId : null;
    childGroups.set(parent, [...(childGroups.get(parent) ?? []), group]);
  }
  for (const host of hosts) {
    const parent = host.groupId !== null && known.has(host.groupId) ? host.groupId : null;
    childHosts.set(parent, [...(childHosts.get(parent) ?? []), host]);
  }
  return { childGroups, childHosts };
}

/** The visible rows: at each level its groups, then its hosts; a closed group hides its contents. */
export function buildHostTree(
  hosts: readonly Host[],
  groups: readonly HostGroup[],
  collapsed: ReadonlySet<string>,
): TreeRow[] {
  const { childGroups, childHosts } = levels(hosts, groups);
  const counts = new Map<string, number>();
  // The back end refuses parent cycles; the guards only keep a damaged list from looping.
  const visiting = new Set<string>();
  const count = (id: string): number => {
    const known = counts.get(id);
    if (known !== undefined) return known;
    if (visiting.has(id)) return 0;
    visiting.add(id);
    let n = childHosts.get(id)?.length ?? 0;
    for (const child of childGroups.get(id) ?? []) n += count(child.id);
    visiting.delete(id);
    counts.set(id, n);
    return n;
  };

  const rows: TreeRow[] = [];
  const walk = (level: string | null, depth: number, seen: Set<string>) => {
    const subGroups = [...(childGroups.get(level) ?? [])].sort(byName);
    const subHosts = [...(childHosts.get(level) ?? [])].sort(byLabel);
    for (const group of subGroups) {
      if (seen.has(group.id)) continue;
      const open = !collapsed.has(group.id);
      rows.push({ kind: "group", id: group.id, depth, group, open, hosts: count(group.id) });
      if (open) walk(group.id, depth + 1, new Set(seen).add(group.id));
    }
    for (const host of subHosts) rows.push({ kind: "host", id: host.id, depth, host });
    if (level !== null && subGroups.length === 0 && subHosts.length === 0)
      rows.push({ kind: "empty", id: `empty-${level}`, depth });
  };
  walk(null, 0, new Set());
  return rows;
}

/** Every group with the names from the top level down, depth first; `leaveOut` drops a group and all inside it. */
export function groupPaths(groups: readonly HostGroup[], leaveOut?: string | null): GroupPath[] {
  const children = new Map<string | null, HostGroup[]>();
  for (const group of groups) children.set(group.parentId, [...(children.get(group.parentId) ?? []), group]);
  const out: GroupPath[] = [];
  const walk = (level: string | null, prefix: string, seen: Set<string>) => {
    for (const group of [...(children.get(level) ?? [])].sort(byName)) {
      if (group.id === leaveOut || seen.has(group.id)) continue;
      const path = prefix + group.name;
      out.push({ id: group.id, path });
      walk(group.id, `${path} / `, new Set(seen).add(group.id));
    }
  };
  walk(null, "", new Set());
  return out;
}

/** The path of a group by its id, the paths built once for many lookups; "" for null or an unknown id. */
export function groupPathLookup(groups: readonly HostGroup[]): (id: string | null) => string {
  const paths = new Map(groupPaths(groups).map((entry) => [entry.id, entry.path]));
  return (id) => (id === null ? "" : (paths.get(id) ?? ""));
}

export function groupPathOf(groups: readonly HostGroup[], id: string | null): string {
  return id === null ? "" : groupPathLookup(groups)(id);
}

/** False when the new parent is the group itself or lies inside it. */
export function canMoveGroupTo(groups: readonly HostGroup[], group: string, parent: string | null): boolean {
  const parents = new Map(groups.map((g) => [g.id, g.parentId]));
  const seen = new Set<string>();
  for (let at = parent; at !== null && !seen.has(at); at = parents.get(at) ?? null) {
    if (at === group) return false;
    seen.add(at);
    if (!parents.has(at)) break;
  }
  return true;
}

/** The hosts whose text holds every word of the query; "#word" matches the start of a tag. */
export function searchHosts(hosts: readonly Host[], groups: readonly HostGroup[], query: string): Host[] {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return [...hosts];
  const byId = new Map(groups.map((g) => [g.id, g]));
  const paths = new Map<string, string>();
  const building = new Set<string>();
  const pathText = (id: string | null): string => {
    if (id === null) return "";
    const group = byId.get(id);
    if (!group) return "";
    const known = paths.get(id);
    if (known !== undefined) return known;
    if (building.has(id)) return "";
    building.add(id);
    const text = `${pathText(group.parentId)} ${group.name.toLowerCase()}`;
    building.delete(id);
    paths.set(id, text);
    return text;
  };
  return hosts.filter((host) => {
    const tags = host.tags.map((t) => t.toLowerCase());
    const haystack = [host.label, host.address, host.username, host.notes, pathText(host.groupId), ...host.tags]
      .join(" ")
      .toLowerCase();
    return words.every((word) =>
      word.startsWith("#") ? tags.some((tag) => tag.startsWith(word.slice(1))) : haystack.includes(word),
    );
  });
}
