import { Suspense } from "react";
import type { Tab } from "../stores";
import { SplitView } from "../workspace";
import { KeychainPage, SettingsPage } from "./views";

/** The view of one tab: a terminal tab's split view, or a page ("keychain", "settings") from the feature that owns it. */
export function TabContent({ tab }: { tab: Tab }) {
  if (tab.kind === "terminal") return <SplitView tab={tab} />;
  return (
    <div className="h-full" data-tab={tab.id} data-page={tab.page}>
      <Suspense fallback={null}>{tab.page === "keychain" ? <KeychainPage.View /> : <SettingsPage.View />}</Suspense>
    </div>
  );
}
