import type { Plugin } from "vite";
import { replaceExactly, xtermModuleRewrite } from "./xtermModule";

// Every scroll makes xterm.js's selection ask for a redraw, selection or
// not, and its render service hands that to the renderer even while the
// terminal is out of sight and paused. The DOM renderer, which a terminal
// in a tab in the background uses, then rebuilds every row once a frame,
// measuring glyphs through layout on the page's main thread; a drawn one
// built its rows twice a frame. The build hands on only a selection that is
// or was there, and while paused has it wait for the full redraw that comes
// when the terminal is seen again, which applies it (the render service's
// own flag for a new renderer).
//
// The DOM renderer also kept a cleared selection in its model, and drew it
// again on its next resize; the next scroll's redraw used to hide that. It
// now gives the model every selection, an empty one too (the model clears
// itself then).

export const SELECTION_HANDOFF =
  "handleSelectionChanged(e,i,r){this._selectionState.start=e,this._selectionState.end=i,this._selectionState.columnSelectMode=r,this._renderer.value?.handleSelectionChanged(e,i,r)}";

const HANDOFF_WHEN_IT_COUNTS =
  "handleSelectionChanged(e,i,r){const none=!e&&!i&&!this._selectionState.start&&!this._selectionState.end;" +
  "this._selectionState.start=e,this._selectionState.end=i,this._selectionState.columnSelectMode=r;" +
  "if(none)return;" +
  "if(this._isPaused){this._needsSelectionRefresh=!0,this._needsFullRefresh=!0;return}" +
  "this._renderer.value?.handleSelectionChanged(e,i,r)}";

export const DOM_SELECTION_MODEL =
  "!e||!i||(this._selectionRenderModel.update(this._terminal,e,i,r),!this._selectionRenderModel.hasSelection))return;";

const DOM_MODEL_ALWAYS_TOLD = "(this._selectionRenderModel.update(this._terminal,e,i,r),!this._selectionRenderModel.hasSelection))return;";

/** xterm.js's module text with its selection redraws mended; throws if they are not where expected. */
export function mendSelectionRedraws(code: string): string {
  const handedOn = replaceExactly(code, SELECTION_HANDOFF, 1, HANDOFF_WHEN_IT_COUNTS, "render-service selection hand-offs");
  return replaceExactly(handedOn, DOM_SELECTION_MODEL, 1, DOM_MODEL_ALWAYS_TOLD, "DOM-renderer selection models");
}

export const xtermSelectionRedraw = (): Plugin => xtermModuleRewrite("zevrol-xterm-selection-redraw", mendSelectionRedraws);
