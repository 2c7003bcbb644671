import { describe, expect, it } from "vitest";
import { installedXtermModule } from "./xtermModule";
import { DOM_SELECTION_MODEL, SELECTION_HANDOFF, mendSelectionRedraws } from "./xtermSelectionRedraw";

type Point = [number, number] | undefined;
type Selection = [Point, Point];
interface Mended {
  service: { handleSelectionChanged(...a: unknown[]): void };
  dom: { handleSelectionChanged(...a: unknown[]): void };
}

// The two mended methods, cut out of a module that holds only them: a
// render service's hand-off and a DOM renderer's selection drawing.
function mended(): Mended {
  const code = `({service:{${SELECTION_HANDOFF}},dom:{handleSelectionChanged(e,i,r){if(this.rows++,${DOM_SELECTION_MODEL}this.boxes++}}})`;
  return new Function(`return ${mendSelectionRedraws(code)}`)() as Mended;
}

// The hand-off run on a stand-in render service whose selection was `before`.
function renderService(paused: boolean, before: Selection, after: Selection) {
  const handed: unknown[] = [];
  const service = Object.assign(mended().service, {
    _isPaused: paused,
    _needsSelectionRefresh: false,
    _needsFullRefresh: false,
    _selectionState: { start: before[0], end: before[1], columnSelectMode: false },
    _renderer: { value: { handleSelectionChanged: (...a: unknown[]) => handed.push(a) } },
  });
  service.handleSelectionChanged(after[0], after[1], false);
  return { service, handed };
}

const none: Selection = [undefined, undefined];
const some: Selection = [[0, 1], [5, 1]];

describe("mendSelectionRedraws", () => {
  it("finds the installed xterm.js's selection hand-off and DOM selection model once each and rewrites them", () => {
    const out = mendSelectionRedraws(installedXtermModule());
    expect(out).not.toContain(SELECTION_HANDOFF);
    expect(out).not.toContain(DOM_SELECTION_MODEL);
    expect(out).toContain("if(none)return;if(this._isPaused){this._needsSelectionRefresh=!0");
  });

  it.each<[string, Selection, Selection]>([
    ["a selection made", none, some],
    ["a selection moved", some, [[0, 0], [5, 0]]],
    ["a selection cleared", some, none],
  ])("hands %s to the renderer of a terminal in sight", (_, before, after) => {
    const { service, handed } = renderService(false, before, after);
    expect(handed).toEqual([[after[0], after[1], false]]);
    expect(service._needsFullRefresh).toBe(false);
  });

  it.each<[string, boolean]>([
    ["in sight", false],
    ["paused", true],
  ])("hands nothing on and holds nothing when there was no selection and is none, as on every scroll (%s)", (_, paused) => {
    const { service, handed } = renderService(paused, none, none);
    expect(handed).toEqual([]);
    expect(service).toMatchObject({ _needsSelectionRefresh: false, _needsFullRefresh: false });
  });

  it.each<[string, Selection, Selection]>([
    ["a selection made", none, some],
    ["a selection cleared", some, none],
  ])("holds %s while paused for the terminal's next full redraw", (_, before, after) => {
    const { service, handed } = renderService(true, before, after);
    expect(handed).toEqual([]);
    expect(service).toMatchObject({ _needsSelectionRefresh: true, _needsFullRefresh: true });
    expect(service._selectionState).toEqual({ start: after[0], end: after[1], columnSelectMode: false });
  });

  it("has the DOM renderer's model told of a cleared selection too, so a later resize draws none", () => {
    const told: unknown[] = [];
    const model = { hasSelection: true, update: (_t: unknown, e: Point, i: Point) => (told.push([e, i]), (model.hasSelection = !!(e && i))) };
    const dom = Object.assign(mended().dom, { rows: 0, boxes: 0, _terminal: {}, _selectionRenderModel: model });
    dom.handleSelectionChanged(...some, false);
    dom.handleSelectionChanged(...none, false);
    expect(told).toEqual([some, none]);
    expect(model.hasSelection).toBe(false);
    expect(dom).toMatchObject({ rows: 2, boxes: 1 });
  });

  it.each([
    ["no hand-off", `class D{${DOM_SELECTION_MODEL}}`, /expected 1 render-service selection hand-offs/],
    ["two hand-offs", `${SELECTION_HANDOFF};${SELECTION_HANDOFF};${DOM_SELECTION_MODEL}`, /expected 1 render-service selection hand-offs/],
    ["no DOM selection model", SELECTION_HANDOFF, /expected 1 DOM-renderer selection models/],
  ])("refuses a module with %s", (_, code, error) => {
    expect(() => mendSelectionRedraws(code)).toThrow(error);
  });
});
