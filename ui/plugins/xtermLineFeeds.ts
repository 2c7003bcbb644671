import type { Plugin } from "vite";
import { replaceExactly, xtermModuleRewrite } from "./xtermModule";

// Each line feed in xterm.js allocated objects that were garbage at once: the
// viewport set the scroll area's size and position again (two object
// literals and new scroll states, even when neither had changed), and the
// recycled scrollback row got two new empty maps for its combined characters
// and extended attributes. A 64 MiB cat is about 840,000 line feeds, and
// JavaScriptCore let that garbage grow the web process by some 200 MiB
// before collecting it. The build keeps both where nothing changes: the
// viewport goes on as before when the size or the row it would scroll to
// differs, and a row gets new maps only when its own or the copied row's
// are not empty.

export const VIEWPORT_SYNC =
  "_sync(e=this._bufferService.buffer.ydisp){!this._renderService||this._isSyncing||(this._isSyncing=!0,";

const VIEWPORT_SYNC_WHEN_CHANGED =
  "_sync(e=this._bufferService.buffer.ydisp){if(!this._renderService||this._isSyncing)return;" +
  "{const d=this._renderService.dimensions.css,s=this._scrollableElement.getScrollDimensions();" +
  "if(s.height===d.canvas.height&&s.scrollHeight===d.cell.height*this._bufferService.buffer.lines.length&&" +
  "(e===this._latestYDisp||this._scrollableElement.getScrollPosition().scrollTop===e*d.cell.height))return}" +
  "!this._renderService||this._isSyncing||(this._isSyncing=!0,";

// A row copies each of its two maps from the copied row `t`.
const MAPS = ["_combined", "_extendedAttrs"];
const copied = (map: string) => `this.${map}={};for(let e in t.${map})this.${map}[e]=t.${map}[e]`;
const copiedWhenHeld = (map: string) =>
  `{let e=!1;for(let i in this.${map}){e=!0;break}if(!e)for(let i in t.${map}){e=!0;break}if(e){${copied(map)}}}`;

export const ROW_MAPS_COPIED = `this.length=t.length,${MAPS.map((map) => `${copied(map)};`).join("")}`;
const ROW_MAPS_COPIED_WHEN_HELD = `this.length=t.length;${MAPS.map(copiedWhenHeld).join("")}`;

/** xterm.js's module text with its line feeds' garbage kept; throws if the code is not where expected. */
export function keepLineFeedGarbage(code: string): string {
  const synced = replaceExactly(code, VIEWPORT_SYNC, 1, VIEWPORT_SYNC_WHEN_CHANGED, "viewport syncs");
  return replaceExactly(synced, ROW_MAPS_COPIED, 1, ROW_MAPS_COPIED_WHEN_HELD, "row copies");
}

export const xtermLineFeeds = (): Plugin => xtermModuleRewrite("zevrol-xterm-line-feeds", keepLineFeedGarbage);
