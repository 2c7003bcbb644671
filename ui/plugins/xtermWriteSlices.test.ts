import { describe, expect, it } from "vitest";
import { installedXtermModule } from "./xtermModule";
import { SLICE_CALL, rescheduleWriteSlices } from "./xtermWriteSlices";

describe("rescheduleWriteSlices", () => {
  it("finds the installed xterm.js's write-slice timers and replaces every one", () => {
    const out = rescheduleWriteSlices(installedXtermModule());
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
