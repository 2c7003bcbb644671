import type { ReactNode } from "react";
import { useTabsStore, type PageName } from "../../stores";

/** A footer row that brings its page's tab to the front, marked while that tab is shown. */
export function SidebarPageLink({ page, icon: pageIcon, label, hint }: { page: PageName; icon: ReactNode; label: string; hint?: string }) {
  const current = useTabsStore((s) => {
    const tab = s.tabs.find((t) => t.id === s.active);
    return tab?.kind === "page" && tab.page === page;
  });
  return (
    <div className="relative">
      {current && <span aria-hidden="true" className="absolute top-1 -left-2 h-6 w-0.5 bg-primary-line" />}
      <button
        type="button"
        className="row-btn"
        aria-current={current ? "page" : undefined}
        title={hint}
        onClick={() => useTabsStore.getState().openPage(page)}
      >
        <span className={current ? "text-ink" : "text-ink-subtle"}>{pageIcon}</span>
        {label}
      </button>
    </div>
  );
}
