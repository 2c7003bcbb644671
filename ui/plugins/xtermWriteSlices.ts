import type { Plugin } from "vite";

// xterm.js parses a bulk write in 12 ms slices and schedules each next slice
// with a zero-delay setTimeout. Nested timers are clamped to 4 ms by WebKit
// and Chromium alike, so with nothing to draw a long cat sat idle for a
// quarter of its time. The build hands those continuations to a message the
// window posts to itself: not clamped, and still a task of its own, so
// animation frames, input and the stream's reads run between slices as
// before. (A MessageChannel's message came later still in the window,
// presumably as WebKit carries a port's messages through another process.)
// A new xterm.js without exactly these calls fails the build, so an upgrade
// looks at this again instead of silently losing it.

export const XTERM_MODULE = "/node_modules/@xterm/xterm/lib/xterm.mjs";
// The write buffer's first slice of a burst and the continuation after each slice.
export const SLICE_CALL = "setTimeout(()=>this._innerWrite())";
const SLICE_CALLS = 2;
const NEXT_SLICE = "__zevrolNextSlice";

const scheduler = `const ${NEXT_SLICE} = (() => {
  const mark = "zevrol:xterm-write-slice";
  const slices = [];
  window.addEventListener("message", (event) => {
    if (event.source !== window || event.data !== mark) return;
    event.stopImmediatePropagation();
    slices.shift()?.();
  });
  return (slice) => {
    slices.push(slice);
    window.postMessage(mark, "*");
  };
})();
`;

/** xterm.js's module text with its write slices scheduled unclamped; throws if they are not where expected. */
export function rescheduleWriteSlices(code: string): string {
  const found = code.split(SLICE_CALL).length - 1;
  if (found !== SLICE_CALLS) {
    throw new Error(
      `xterm.js: expected ${SLICE_CALLS} write-slice timers (${SLICE_CALL}), found ${found}; ` +
        "look at ui/plugins/xtermWriteSlices.ts again for this version",
    );
  }
  if (code.includes(NEXT_SLICE)) throw new Error(`xterm.js already names ${NEXT_SLICE}`);
  return scheduler + code.replaceAll(SLICE_CALL, `${NEXT_SLICE}(()=>this._innerWrite())`);
}

/** The Vite plugin: rewrites xterm.js's module and fails the build if it never saw it. */
export function xtermWriteSlices(): Plugin {
  let rewritten = false;
  return {
    name: "zevrol-xterm-write-slices",
    apply: "build",
    buildStart() {
      rewritten = false;
    },
    transform(code, id) {
      if (!id.replace(/\?.*$/, "").endsWith(XTERM_MODULE)) return null;
      rewritten = true;
      return { code: rescheduleWriteSlices(code), map: null };
    },
    buildEnd(error) {
      if (!error && !rewritten) this.error(`xterm.js's module (${XTERM_MODULE}) was not part of the build`);
    },
  };
}
