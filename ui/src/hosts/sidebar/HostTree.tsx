import {
  DndContext,
  DragOverlay,
  PointerSensor,
  pointerWithin,
  useDroppable,
  useSensor,
  useSensors,
  type CollisionDetection,
  type DragEndEvent,
  type DragStartEvent,
} from "@dnd-kit/core";
import { useMemo, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import type { Host } from "../../api";
import { classNames } from "../../kit";
import { useTabsStore, useUiStore } from "../../stores";
import { texts } from "../../text";
import { useHostsStore } from "../store";
import { buildHostTree, canMoveGroupTo, groupPathLookup, type TreeRow } from "../tree";
import { HostTreeRow, PlaceholderRow } from "./HostTreeRow";

type ActiveRow = Exclude<TreeRow, { kind: "empty" }>;

// A row under the pointer wins over the tree area; among rows, the one whose
// corners are nearest the pointer (pointerWithin's own order).
const collision: CollisionDetection = (args) => {
  const hits = pointerWithin(args);
  const rows = hits.filter((hit) => hit.id !== "root");
  return rows.length > 0 ? rows : hits;
};

function TopLevelDropZone({ dragging, children }: { dragging: boolean; children: ReactNode }) {
  const { setNodeRef, isOver } = useDroppable({ id: "root", data: { group: null } });
  return (
    <div ref={setNodeRef} className="flex flex-1 flex-col pb-2">
      {children}
      {dragging && (
        <div
          className={classNames(
            "mt-1 flex min-h-row items-center justify-center rounded-sm border border-dashed px-2 text-center text-meta text-ink-subtle",
            isOver ? "border-hairline-tertiary bg-surface-3" : "border-hairline-strong",
          )}
        >
          {texts.hosts.dropTop}
        </div>
      )}
    </div>
  );
}

/** The groups and hosts as a tree, or a search's results as a flat list. */
export function HostTree({ results }: { results: Host[] | null }) {
  const hosts = useHostsStore((s) => s.hosts);
  const groups = useHostsStore((s) => s.groups);
  const collapsed = useHostsStore((s) => s.collapsed);
  const [selection, setSelection] = useState<string[]>([]);
  const [focused, setFocused] = useState<string | null>(null);
  const [dragged, setDragged] = useState<ActiveRow | null>(null);
  const tree = useRef<HTMLDivElement>(null);
  const justDragged = useRef(false);
  // A press focuses its row before the click arrives: remember what was focused before it.
  const focusedAtPress = useRef<string | null | undefined>(undefined);

  const treeRows = useMemo(() => buildHostTree(hosts, groups, collapsed), [hosts, groups, collapsed]);
  const pathOf = useMemo(() => groupPathLookup(groups), [groups]);
  const rows: TreeRow[] = useMemo(
    () => (results ? results.map((host) => ({ kind: "host" as const, id: host.id, depth: 0, host })) : treeRows),
    [results, treeRows],
  );
  const focusable = rows.filter((r): r is ActiveRow => r.kind !== "empty");
  const tabRow = focusable.some((r) => r.id === focused) ? focused : (focusable[0]?.id ?? null);
  const searching = results !== null;

  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 6 } }));

  const actionIds = (row: ActiveRow): string[] => {
    if (row.kind !== "host") return [];
    if (!selection.includes(row.id)) return [row.id];
    const stored = new Set(useHostsStore.getState().hosts.map((h) => h.id));
    return selection.filter((id) => stored.has(id));
  };

  const focusRow = (id: string | undefined) => {
    if (id === undefined) return;
    setFocused(id);
    const rows = tree.current?.querySelectorAll<HTMLElement>("[data-row]") ?? [];
    Array.from(rows).find((el) => el.dataset.row === id)?.focus();
  };
  const parentRow = (at: number): ActiveRow | undefined => {
    const row = focusable[at];
    if (!row) return undefined;
    for (let i = at - 1; i >= 0; i--) {
      const above = focusable[i];
      if (above?.kind === "group" && above.depth < row.depth) return above;
    }
    return undefined;
  };
  const toggleSelected = (id: string) =>
    setSelection((s) => (s.includes(id) ? s.filter((x) => x !== id) : [...s, id]));

  const onKeyDown = (row: ActiveRow, event: KeyboardEvent) => {
    const at = focusable.findIndex((r) => r.id === row.id);
    const hostsStore = useHostsStore.getState();
    const open = useUiStore.getState().openDialog;
    const isGroup = row.kind === "group";
    let handled = true;
    switch (event.key) {
      case "ArrowDown":
        focusRow(focusable[at + 1]?.id);
        break;
      case "ArrowUp":
        focusRow(at > 0 ? focusable[at - 1]?.id : undefined);
        break;
      case "Home":
        focusRow(focusable[0]?.id);
        break;
      case "End":
        focusRow(focusable.at(-1)?.id);
        break;
      case "ArrowRight":
        if (row.kind !== "group") handled = false;
        else if (!row.open) hostsStore.toggleGroup(row.id, true);
        else focusRow(focusable[at + 1]?.id);
        break;
      case "ArrowLeft":
        if (row.kind === "group" && row.open) hostsStore.toggleGroup(row.id, false);
        else focusRow(parentRow(at)?.id);
        break;
      case "Enter":
        if (row.kind === "group") hostsStore.toggleGroup(row.id);
        else useTabsStore.getState().openHost(row.host);
        break;
      case " ":
        if (row.kind === "group") hostsStore.toggleGroup(row.id);
        else toggleSelected(row.id);
        break;
      case "F2":
        open(isGroup ? { kind: "group", id: row.id } : { kind: "host", id: row.id });
        break;
      case "Delete":
        open(isGroup ? { kind: "deleteGroup", id: row.id } : { kind: "deleteHost", id: row.id });
        break;
      default:
        handled = false;
    }
    if (handled) {
      event.preventDefault();
      event.stopPropagation();
    }
  };

  const onClick = (row: ActiveRow, event: MouseEvent) => {
    const before = focusedAtPress.current === undefined ? focused : focusedAtPress.current;
    focusedAtPress.current = undefined;
    if (justDragged.current) return;
    setFocused(row.id);
    if (row.kind === "group") {
      useHostsStore.getState().toggleGroup(row.id);
      return;
    }
    if (event.ctrlKey || event.metaKey) {
      toggleSelected(row.id);
    } else if (event.shiftKey && before !== null && focusable.some((r) => r.id === before)) {
      const from = focusable.findIndex((r) => r.id === before);
      const to = focusable.findIndex((r) => r.id === row.id);
      const [low, high] = from <= to ? [from, to] : [to, from];
      setSelection(focusable.slice(low, high + 1).filter((r) => r.kind === "host").map((r) => r.id));
    } else {
      setSelection([row.id]);
    }
  };

  const onDragStart = (event: DragStartEvent) => setDragged((event.active.data.current?.row as ActiveRow) ?? null);
  const onDragEnd = (event: DragEndEvent) => {
    const row = dragged;
    setDragged(null);
    // The click that ends a drag is no click on the row.
    justDragged.current = true;
    setTimeout(() => (justDragged.current = false), 0);
    if (!row || !event.over) return;
    const target = (event.over.data.current?.group as string | null | undefined) ?? null;
    const store = useHostsStore.getState();
    if (row.kind === "host") void store.move(actionIds(row), target);
    else if (canMoveGroupTo(store.groups, row.id, target)) void store.moveGroup(row.id, target);
  };

  const overlayLabel =
    dragged === null
      ? ""
      : dragged.kind === "group"
        ? dragged.group.name
        : actionIds(dragged).length > 1
          ? texts.hosts.dragCount(actionIds(dragged).length)
          : dragged.host.label;

  return (
    <DndContext
      sensors={sensors}
      collisionDetection={collision}
      onDragStart={onDragStart}
      onDragEnd={onDragEnd}
      onDragCancel={() => setDragged(null)}
    >
      <div
        ref={tree}
        role="tree"
        aria-label={texts.hosts.tree}
        aria-multiselectable="true"
        className="flex min-h-full flex-col"
        onMouseDownCapture={() => (focusedAtPress.current = focused)}
      >
        <TopLevelDropZone dragging={dragged !== null && !searching}>
          {rows.map((row) =>
            row.kind === "empty" ? (
              <PlaceholderRow key={row.id} depth={row.depth} />
            ) : (
              <HostTreeRow
                key={row.id}
                row={row}
                path={searching && row.kind === "host" ? pathOf(row.host.groupId) : undefined}
                selected={row.kind === "host" && selection.includes(row.id)}
                tabStop={row.id === tabRow}
                draggable={!searching}
                dragging={dragged?.id === row.id}
                actionIds={() => actionIds(row)}
                onFocus={() => setFocused(row.id)}
                onClick={(e) => onClick(row, e)}
                onKeyDown={(e) => onKeyDown(row, e)}
              />
            ),
          )}
        </TopLevelDropZone>
      </div>
      <DragOverlay dropAnimation={null}>
        {dragged && <div className="layer w-max max-w-60 truncate rounded-sm px-2 py-1 text-ink">{overlayLabel}</div>}
      </DragOverlay>
    </DndContext>
  );
}
