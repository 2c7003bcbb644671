import type { Host, Target } from "../api";
import { paneIds, neighbourPane, removePane, setSplitRatio, splitPane, type LayoutNode } from "./layout";
import { createStore } from "./registry";
import { disposeSession, isConnected, newId, rememberFirstCommand, useSessionsStore, type Session } from "./sessions";

export type PageName = "keychain" | "settings";

export type Tab =
  | { id: string; kind: "terminal"; layout: LayoutNode; activePane: string }
  | { id: string; kind: "page"; page: PageName };

interface TabsState {
  tabs: Tab[];
  /** The tab whose content is shown; null when there are no tabs. */
  active: string | null;
  /** Tab ids waiting for the close confirmation, or null. */
  closing: string[] | null;
  openTerminal: (target: Target, title: string, firstCommand?: string) => string;
  openHost: (host: Host, firstCommand?: string) => string;
  openPage: (page: PageName) => void;
  activate: (id: string) => void;
  step: (by: 1 | -1) => void;
  moveTab: (id: string, index: number) => void;
  split: (dir: "row" | "column") => void;
  duplicate: () => void;
  focusPane: (tabId: string, sessionId: string) => void;
  focusNeighbour: (direction: "left" | "right" | "up" | "down") => void;
  resize: (tabId: string, splitId: string, ratio: number) => void;
  closePane: (sessionId: string) => void;
  close: (ids: string[]) => void;
  confirmClose: (yes: boolean) => void;
}

function createSession(target: Target, title: string, firstCommand?: string): string {
  const id = newId();
  rememberFirstCommand(id, firstCommand);
  useSessionsStore.getState().add({ id, target, title, hostId: target.kind === "host" ? target.hostId : null });
  return id;
}

export function tabSessionIds(tab: Tab): string[] {
  return tab.kind === "terminal" ? paneIds(tab.layout) : [];
}

/** How many connected sessions the tabs named by `tabIds` hold. */
export function connectedSessionsIn(tabs: readonly Tab[], tabIds: readonly string[], sessions: Record<string, Session>): number {
  const wanted = new Set(tabIds);
  return tabs.filter((t) => wanted.has(t.id)).flatMap(tabSessionIds).filter((id) => isConnected(sessions[id])).length;
}

export const useTabsStore = createStore<TabsState>((set, get) => {
  const insertTab = (tab: Tab) =>
    set((s) => {
      const at = s.active === null ? -1 : s.tabs.findIndex((t) => t.id === s.active);
      const tabs = at < 0 ? [...s.tabs, tab] : [...s.tabs.slice(0, at + 1), tab, ...s.tabs.slice(at + 1)];
      return { tabs, active: tab.id };
    });
  const updateTerminalTab = (tabId: string, change: (tab: Extract<Tab, { kind: "terminal" }>) => Tab) =>
    set((s) => {
      let changed = false;
      const tabs = s.tabs.map((t) => {
        if (t.id !== tabId || t.kind !== "terminal") return t;
        const next = change(t);
        if (next === t) return t;
        changed = true;
        return next;
      });
      return changed ? { tabs } : s;
    });
  const removeTabs = (ids: string[]) => {
    const gone = new Set(ids);
    const { tabs, active } = get();
    for (const tab of tabs) if (gone.has(tab.id)) tabSessionIds(tab).forEach(disposeSession);
    const remaining = tabs.filter((t) => !gone.has(t.id));
    let nextActive: string | null = null;
    if (active !== null && !gone.has(active)) nextActive = active;
    else {
      const at = tabs.findIndex((t) => t.id === active);
      nextActive = tabs.slice(at + 1).find((t) => !gone.has(t.id))?.id ?? remaining.at(-1)?.id ?? null;
    }
    set({ tabs: remaining, active: nextActive, closing: null });
  };
  const activeTerminalTab = () => {
    const { tabs, active } = get();
    const tab = tabs.find((t) => t.id === active);
    return tab?.kind === "terminal" ? tab : null;
  };

  return {
    tabs: [],
    active: null,
    closing: null,
    openTerminal: (target, title, firstCommand) => {
      const id = createSession(target, title, firstCommand);
      insertTab({ id: newId(), kind: "terminal", layout: { type: "pane", id }, activePane: id });
      return id;
    },
    openHost: (host, firstCommand) => get().openTerminal({ kind: "host", hostId: host.id }, host.label, firstCommand),
    openPage: (page) => {
      const open = get().tabs.find((t) => t.kind === "page" && t.page === page);
      if (open) set({ active: open.id });
      else insertTab({ id: newId(), kind: "page", page });
    },
    activate: (id) => set({ active: id }),
    step: (by) => {
      const { tabs, active } = get();
      if (tabs.length === 0) return;
      const at = tabs.findIndex((t) => t.id === active);
      const next = tabs[(at + by + tabs.length) % tabs.length];
      if (next) set({ active: next.id });
    },
    moveTab: (id, index) =>
      set((s) => {
        const tab = s.tabs.find((t) => t.id === id);
        if (!tab) return s;
        const rest = s.tabs.filter((t) => t.id !== id);
        rest.splice(Math.max(0, Math.min(index, rest.length)), 0, tab);
        return { tabs: rest };
      }),
    split: (dir) => {
      const tab = activeTerminalTab();
      const session = tab ? useSessionsStore.getState().sessions[tab.activePane] : undefined;
      if (!tab || !session) return;
      const id = createSession(session.target, session.title);
      updateTerminalTab(tab.id, (t) => ({ ...t, layout: splitPane(t.layout, t.activePane, dir, id, newId()), activePane: id }));
    },
    duplicate: () => {
      const id = activeSessionId();
      const session = id ? useSessionsStore.getState().sessions[id] : undefined;
      if (session) get().openTerminal(session.target, session.title);
    },
    focusPane: (tabId, sessionId) =>
      updateTerminalTab(tabId, (t) => (t.activePane === sessionId ? t : { ...t, activePane: sessionId })),
    focusNeighbour: (direction) => {
      const tab = activeTerminalTab();
      const next = tab ? neighbourPane(tab.layout, tab.activePane, direction) : null;
      if (tab && next) get().focusPane(tab.id, next);
    },
    resize: (tabId, splitId, ratio) => updateTerminalTab(tabId, (t) => ({ ...t, layout: setSplitRatio(t.layout, splitId, ratio) })),
    closePane: (sessionId) => {
      const tab = get().tabs.find((t) => t.kind === "terminal" && paneIds(t.layout).includes(sessionId));
      if (!tab || tab.kind !== "terminal") return;
      const layout = removePane(tab.layout, sessionId);
      if (!layout) {
        get().close([tab.id]);
        return;
      }
      disposeSession(sessionId);
      updateTerminalTab(tab.id, (t) => ({
        ...t,
        layout,
        activePane: t.activePane === sessionId ? (paneIds(layout)[0] ?? t.activePane) : t.activePane,
      }));
    },
    close: (ids) => {
      if (connectedSessionsIn(get().tabs, ids, useSessionsStore.getState().sessions) > 0) set({ closing: ids });
      else removeTabs(ids);
    },
    confirmClose: (yes) => {
      const { closing } = get();
      if (yes && closing) removeTabs(closing);
      else set({ closing: null });
    },
  };
});

/** The focused pane's session of the active tab when it is a terminal tab, else null. */
export function activeSessionId(): string | null {
  const { tabs, active } = useTabsStore.getState();
  const tab = tabs.find((t) => t.id === active);
  return tab?.kind === "terminal" ? tab.activePane : null;
}
