import type { Tab } from "../stores";

/**
 * The view of one tab. Terminal tabs get their split view and page tabs
 * their page ("keychain", "settings") from the features that own them.
 */
export function TabContent({ tab }: { tab: Tab }) {
  if (tab.kind === "terminal") return <div className="h-full" data-tab={tab.id} />;
  return <div className="h-full" data-tab={tab.id} data-page={tab.page} />;
}
