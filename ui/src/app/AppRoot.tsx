import { Suspense, useEffect } from "react";
import { UiApi } from "../api";
// The stores only: the hosts' and keys' views come with the main layout.
import { useHostsStore } from "../hosts/store";
import { PromptHost, usePromptQueue } from "../prompts";
import { useKeysStore, useSettingsStore, useUiStore, useVaultStore } from "../stores";
import { VaultGate } from "../vault";
import { ErrorBoundary } from "./ErrorBoundary";
import { ToastList } from "./ToastList";
import { reportActivity } from "./activity";
import { afterFirstPaint } from "./afterPaint";
import { FirstScreenMark } from "./firstScreen";
import { lazyView } from "./lazyView";
import { stopOperation } from "./subscription";

// The first screen is the vault gate or the workspace; everything behind the
// gate (sidebar, tabs, terminals, pages, dialogs) is a script of its own,
// fetched once the first screen is drawn.
const MainLayout = lazyView(() => import("./MainLayout").then((m) => m.MainLayout));

/** Fetches the main layout's code; once it is there the layout draws at once. */
export function preloadMainLayout(): Promise<unknown> {
  return MainLayout.preload();
}

/** The first screen's questions, both at once: settings_all first, then vault_status; settles once the vault's is answered. */
export function startFirstLoads(): Promise<void> {
  void useSettingsStore.getState().load();
  return useVaultStore.getState().load();
}

/**
 * Starts the loads (unless `loadsStarted`: the page asked them before its
 * first render, so that their answers can be in by then rather than a frame
 * after the loading state) and the subscriptions, and shows the vault gate
 * or the application.
 */
export function AppRoot({ loadsStarted = false }: { loadsStarted?: boolean }) {
  const phase = useVaultStore((s) => s.phase);

  useEffect(() => {
    if (!loadsStarted) void startFirstLoads();
    const stops = [
      stopOperation(
        UiApi.onVaultChanged((payload) => {
          if (payload?.unlocked !== true) useVaultStore.getState().locked();
        }),
      ),
      stopOperation(UiApi.onPrompt((prompt) => usePromptQueue.getState().add(prompt))),
      stopOperation(UiApi.onPromptClosed((closed) => usePromptQueue.getState().withdraw(closed.id))),
    ];
    const stopPreload = afterFirstPaint(() => MainLayout.preload().catch(() => {})); // drawing it tries again
    return () => {
      stopPreload();
      stops.forEach((stop) => stop());
    };
    // Once per mount: the loads are not asked again when the flag changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (phase === "unlocked") {
      void useHostsStore.getState().load();
      void useKeysStore.getState().load();
      return reportActivity();
    }
    // Tabs, sessions, prompts and toasts stay; what the vault guards goes.
    useHostsStore.getState().reset();
    useKeysStore.getState().reset();
    useUiStore.setState({ dialog: null, palette: false, finding: null });
    return undefined;
  }, [phase]);

  return (
    <>
      <ErrorBoundary>
        {phase === "unlocked" ? (
          <Suspense fallback={null}>
            <MainLayout.View />
            <FirstScreenMark />
          </Suspense>
        ) : (
          <>
            <VaultGate />
            {phase !== "loading" && <FirstScreenMark />}
          </>
        )}
      </ErrorBoundary>
      {/* After the layout's dialog host, so a question lies above the dialog that caused it. */}
      {phase === "unlocked" && <PromptHost />}
      <ToastList />
    </>
  );
}
