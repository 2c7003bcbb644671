import type { Plugin } from "vite";
import { replaceExactly, xtermModuleRewrite } from "./xtermModule";

// Every scroll makes xterm.js's selection ask for a redraw, selection or
// not, and its render service hands that to the renderer even while the
// terminal is out of sight and paused. The DOM renderer, which a terminal
// in a tab in the background uses, then rebuilds every row once a frame,
// measuring glyphs on the page's main thread: a cat in a background tab ran
// no faster than a drawn one, and a drawn one was built twice a frame. The
// build hands on only a selection that is or was there, and while paused
// has it wait for the full redraw that comes when the terminal is seen
// again, which applies it (the render service's own flag for a new renderer).

export const SELECTION_HANDOFF =
  "handleSelectionChanged(e,i,r){this._selectionState.start=e,this._selectionState.end=i,this._selectionState.columnSelectMode=r,this._renderer.value?.handleSelectionChanged(e,i,r)}";

const HELD_WHILE_PAUSED =
  "handleSelectionChanged(e,i,r){const none=!e&&!i&&!this._selectionState.start&&!this._selectionState.end;" +
  "this._selectionState.start=e,this._selectionState.end=i,this._selectionState.columnSelectMode=r;" +
  "if(this._isPaused){this._needsSelectionRefresh=!0,this._needsFullRefresh=!0;return}" +
  "if(none)return;" +
  "this._renderer.value?.handleSelectionChanged(e,i,r)}";

/** xterm.js's module text with a paused terminal's selection redraw held for its next full redraw. */
export function holdSelectionWhilePaused(code: string): string {
  return replaceExactly(code, SELECTION_HANDOFF, 1, HELD_WHILE_PAUSED, "render-service selection hand-offs");
}

export const xtermPausedSelection = (): Plugin => xtermModuleRewrite("zevrol-xterm-paused-selection", holdSelectionWhilePaused);
