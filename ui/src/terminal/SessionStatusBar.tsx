import { useEffect, useState } from "react";
import { UiApi } from "../api";
import { Button, StatusBadge, type StatusLevel } from "../kit";
import { showErrorToast, useTabsStore, type Session } from "../stores";
import { texts } from "../text";
import { focusTerminal } from "./engine";

/** The status mark of each session state (the bar's badge, a tab's icon). */
export const sessionLevels: Record<Session["state"]["state"], StatusLevel> = {
  connecting: "busy",
  connected: "ok",
  waiting: "warn",
  locked: "warn",
  ended: "unknown",
  failed: "critical",
};

/** Whole seconds left until `at`, rounded up, never below 0. */
export function countdown(at: number | null, now: number): number {
  return at === null ? 0 : Math.max(0, Math.ceil((at - now) / 1000));
}

function useNow(active: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!active) return undefined;
    const timer = setInterval(() => setNow(Date.now()), 500);
    return () => clearInterval(timer);
  }, [active]);
  return now;
}

function messageOf(session: Session, now: number): string | null {
  const s = session.state;
  switch (s.state) {
    case "waiting":
      return `${s.reason} ${texts.terminal.retryIn(countdown(session.retryAt, now))} (${texts.terminal.attempt(s.attempt)}).`;
    case "locked":
      return s.reason;
    case "ended":
      return texts.terminal.exit(s.exitStatus, s.signal);
    case "failed":
      return s.message;
    default:
      return null;
  }
}

export function SessionStatusBar({ session, floating }: { session: Session; floating: boolean }) {
  const now = useNow(session.retryAt !== null);
  const state = session.state.state;
  if (state === "connected") return null;
  const run = (command: (id: string) => Promise<unknown>) => {
    command(session.id).catch((failure: unknown) => showErrorToast(texts.terminal.openFailed, failure));
    focusTerminal(session.id);
  };
  const message = messageOf(session, now);
  return (
    <div
      role={state === "failed" ? "alert" : "status"}
      className={
        floating
          ? "absolute bottom-3 left-3 z-10 rounded-md border border-hairline bg-surface-2 px-3 py-2"
          : "flex shrink-0 flex-wrap items-center gap-3 border-t border-hairline bg-surface-1 px-3 py-2"
      }
      data-state={state}
    >
      <StatusBadge level={sessionLevels[state]} label={texts.terminal.states[state]} />
      {message !== null && <p className="selectable min-w-0 flex-1 break-words text-ink-muted">{message}</p>}
      {state === "waiting" && (
        <div className="flex gap-2">
          <Button size="sm" onClick={() => run(UiApi.terminalStopWaiting)}>
            {texts.terminal.stop}
          </Button>
          <Button size="sm" variant="primary" onClick={() => run(UiApi.terminalRetry)}>
            {texts.terminal.retryNow}
          </Button>
        </div>
      )}
      {(state === "ended" || state === "failed") && (
        <div className="flex gap-2">
          <Button size="sm" onClick={() => useTabsStore.getState().closePane(session.id)}>
            {texts.common.close}
          </Button>
          <Button size="sm" variant="primary" onClick={() => run(UiApi.terminalRetry)}>
            {texts.terminal.reconnect}
          </Button>
        </div>
      )}
    </div>
  );
}
