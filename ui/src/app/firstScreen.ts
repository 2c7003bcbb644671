import { useLayoutEffect } from "react";

/**
 * The performance mark the page leaves once its first real screen (the vault
 * gate's screen, its failure or the main layout, never the loading state) is
 * in the document. The window's start-up timing waits for it, then for two
 * drawn frames; change both together (app/src/webview/desktop_shell.cpp).
 */
export const FIRST_SCREEN_MARK = "zevrol-first-screen";

/** Marks the first screen once, in the commit that puts it in the document. */
export function FirstScreenMark(): null {
  useLayoutEffect(() => {
    if (performance.getEntriesByName(FIRST_SCREEN_MARK, "mark").length === 0) performance.mark(FIRST_SCREEN_MARK);
  }, []);
  return null;
}
