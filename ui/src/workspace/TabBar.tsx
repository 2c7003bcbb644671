import { Columns2, Command as CommandIcon, KeyRound, PanelLeftOpen, Rows2, Settings, SquareTerminal, X } from "lucide-react";
import { DndContext, PointerSensor, closestCenter, useSensor, useSensors, type DragEndEvent, type Modifier } from "@dnd-kit/core";
import { SortableContext, horizontalListSortingStrategy, useSortable } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { useEffect, useRef, type KeyboardEvent, type WheelEvent } from "react";
import { useShallow } from "zustand/react/shallow";
import { useHostsStore } from "../hosts";
import { runCommand } from "../commands";
import { ColorMark, IconButton, StatusIcon, UserText, classNames, shortcutLabel, useContextMenu, type MenuEntry } from "../kit";
import { tabSessionIds, useSessionsStore, useSettingsStore, useTabsStore, useUiStore, type Tab } from "../stores";
import { sessionLevels } from "../terminal";
import { texts } from "../text";
import { tabState } from "./tabState";

/** The host's label as it is now, else the session's title; "{name} ({count})" with several panes. */
function useTabTitle(tab: Tab): string {
  const session = useSessionsStore((s) => (tab.kind === "terminal" ? s.sessions[tab.activePane] : undefined));
  const hostLabel = useHostsStore((s) => (session?.hostId ? s.hosts.find((h) => h.id === session.hostId)?.label : undefined));
  if (tab.kind === "page") return tab.page === "keychain" ? texts.nav.keychain : texts.nav.settings;
  const name = hostLabel ?? session?.title ?? texts.terminal.untitled;
  return texts.terminal.tabTitle(name, tabSessionIds(tab).length);
}

function HostColor({ tab }: { tab: Tab }) {
  const hostId = useSessionsStore((s) => (tab.kind === "terminal" ? s.sessions[tab.activePane]?.hostId : undefined));
  const color = useHostsStore((s) => (hostId ? s.hosts.find((h) => h.id === hostId)?.color : undefined));
  return color && color !== "none" ? <ColorMark color={color} /> : null;
}

function TabStateIcon({ tab, active }: { tab: Tab; active: boolean }) {
  const sessions = useSessionsStore(useShallow((s) => tabSessionIds(tab).map((id) => s.sessions[id])));
  const state = tabState(sessions);
  if (state !== "connected") return <StatusIcon level={sessionLevels[state]} title={texts.terminal.states[state]} />;
  const activity = !active && sessions.some((s) => s?.activity);
  return (
    <span className="relative inline-flex" role="img" aria-label={texts.terminal.states.connected}>
      <SquareTerminal className="size-icon" aria-hidden="true" />
      {activity && (
        <span
          role="img"
          aria-label={texts.tabs.activity}
          title={texts.tabs.activity}
          className="absolute -top-0.5 -right-0.5 size-1.5 rounded-full bg-chart-1"
        />
      )}
    </span>
  );
}

// Computed when the menu opens, from the tab list of that moment.
function tabMenu(tab: Tab): MenuEntry[] {
  const store = useTabsStore.getState();
  const ids = store.tabs.map((t) => t.id);
  const at = ids.indexOf(tab.id);
  return [
    { label: texts.common.close, onSelect: () => store.close([tab.id]) },
    { label: texts.tabs.closeOthers, disabled: ids.length < 2, onSelect: () => store.close(ids.filter((id) => id !== tab.id)) },
    { label: texts.tabs.closeRight, disabled: at === ids.length - 1, onSelect: () => store.close(ids.slice(at + 1)) },
  ];
}

function onTabKey(event: KeyboardEvent<HTMLButtonElement>) {
  if (event.key !== "ArrowRight" && event.key !== "ArrowLeft") return;
  event.preventDefault();
  useTabsStore.getState().step(event.key === "ArrowRight" ? 1 : -1);
  const strip = event.currentTarget.closest("[role=tablist]");
  requestAnimationFrame(() => strip?.querySelector<HTMLElement>('[role=tab][aria-selected="true"]')?.focus());
}

