import { X } from "lucide-react";
import { useEffect, useRef, type MouseEvent } from "react";
import { IconButton, UserText, classNames, useContextMenu, type MenuEntry } from "../kit";
import { useSessionsStore, useSettingsStore, useTabsStore, useUiStore } from "../stores";
import { texts } from "../text";
import { SessionStatusBar } from "./SessionStatusBar";
import { TerminalSearchBar } from "./TerminalSearchBar";
import { attachTerminal, copyTerminalSelection, focusTerminal, hasTerminalSelection, pasteFromClipboard } from "./engine";

const noEntries = (): MenuEntry[] => [];

interface TerminalPaneProps {
  tabId: string;
  sessionId: string;
  active: boolean;
  alone: boolean;
  /** The context menu's items, built when it opens (the workspace gives the command list's). */
  menu?: () => MenuEntry[];
}

export function TerminalPane({ tabId, sessionId, active, alone, menu = noEntries }: TerminalPaneProps) {
  const session = useSessionsStore((s) => s.sessions[sessionId]);
  const finding = useUiStore((s) => s.finding === sessionId);
  const host = useRef<HTMLDivElement>(null);
  const exists = session !== undefined;
  const contextMenu = useContextMenu(texts.common.more, menu);

  useEffect(() => {
    if (!exists || !host.current) return undefined;
    return attachTerminal(sessionId, host.current);
  }, [sessionId, exists]);

  useEffect(() => {
    if (active && exists) focusTerminal(sessionId);
  }, [active, sessionId, exists]);

  if (!session) return null;
  const makeActive = () => useTabsStore.getState().focusPane(tabId, sessionId);
  const state = session.state.state;
  // The right press has made this pane the active one already (capture below).
  const onRightClick = (event: MouseEvent) => {
    if (!useSettingsStore.getState().rightClickPaste) {
      contextMenu.onContextMenu(event);
      return;
    }
    event.preventDefault();
    event.stopPropagation();
    if (hasTerminalSelection(sessionId)) copyTerminalSelection(sessionId);
    else void pasteFromClipboard(sessionId);
  };
  return (
    <section
      aria-label={session.title}
      className="flex h-full min-h-0 flex-col"
      onFocusCapture={makeActive}
      onPointerDownCapture={makeActive}
      data-session={sessionId}
      data-active={!alone && active ? "true" : undefined}
    >
      {!alone && (
        <div
          className={classNames(
            "flex h-7 shrink-0 items-center gap-2 border-b px-2 text-meta",
            // The active pane's header is marked by an accent line, not by its shade alone.
            active ? "border-primary-line bg-surface-3 text-ink shadow-[inset_0_-1px_0_var(--primary-line)]" : "border-hairline bg-surface-1 text-ink-subtle",
          )}
        >
          <UserText className="min-w-0 flex-1 truncate" text={session.title} />
          <IconButton label={texts.terminal.closePane} tabIndex={-1} onClick={() => useTabsStore.getState().closePane(sessionId)}>
            <X className="size-icon-sm" aria-hidden="true" />
          </IconButton>
        </div>
      )}
      <div className="relative min-h-0 flex-1" onContextMenu={onRightClick}>
        <div ref={host} className="terminal-host absolute inset-0" />
        {finding && <TerminalSearchBar sessionId={sessionId} />}
        {state === "connecting" && <SessionStatusBar session={session} floating />}
      </div>
      {state !== "connecting" && state !== "connected" && <SessionStatusBar session={session} floating={false} />}
      {contextMenu.menu}
    </section>
  );
}
