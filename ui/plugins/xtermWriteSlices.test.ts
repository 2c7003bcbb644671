import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { SLICE_CALL, rescheduleWriteSlices } from "./xtermWriteSlices";

const installed = () => {
  const manifest = createRequire(import.meta.url).resolve("@xterm/xterm/package.json");
  return readFileSync(path.join(path.dirname(manifest), "lib/xterm.mjs"), "utf8");
};

describe("rescheduleWriteSlices", () => {
  it("finds the installed xterm.js's write-slice timers and replaces every one", () => {
    const out = rescheduleWriteSlices(installed());
    expect(out).not.toContain(SLICE_CALL);
    expect(out).toContain("__zevrolNextSlice(()=>this._innerWrite())");
  });

  it.each([
    ["no slice timer", "class W{write(){}}"],
    ["one slice timer", `class W{write(){${SLICE_CALL}}}`],
    ["three slice timers", `${SLICE_CALL};${SLICE_CALL};${SLICE_CALL}`],
  ])("refuses a module with %s", (_, code) => {
    expect(() => rescheduleWriteSlices(code)).toThrow(/expected 2 write-slice timers/);
  });
});
