import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { SELECTION_HANDOFF, holdSelectionWhilePaused } from "./xtermPausedSelection";

const installed = () => {
  const manifest = createRequire(import.meta.url).resolve("@xterm/xterm/package.json");
  return readFileSync(path.join(path.dirname(manifest), "lib/xterm.mjs"), "utf8");
};

type Point = [number, number] | undefined;

// The rewritten hand-off, run on a stand-in render service whose selection was `before`.
function renderService(paused: boolean, before: [Point, Point], after: [Point, Point]) {
  const method = holdSelectionWhilePaused(`({${SELECTION_HANDOFF}})`);
  const handed: unknown[] = [];
  const service = Object.assign(new Function(`return ${method}`)() as { handleSelectionChanged(...a: unknown[]): void }, {
    _isPaused: paused,
    _needsSelectionRefresh: false,
    _needsFullRefresh: false,
    _selectionState: { start: before[0], end: before[1], columnSelectMode: false },
    _renderer: { value: { handleSelectionChanged: (...a: unknown[]) => handed.push(a) } },
  });
  service.handleSelectionChanged(after[0], after[1], false);
  return { service, handed };
}

const none: [Point, Point] = [undefined, undefined];
const some: [Point, Point] = [[0, 1], [5, 1]];

describe("holdSelectionWhilePaused", () => {
  it("finds the installed xterm.js's selection hand-off once and rewrites it", () => {
    const out = holdSelectionWhilePaused(installed());
    expect(out).not.toContain(SELECTION_HANDOFF);
    expect(out).toContain("if(this._isPaused){this._needsSelectionRefresh=!0");
  });

  it.each<[string, [Point, Point], [Point, Point]]>([
    ["a selection made", none, some],
    ["a selection moved", some, [[0, 0], [5, 0]]],
    ["a selection cleared", some, none],
  ])("hands %s to the renderer of a terminal in sight", (_, before, after) => {
    const { service, handed } = renderService(false, before, after);
    expect(handed).toEqual([[after[0], after[1], false]]);
    expect(service._needsFullRefresh).toBe(false);
  });

  it("hands nothing on when there was no selection and is none, as on every scroll", () => {
    expect(renderService(false, none, none).handed).toEqual([]);
  });

  it("holds a paused terminal's selection for its next full redraw", () => {
    const { service, handed } = renderService(true, none, some);
    expect(handed).toEqual([]);
    expect(service).toMatchObject({ _needsSelectionRefresh: true, _needsFullRefresh: true });
    expect(service._selectionState).toEqual({ start: some[0], end: some[1], columnSelectMode: false });
  });

  it.each([
    ["no hand-off", "class R{}"],
    ["two hand-offs", `${SELECTION_HANDOFF};${SELECTION_HANDOFF}`],
  ])("refuses a module with %s", (_, code) => {
    expect(() => holdSelectionWhilePaused(code)).toThrow(/expected 1 render-service selection hand-offs/);
  });
});
