import { Columns2, PanelLeftOpen, Rows2, SquareTerminal, X } from "lucide-react";
import { useShallow } from "zustand/react/shallow";
import { useHostsStore } from "../hosts";
import { findCommand } from "../commands";
import { IconButton, StatusIcon, classNames, shortcutLabel, type StatusLevel } from "../kit";
import { tabSessionIds, useSessionsStore, useSettingsStore, useTabsStore, type Tab } from "../stores";
import { texts } from "../text";
import { tabState } from "./tabState";

const LEVELS = { connecting: "busy", waiting: "warn", locked: "warn", ended: "unknown", failed: "critical" } as const satisfies Record<
  string,
  StatusLevel
>;

/** The host's label as it is now, else the session's title; "{name} ({count})" with several panes. */
function useTabTitle(tab: Tab): string {
  const session = useSessionsStore((s) => (tab.kind === "terminal" ? s.sessions[tab.activePane] : undefined));
  const hostLabel = useHostsStore((s) => (session?.hostId ? s.hosts.find((h) => h.id === session.hostId)?.label : undefined));
  if (tab.kind === "page") return tab.page === "keychain" ? texts.nav.keychain : texts.nav.settings;
  const name = hostLabel ?? session?.title ?? texts.terminal.untitled;
  return texts.terminal.tabTitle(name, tabSessionIds(tab).length);
}

function TabStateIcon({ tab, active }: { tab: Tab; active: boolean }) {
  const sessions = useSessionsStore(useShallow((s) => tabSessionIds(tab).map((id) => s.sessions[id])));
  const state = tabState(sessions);
  if (state !== "connected") return <StatusIcon level={LEVELS[state]} title={texts.terminal.states[state]} />;
  const activity = !active && sessions.some((s) => s?.activity);
  return (
    <span className="relative inline-flex" role="img" aria-label={texts.terminal.states.connected}>
      <SquareTerminal className="size-icon" aria-hidden="true" />
      {activity && (
        <span
          role="img"
          aria-label={texts.tabs.activity}
          title={texts.tabs.activity}
          className="absolute -top-0.5 -right-0.5 size-1.5 rounded-full bg-primary-line"
        />
      )}
    </span>
  );
}

function TabButton({ tab, active }: { tab: Tab; active: boolean }) {
  const title = useTabTitle(tab);
  return (
    <div
      className={classNames(
        "group flex max-w-60 min-w-0 items-center gap-1 border-r border-hairline pr-1 pl-3",
        active ? "bg-canvas text-ink" : "text-ink-muted hover:text-ink",
      )}
    >
      <button
        type="button"
        role="tab"
        aria-selected={active}
        tabIndex={active ? 0 : -1}
        className="flex min-w-0 flex-1 items-center gap-2 text-left"
        onClick={() => useTabsStore.getState().activate(tab.id)}
        onAuxClick={(e) => {
          if (e.button === 1) useTabsStore.getState().close([tab.id]);
        }}
      >
        {tab.kind === "terminal" && <TabStateIcon tab={tab} active={active} />}
        <span className="min-w-0 truncate">{title}</span>
      </button>
      <IconButton label={texts.tabs.close(title)} tabIndex={-1} onClick={() => useTabsStore.getState().close([tab.id])}>
        <X className="size-icon-sm" aria-hidden="true" />
      </IconButton>
    </div>
  );
}

export function TabBar() {
  const tabs = useTabsStore((s) => s.tabs);
  const active = useTabsStore((s) => s.active);
  const terminalActive = tabs.find((t) => t.id === active)?.kind === "terminal";
  const sidebarHidden = useSettingsStore((s) => s.sidebarHidden);
  return (
    <div className="flex h-tabbar shrink-0 items-stretch border-b border-hairline bg-surface-1">
      {sidebarHidden && (
        <div className="flex shrink-0 items-center border-r border-hairline px-1.5">
          <IconButton label={texts.nav.expand} hint={shortcutLabel("sidebar")} onClick={() => findCommand("sidebar")?.run()}>
            <PanelLeftOpen className="size-icon" aria-hidden="true" />
          </IconButton>
        </div>
      )}
      <div role="tablist" aria-label={texts.tabs.label} className="flex min-w-0 flex-1 items-stretch overflow-x-auto">
        {tabs.map((tab) => (
          <TabButton key={tab.id} tab={tab} active={tab.id === active} />
        ))}
      </div>
      <div className="ml-auto flex shrink-0 items-center gap-1 px-2">
        {terminalActive && (
          <>
            <IconButton label={texts.terminal.splitRight} onClick={() => useTabsStore.getState().split("row")}>
              <Columns2 className="size-icon" aria-hidden="true" />
            </IconButton>
            <IconButton label={texts.terminal.splitDown} onClick={() => useTabsStore.getState().split("column")}>
              <Rows2 className="size-icon" aria-hidden="true" />
            </IconButton>
          </>
        )}
      </div>
    </div>
  );
}