function TabButton({ tab, active }: { tab: Tab; active: boolean }) {
  const title = useTabTitle(tab);
  const menu = useContextMenu(title, () => tabMenu(tab));
  const button = useRef<HTMLButtonElement>(null);
  // The sortable's own button marks are left out: the tab button carries the roles.
  const sortable = useSortable({ id: tab.id, transition: { duration: 200, easing: "ease" } });
  useEffect(() => {
    if (active) button.current?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [active]);
  return (
    <div
      ref={sortable.setNodeRef}
      {...sortable.listeners}
      data-tab-item={tab.id}
      style={{
        transform: CSS.Translate.toString(sortable.transform),
        transition: sortable.transition,
        opacity: sortable.isDragging ? 0.6 : undefined,
        zIndex: sortable.isDragging ? 1 : undefined,
        position: "relative",
      }}
      className={classNames(
        "group flex w-[220px] min-w-[120px] shrink items-center gap-1 border-r border-hairline pr-1 pl-3",
        active ? "bg-canvas text-ink" : "text-ink-subtle hover:bg-surface-2 hover:text-ink",
      )}
      onContextMenu={menu.onContextMenu}
      onMouseDown={(e) => {
        if (e.button === 1) e.preventDefault(); // no auto-scroll: the middle button closes
      }}
      onAuxClick={(e) => {
        if (e.button === 1) useTabsStore.getState().close([tab.id]);
      }}
    >
      <button
        ref={button}
        type="button"
        role="tab"
        aria-selected={active}
        tabIndex={active ? 0 : -1}
        className="flex min-w-0 flex-1 items-center gap-2 text-left"
        onClick={() => useTabsStore.getState().activate(tab.id)}
        onKeyDown={onTabKey}
      >
        {tab.kind === "terminal" ? (
          <>
            <HostColor tab={tab} />
            <TabStateIcon tab={tab} active={active} />
          </>
        ) : tab.page === "keychain" ? (
          <KeyRound className="size-icon shrink-0" aria-hidden="true" />
        ) : (
          <Settings className="size-icon shrink-0" aria-hidden="true" />
        )}
        <UserText className="min-w-0 truncate" text={title} />
      </button>
      <IconButton
        label={texts.tabs.close(title)}
        tabIndex={-1}
        className={classNames(!active && "opacity-0 group-hover:opacity-100 focus-visible:opacity-100")}
        onClick={() => useTabsStore.getState().close([tab.id])}
      >
        <X className="size-icon-sm" aria-hidden="true" />
      </IconButton>
      {menu.menu}
    </div>
  );
}

// A dragged tab moves along the strip only.
const alongStrip: Modifier = ({ transform }) => ({ ...transform, y: 0 });

/** Where a drop puts the dragged tab: at the place of the tab nearest to it. */
function dropTab({ active, over }: DragEndEvent): void {
  if (!over || over.id === active.id) return;
  const store = useTabsStore.getState();
  store.moveTab(String(active.id), store.tabs.findIndex((t) => t.id === over.id));
}

// A mouse wheel scrolls the strip sideways.
function scrollStrip(event: WheelEvent<HTMLDivElement>) {
  event.currentTarget.scrollLeft += event.deltaY !== 0 ? event.deltaY : event.deltaX;
}

export function TabBar() {
  const tabs = useTabsStore((s) => s.tabs);
  const active = useTabsStore((s) => s.active);
  const terminalActive = tabs.find((t) => t.id === active)?.kind === "terminal";
  const sidebarHidden = useSettingsStore((s) => s.sidebarHidden);
  // Only the pointer drags, and only past 6 px: a shorter movement stays a click.
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 6 } }));
  return (
    <div className="flex h-tabbar shrink-0 items-stretch border-b border-hairline bg-surface-1">
      {sidebarHidden && (
        <div className="flex shrink-0 items-center border-r border-hairline px-1.5">
          <IconButton label={texts.nav.expand} hint={shortcutLabel("sidebar")} onClick={() => runCommand("sidebar")}>
            <PanelLeftOpen className="size-icon" aria-hidden="true" />
          </IconButton>
        </div>
      )}
      <div
        role="tablist"
        aria-label={texts.tabs.label}
        className="flex min-w-0 flex-1 items-stretch overflow-x-auto"
        style={{ scrollbarWidth: "none" }}
        onWheel={scrollStrip}
      >
        <DndContext sensors={sensors} collisionDetection={closestCenter} modifiers={[alongStrip]} onDragEnd={dropTab}>
          <SortableContext items={tabs.map((t) => t.id)} strategy={horizontalListSortingStrategy}>
            {tabs.map((tab) => (
              <TabButton key={tab.id} tab={tab} active={tab.id === active} />
            ))}
          </SortableContext>
        </DndContext>
      </div>
      <div className="ml-auto flex shrink-0 items-center gap-1 px-2">
        {terminalActive && (
          <>
            <IconButton label={texts.terminal.splitRight} hint={shortcutLabel("splitRight")} onClick={() => runCommand("splitRight")}>
              <Columns2 className="size-icon" aria-hidden="true" />
            </IconButton>
            <IconButton label={texts.terminal.splitDown} hint={shortcutLabel("splitDown")} onClick={() => runCommand("splitDown")}>
              <Rows2 className="size-icon" aria-hidden="true" />
            </IconButton>
          </>
        )}
        <IconButton label={texts.nav.palette} hint={shortcutLabel("palette")} onClick={() => useUiStore.getState().setPalette(true)}>
          <CommandIcon className="size-icon" aria-hidden="true" />
        </IconButton>
      </div>
    </div>
  );
}
