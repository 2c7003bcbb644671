import { createStore } from "./registry";

// The tab records the root needs to draw the main area. Opening, closing and
// the sessions behind terminal tabs belong to the tabs feature.

export type PageName = "keychain" | "settings";

export type Tab =
  | { id: string; kind: "terminal"; title: string }
  | { id: string; kind: "page"; page: PageName };

interface TabsState {
  tabs: Tab[];
  activeTabId: string | null;
  /** Tab ids waiting for the close confirmation, or null. */
  closing: string[] | null;
  confirmClose: (confirmed: boolean) => void;
}

export const useTabsStore = createStore<TabsState>((set) => ({
  tabs: [],
  activeTabId: null,
  closing: null,
  confirmClose: (confirmed) =>
    set((s) => {
      if (!confirmed || !s.closing) return { closing: null };
      const gone = new Set(s.closing);
      const tabs = s.tabs.filter((t) => !gone.has(t.id));
      const activeTabId = s.activeTabId !== null && gone.has(s.activeTabId) ? (tabs[0]?.id ?? null) : s.activeTabId;
      return { tabs, activeTabId, closing: null };
    }),
}));
