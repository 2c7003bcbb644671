import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { SELECTION_HANDOFF, holdSelectionWhilePaused } from "./xtermPausedSelection";

const installed = () => {
  const manifest = createRequire(import.meta.url).resolve("@xterm/xterm/package.json");
  return readFileSync(path.join(path.dirname(manifest), "lib/xterm.mjs"), "utf8");
};

// The rewritten hand-off, run on a stand-in render service.
function renderService(paused: boolean) {
  const method = holdSelectionWhilePaused(`({${SELECTION_HANDOFF}})`);
  const handed: unknown[] = [];
  const service = Object.assign(new Function(`return ${method}`)() as { handleSelectionChanged(...a: unknown[]): void }, {
    _isPaused: paused,
    _needsSelectionRefresh: false,
    _needsFullRefresh: false,
    _selectionState: {},
    _renderer: { value: { handleSelectionChanged: (...a: unknown[]) => handed.push(a) } },
  });
  service.handleSelectionChanged([0, 1], [5, 1], false);
  return { service, handed };
}

describe("holdSelectionWhilePaused", () => {
  it("finds the installed xterm.js's selection hand-off once and rewrites it", () => {
    const out = holdSelectionWhilePaused(installed());
    expect(out).not.toContain(SELECTION_HANDOFF);
    expect(out).toContain("if(this._isPaused){this._needsSelectionRefresh=!0");
  });

  it("hands the selection to the renderer when shown, and holds it for the next full redraw when paused", () => {
    const shown = renderService(false);
    expect(shown.handed).toEqual([[[0, 1], [5, 1], false]]);
    expect(shown.service._needsFullRefresh).toBe(false);

    const paused = renderService(true);
    expect(paused.handed).toEqual([]);
    expect(paused.service).toMatchObject({ _needsSelectionRefresh: true, _needsFullRefresh: true });
    expect(paused.service._selectionState).toEqual({ start: [0, 1], end: [5, 1], columnSelectMode: false });
  });

  it.each([
    ["no hand-off", "class R{}"],
    ["two hand-offs", `${SELECTION_HANDOFF};${SELECTION_HANDOFF}`],
  ])("refuses a module with %s", (_, code) => {
    expect(() => holdSelectionWhilePaused(code)).toThrow(/expected 1 render-service selection hand-offs/);
  });
});
