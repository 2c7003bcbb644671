import type { SearchResult } from "../widget";
import { readSearchColors } from "../options";
import { entries, widgetOf } from "./entries";
import { focusTerminal } from "./focus";

// How the find bar searches a terminal's screen and scrollback.

export interface TerminalSearchOptions {
  caseSensitive: boolean;
  regex: boolean;
}

/**
 * Finds `text` in the session's terminal: direction 0 while typing (the
 * current match stays while it still matches), 1 the next match, -1 the
 * previous one. An empty text removes the highlights; an invalid pattern
 * removes them too and gives false.
 */
export function searchTerminal(id: string, text: string, options: TerminalSearchOptions, direction: -1 | 0 | 1): boolean {
  const term = widgetOf(id);
  if (!term) return true;
  if (text === "") {
    term.clearSearch();
    return true;
  }
  const how = { ...options, incremental: direction === 0, backwards: direction === -1 };
  try {
    term.search(text, how, readSearchColors());
    return true;
  } catch {
    term.clearSearch();
    return false;
  }
}

/** Hands each search result of the session's terminal to `watch`; gives the stop operation. */
export function watchTerminalSearch(id: string, watch: (result: SearchResult) => void): () => void {
  const entry = entries.get(id);
  if (!entry) return () => {};
  entry.searchWatchers.add(watch);
  return () => entry.searchWatchers.delete(watch);
}

/** The find bar closed: no highlight stays, and the terminal takes the keys again. */
export function endTerminalSearch(id: string): void {
  widgetOf(id)?.clearSearch();
  focusTerminal(id);
}
