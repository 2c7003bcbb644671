import { collectSoon, isMac } from "../../kit";
import { useSessionsStore } from "../../stores";
import { pasteText } from "./clipboard";
import { entries, type TerminalEntry } from "./entries";
import { zoomTerminal } from "./extras";
import { fitEntry } from "./fit";
import { takeLateFocus } from "./focus";
import { park, rememberPaneSize } from "./parking";
import { closeSession, openSession } from "./session";
import type { TerminalWidget, WidgetFactory } from "../widget";
import { createWidget } from "./widgetHandlers";
import { widgetReady } from "./widgetLoader";

// A terminal's life: its entry is made when its session's record is created,
// shown or not; a pane lends it a container and takes it back to the parking
// place; it ends with its session.

function createEntry(id: string): TerminalEntry {
  const element = document.createElement("div");
  element.className = "h-full w-full";
  const entry: TerminalEntry = {
    id,
    term: null,
    element,
    container: null,
    observer: null,
    started: false,
    wantsFocus: null,
    drawn: 0,
    input: [],
    writing: false,
    wasConnected: false,
    closed: false,
    resizeTimer: null,
    copyTimer: null,
    searchWatchers: new Set(),
  };
  element.addEventListener(
    "paste",
    (event) => {
      event.preventDefault();
      event.stopPropagation();
      pasteText(id, event.clipboardData?.getData("text/plain") ?? "");
    },
    true,
  );
  element.addEventListener(
    "wheel",
    (event) => {
      if (!(isMac ? event.metaKey : event.ctrlKey)) return;
      event.preventDefault();
      event.stopPropagation();
      zoomTerminal(event.deltaY < 0 ? 1 : -1);
    },
    { capture: true, passive: false },
  );
  entries.set(id, entry);
  return entry;
}

// The session's widget, made and opened in its element the first time.
function ensureWidget(entry: TerminalEntry, make: WidgetFactory): TerminalWidget {
  if (!entry.term) {
    entry.term = createWidget(entry, make);
    entry.term.open(entry.element);
  }
  return entry.term;
}

/** Opens the widget out of sight and its session, for a session not (yet) in a pane. */
export function startHidden(id: string): void {
  if (entries.has(id)) return;
  const entry = createEntry(id);
  park(entry);
  void widgetReady().then((make) => {
    if (entry.closed || entry.term || !make) return;
    const term = ensureWidget(entry, make);
    fitEntry(entry);
    if (!entry.started) openSession(entry, term);
  });
}

/** Moves the session's widget into `container`, opening widget and session the first time. */
export function attachTerminal(id: string, container: HTMLElement): () => void {
  const entry = entries.get(id) ?? createEntry(id);
  entry.container = container;
  container.appendChild(entry.element);
  rememberPaneSize(container);
  useSessionsStore.getState().setActivity(id, false);
  void widgetReady().then((make) => {
    if (entry.container !== container || entry.closed || !make) return;
    const term = ensureWidget(entry, make);
    term.enableGpu();
    fitEntry(entry);
    term.refresh();
    takeLateFocus(entry);
    if (!entry.started) openSession(entry, term);
  });
  if (typeof ResizeObserver !== "undefined") {
    entry.observer?.disconnect();
    entry.observer = new ResizeObserver(() => fitEntry(entry));
    entry.observer.observe(container);
  }
  return () => {
    if (entry.container !== container) return; // a later attach elsewhere wins
    entry.observer?.disconnect();
    entry.observer = null;
    entry.term?.disableGpu();
    entry.container = null;
    park(entry);
  };
}

export function disposeTerminal(id: string): void {
  const entry = entries.get(id);
  if (!entry) return;
  entries.delete(id);
  entry.closed = true;
  // In no pane any more: the pane's own detach, when it comes, parks nothing.
  entry.container = null;
  entry.observer?.disconnect();
  entry.observer = null;
  if (entry.resizeTimer) clearTimeout(entry.resizeTimer);
  if (entry.copyTimer) clearTimeout(entry.copyTimer);
  const hadWidget = entry.term !== null;
  entry.term?.dispose();
  entry.term = null;
  entry.element.remove();
  closeSession(entry);
  // Its scrollback and output are garbage now; an idle page would keep them.
  if (hadWidget) collectSoon();
}
