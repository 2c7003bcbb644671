import { Suspense, useEffect } from "react";
import { startGlobalKeys } from "../commands";
// The home screen from its own file: the palette's index would bring the palette along.
import { HomeScreen } from "../palette/HomeScreen";
import { useSettingsStore, useTabsStore, useUiStore } from "../stores";
import { Sidebar } from "../hosts";
import { preloadTerminalWidget } from "../terminal";
import { CloseTabsConfirm, TabBar } from "../workspace";
import { DialogHost } from "./DialogHost";
import { ErrorBoundary } from "./ErrorBoundary";
import { TabContent } from "./TabContent";
import { afterFirstPaint } from "./afterPaint";
import { CommandPalette, preloadViews } from "./views";
import { suppressBrowserMenu } from "./contextMenu";

/**
 * The application once the vault is open: the sidebar, the tab bar and the
 * main area, then the dialog host. The sidebar, tab bar, home screen,
 * palette, close confirmation and global shortcuts plug in here.
 */
export function MainLayout() {
  const sidebarHidden = useSettingsStore((s) => s.sidebarHidden);
  const palette = useUiStore((s) => s.palette);
  const tabs = useTabsStore((s) => s.tabs);
  const activeTabId = useTabsStore((s) => s.active);
  const active = tabs.find((t) => t.id === activeTabId);

  useEffect(() => suppressBrowserMenu(), []);
  useEffect(() => startGlobalKeys(), []);
  // The terminal's, the pages' and the dialogs' scripts, ready before they are first needed.
  useEffect(
    () =>
      afterFirstPaint(() => {
        preloadTerminalWidget();
        preloadViews().catch(() => {}); // a view that failed to load tries again when drawn
      }),
    [],
  );

  return (
    <div className="flex h-full">
      {!sidebarHidden && <Sidebar />}
      <div className="flex min-w-0 flex-1 flex-col">
        <TabBar />
        <main className="relative min-h-0 flex-1">
          <ErrorBoundary resetKey={activeTabId ?? ""}>
            {active ? (
              <TabContent key={active.id} tab={active} />
            ) : (
              <HomeScreen />
            )}
          </ErrorBoundary>
        </main>
      </div>
      <DialogHost />
      {palette && (
        <Suspense fallback={null}>
          <CommandPalette.View />
        </Suspense>
      )}
      <CloseTabsConfirm />
    </div>
  );
}
