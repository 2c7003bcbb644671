import type { SearchResult, TerminalWidget } from "../widget";

// Which terminals the page holds: one entry per open session, living outside
// the views, so screen, scrollback and connection survive re-renders, tab
// switches and the vault gate; a pane only lends a container.

export interface TerminalEntry {
  id: string;
  /** Made and opened once the widget's code has loaded. */
  term: TerminalWidget | null;
  element: HTMLDivElement;
  container: HTMLElement | null;
  observer: ResizeObserver | null;
  started: boolean;
  /** The person's activity count when a focus was asked for before the widget existed. */
  wantsFocus: number | null;
  drawn: number;
  input: Uint8Array[];
  writing: boolean;
  wasConnected: boolean;
  closed: boolean;
  resizeTimer: ReturnType<typeof setTimeout> | null;
  copyTimer: ReturnType<typeof setTimeout> | null;
  searchWatchers: Set<(result: SearchResult) => void>;
}

export const entries = new Map<string, TerminalEntry>();

/** The session's widget, once its code has loaded. */
export function widgetOf(id: string): TerminalWidget | null {
  return entries.get(id)?.term ?? null;
}
