import type { Plugin } from "vite";
import { replaceExactly, xtermModuleRewrite } from "./xtermModule";

// xterm.js parses a bulk write in 12 ms slices and schedules each next slice
// with a zero-delay setTimeout. Nested timers are clamped to 4 ms by WebKit
// and Chromium alike, so with nothing to draw a long cat sat idle for a
// quarter of its time. The build hands those continuations to a message the
// window posts to itself: not clamped, and still a task of its own, so
// animation frames, input and the stream's reads run between slices as
// before.

// The write buffer's first slice of a burst and the continuation after each slice.
export const SLICE_CALL = "setTimeout(()=>this._innerWrite())";
const SLICE_CALLS = 2;
const NEXT_SLICE = "__zevrolNextSlice";

// The page's own next-task scheduler (src/kit/nextTask.ts), which React's renders use too.
const scheduler = `import { nextTask as ${NEXT_SLICE} } from "/src/kit/nextTask.ts";\n`;

/** xterm.js's module text with its write slices scheduled unclamped; throws if they are not where expected. */
export function rescheduleWriteSlices(code: string): string {
  if (code.includes(NEXT_SLICE)) throw new Error(`xterm.js already names ${NEXT_SLICE}`);
  return scheduler + replaceExactly(code, SLICE_CALL, SLICE_CALLS, `${NEXT_SLICE}(()=>this._innerWrite())`, "write-slice timers");
}

export const xtermWriteSlices = (): Plugin => xtermModuleRewrite("zevrol-xterm-write-slices", rescheduleWriteSlices);
