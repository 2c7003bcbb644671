import { ConfirmDialog } from "../kit";
import { connectedSessionsIn, useSessionsStore, useTabsStore } from "../stores";
import { texts } from "../text";

/** Asks before tabs with connected sessions are closed. */
export function CloseTabsConfirm() {
  const closing = useTabsStore((s) => s.closing);
  const tabs = useTabsStore((s) => s.tabs);
  const sessions = useSessionsStore((s) => s.sessions);
  if (!closing) return null;
  const count = connectedSessionsIn(tabs, closing, sessions);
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
