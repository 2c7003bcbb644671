import { useDraggable, useDroppable } from "@dnd-kit/core";
import { ChevronDown, ChevronRight, Folder, FolderOpen, TerminalSquare } from "lucide-react";
import type { KeyboardEvent, MouseEvent } from "react";
import { ColorMark, IconButton, MenuButton, StatusIcon, UserText, classNames, useContextMenu } from "../../kit";
import { useSessionsStore, useTabsStore } from "../../stores";
import { texts } from "../../text";
import type { TreeRow } from "../tree";
import { groupMenuItems, hostMenuItems } from "./menus";

/** What a drop on a row means: the group itself, or the group its host lies in. */
export function dropGroupOf(row: TreeRow): string | null {
  return row.kind === "group" ? row.id : row.kind === "host" ? row.host.groupId : null;
}

export function OpenSessionsIcon({ hostId }: { hostId: string }) {
  const count = useSessionsStore(
    (s) => Object.values(s.sessions).filter((x) => x.hostId === hostId && x.state.state === "connected").length,
  );
  if (count === 0) return null;
  return (
    <span className="group-hover:hidden">
      <StatusIcon level="ok" title={texts.hosts.connectedNow(count)} />
    </span>
  );
}

export interface HostTreeRowProps {
  row: Exclude<TreeRow, { kind: "empty" }>;
  /** The group path shown after a search result's label. */
  path?: string;
  selected: boolean;
  tabStop: boolean;
  draggable: boolean;
  dragging: boolean;
  /** The host ids this row's actions apply to. */
  actionIds: () => string[];
  onFocus: () => void;
  onClick: (event: MouseEvent) => void;
  onKeyDown: (event: KeyboardEvent) => void;
}

const stop = (event: { stopPropagation: () => void }) => event.stopPropagation();

export function HostTreeRow({ row, path, selected, tabStop, draggable, dragging, actionIds, onFocus, onClick, onKeyDown }: HostTreeRowProps) {
  const name = row.kind === "group" ? row.group.name : row.host.label;
  const drag = useDraggable({ id: row.id, disabled: !draggable, data: { row } });
  const drop = useDroppable({ id: `to-${row.id}`, disabled: !draggable, data: { group: dropGroupOf(row) } });
  const entries = () => (row.kind === "group" ? groupMenuItems(row.group) : hostMenuItems(row.host, actionIds()));
  const contextMenu = useContextMenu(texts.hosts.actionsFor(name), entries);
  const groupTarget = row.kind === "group" && drop.isOver;

  return (
    <>
    <div
      ref={(el) => {
        drag.setNodeRef(el);
        drop.setNodeRef(el);
      }}
      {...drag.attributes}
      {...drag.listeners}
      role="treeitem"
      aria-level={row.depth + 1}
      aria-selected={selected}
      aria-expanded={row.kind === "group" ? row.open : undefined}
      aria-label={name}
      // The drag source's own button marks do not fit a tree item.
      aria-roledescription={undefined}
      aria-disabled={undefined}
      aria-pressed={undefined}
      data-row={row.id}
      tabIndex={tabStop ? 0 : -1}
      onFocus={(e) => {
        if (e.target === e.currentTarget) onFocus();
      }}
      onClick={onClick}
      onDoubleClick={() => {
        if (row.kind === "host") useTabsStore.getState().openHost(row.host);
      }}
      onKeyDown={(e) => {
        if (e.target === e.currentTarget) onKeyDown(e);
      }}
      onContextMenu={contextMenu.onContextMenu}
      style={{ paddingLeft: 4 + 16 * row.depth }}
      className={classNames(
        "group flex min-h-row items-center gap-1.5 rounded-sm pr-1 text-ink-muted outline-offset-[-2px] hover:bg-surface-3 hover:text-ink",
        selected && "bg-surface-3 text-ink",
        dragging && "opacity-50",
        groupTarget && "bg-surface-4 outline outline-1 outline-hairline-tertiary",
      )}
    >
      {row.kind === "group" ? (
        <>
          {row.open ? (
            <ChevronDown className="size-icon-sm shrink-0 text-ink-subtle" aria-hidden="true" />
          ) : (
            <ChevronRight className="size-icon-sm shrink-0 text-ink-subtle" aria-hidden="true" />
          )}
          {row.open ? (
            <FolderOpen className="size-icon shrink-0 text-ink-subtle" aria-hidden="true" />
          ) : (
            <Folder className="size-icon shrink-0 text-ink-subtle" aria-hidden="true" />
          )}
          <UserText className="min-w-0 flex-1 truncate font-medium" text={name} />
          <span className="text-meta text-ink-subtle group-hover:hidden">{row.hosts}</span>
        </>
      ) : (
        <>
          <ColorMark color={row.host.color} />
          <span className="flex min-w-0 flex-1 items-baseline gap-2" title={`${row.host.username}@${row.host.address}`}>
            <UserText className="truncate" text={name} />
            {path && <UserText className="truncate text-meta text-ink-subtle" text={path} />}
          </span>
          <OpenSessionsIcon hostId={row.host.id} />
        </>
      )}
      <span
        className="flex opacity-0 group-focus-within:opacity-100 group-hover:opacity-100"
        onClick={stop}
        onDoubleClick={stop}
        onPointerDown={stop}
      >
        {row.kind === "host" && (
          <IconButton
            label={`${texts.hosts.connect}: ${name}`}
            tabIndex={-1}
            onClick={(e) => {
              e.stopPropagation();
              useTabsStore.getState().openHost(row.host);
            }}
          >
            <TerminalSquare className="size-icon" aria-hidden="true" />
          </IconButton>
        )}
        <MenuButton label={texts.hosts.actionsFor(name)} entries={entries} />
      </span>
    </div>
    {contextMenu.menu}
    </>
  );
}

export function PlaceholderRow({ depth }: { depth: number }) {
  return (
    <p className="flex min-h-row items-center text-meta text-ink-tertiary" style={{ paddingLeft: 4 + 16 * depth + 24 }}>
      {texts.hosts.empty}
    </p>
  );
}
