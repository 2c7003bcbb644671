import { ConfirmDialog } from "../kit";
import { countConnected, tabSessionIds, useSessionsStore, useTabsStore } from "../stores";
import { texts } from "../text";

/** Asks before tabs with connected sessions are closed. */
export function CloseTabsConfirm() {
  const closing = useTabsStore((s) => s.closing);
  const tabs = useTabsStore((s) => s.tabs);
  const sessions = useSessionsStore((s) => s.sessions);
  if (!closing) return null;
  const ids = new Set(tabs.filter((t) => closing.includes(t.id)).flatMap(tabSessionIds));
  const count = countConnected(Object.fromEntries(Object.entries(sessions).filter(([id]) => ids.has(id))));
  const answer = (yes: boolean) => useTabsStore.getState().confirmClose(yes);
  return (
    <ConfirmDialog
      title={texts.tabs.closeTitle(count)}
      detail={texts.tabs.closeDetail}
      action={texts.tabs.closeButton}
      onConfirm={() => answer(true)}
      onClose={() => answer(false)}
    />
  );
}
