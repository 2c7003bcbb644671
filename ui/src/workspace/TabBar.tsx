import { X } from "lucide-react";
import { IconButton, classNames } from "../kit";
import { tabSessionIds, useSessionsStore, useTabsStore, type Tab } from "../stores";
import { texts } from "../text";

function useTabTitle(tab: Tab): string {
  const first = useSessionsStore((s) => (tab.kind === "terminal" ? s.sessions[tab.activePane]?.title : undefined));
  if (tab.kind === "page") return tab.page === "keychain" ? texts.nav.keychain : texts.nav.settings;
  return first ?? texts.terminal.untitled;
}

function TabButton({ tab, active }: { tab: Tab; active: boolean }) {
  const title = useTabTitle(tab);
  const activity = useSessionsStore((s) => tabSessionIds(tab).some((id) => s.sessions[id]?.activity === true));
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
        className="min-w-0 flex-1 truncate text-left"
        onClick={() => useTabsStore.getState().activate(tab.id)}
        onAuxClick={(e) => {
          if (e.button === 1) useTabsStore.getState().close([tab.id]);
        }}
      >
        {title}
        {activity && <span className="sr-only">{` (${texts.tabs.activity})`}</span>}
      </button>
      {activity && <span aria-hidden="true" className="size-1.5 shrink-0 rounded-full bg-primary-line" />}
      <IconButton label={texts.tabs.close(title)} tabIndex={-1} onClick={() => useTabsStore.getState().close([tab.id])}>
        <X className="size-icon-sm" aria-hidden="true" />
      </IconButton>
    </div>
  );
}

export function TabBar() {
  const tabs = useTabsStore((s) => s.tabs);
  const active = useTabsStore((s) => s.active);
  return (
    <div role="tablist" aria-label={texts.tabs.label} className="flex h-tabbar shrink-0 items-stretch overflow-x-auto border-b border-hairline bg-surface-1">
      {tabs.map((tab) => (
        <TabButton key={tab.id} tab={tab} active={tab.id === active} />
      ))}
    </div>
  );
}
