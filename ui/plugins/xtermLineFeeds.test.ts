import { describe, expect, it } from "vitest";
import { installedXtermModule } from "./xtermModule";
import { ROW_MAPS_COPIED, VIEWPORT_SYNC, keepLineFeedGarbage } from "./xtermLineFeeds";

const installed = installedXtermModule();
const rewritten = keepLineFeedGarbage(installed);

// One method of a module's text, from its name to the next method's.
function method(code: string, start: string, next: string): string {
  const at = code.indexOf(start);
  return code.slice(at, code.indexOf(next, at));
}

// A method as xterm.js has it and as the build leaves it, on an object each.
function both<T>(start: string, next: string): { original: T; mended: T } {
  const make = (code: string) => new Function(`return {${method(code, start, next)}}`)() as T;
  return { original: make(installed), mended: make(rewritten) };
}
// The sync method begins where its rewritten text does.
const SYNC_METHOD = VIEWPORT_SYNC.slice(0, VIEWPORT_SYNC.indexOf("{") + 1);

describe("keepLineFeedGarbage", () => {
  it("finds the installed xterm.js's viewport sync and row copy once each and rewrites them", () => {
    expect(rewritten).not.toContain(VIEWPORT_SYNC);
    expect(rewritten).not.toContain(ROW_MAPS_COPIED);
  });

  interface Viewport {
    _sync(ydisp?: number): void;
  }
  // A viewport of 20-pixel rows whose scroll area was last set to `area` and `top`.
  function viewport(sync: Viewport, area: { height: number; scrollHeight: number }, top: number, latest: number | undefined) {
    const calls: string[] = [];
    const state = { ...area, scrollTop: top };
    Object.assign(sync, {
      _renderService: { dimensions: { css: { canvas: { height: 400 }, cell: { height: 20 } } } },
      _bufferService: { buffer: { ydisp: 90, lines: { length: 110 } } },
      _latestYDisp: latest,
      _isSyncing: false,
      _scrollableElement: {
        getScrollDimensions: () => state,
        getScrollPosition: () => state,
        setScrollDimensions: (d: object) => calls.push(`size ${JSON.stringify(d)}`),
        setScrollPosition: (p: object) => calls.push(`position ${JSON.stringify(p)}`),
      },
    });
    sync._sync();
    return calls;
  }
  const synced = { height: 400, scrollHeight: 2200 };

  it.each<[string, { height: number; scrollHeight: number }, number, number | undefined, boolean]>([
    ["a scrollback that grew", { height: 400, scrollHeight: 2180 }, 1780, undefined, true],
    ["a resized canvas", { height: 380, scrollHeight: 2200 }, 1800, undefined, true],
    ["a row scrolled to elsewhere", synced, 1780, undefined, true],
    ["the row it last asked for", synced, 1780, 90, false],
    ["a full scrollback following the output", synced, 1800, undefined, false],
  ])("on a line feed with %s, does what xterm.js did or skips only what changes nothing", (_, area, top, latest, acts) => {
    const { original, mended } = both<Viewport>(SYNC_METHOD, "_handleScroll(");
    const before = viewport(original, area, top, latest);
    const after = viewport(mended, area, top, latest);
    expect(after).toEqual(acts ? before : []);
    if (!acts) expect(before.every((c) => c === `size ${JSON.stringify(synced)}` || c === 'position {"scrollTop":1800}')).toBe(true);
  });

  interface Row {
    _data: Uint32Array;
    length: number;
    isWrapped: boolean;
    _combined: Record<number, string>;
    _extendedAttrs: Record<number, object>;
    copyFrom(row: Row): void;
  }
  const row = (combined: Record<number, string>, extended: Record<number, object>): Omit<Row, "copyFrom"> => ({
    _data: new Uint32Array(6),
    length: 2,
    isWrapped: false,
    _combined: combined,
    _extendedAttrs: extended,
  });
  const mark = { underline: 3 };

  it.each<[string, Record<number, string>, Record<number, string>, Record<number, object>, Record<number, object>]>([
    ["both rows plain", {}, {}, {}, {}],
    ["the copied row holding combined characters and attributes", {}, { 1: "e\u0301" }, {}, { 0: mark }],
    ["the recycled row holding them", { 0: "a\u0308" }, {}, { 1: mark }, {}],
  ])("copies a row as xterm.js did, with %s", (_, ownCombined, combined, ownExtended, extended) => {
    const { mended } = both<Pick<Row, "copyFrom">>("copyFrom(t){", "clone(){");
    const target = Object.assign(mended, row({ ...ownCombined }, { ...ownExtended })) as Row;
    const source = Object.assign({}, row(combined, extended), { isWrapped: true }) as Row;
    const [ownC, ownE] = [target._combined, target._extendedAttrs];
    target.copyFrom(source);
    expect([target._combined, target._extendedAttrs, target.isWrapped]).toEqual([combined, extended, true]);
    expect(target._combined).not.toBe(source._combined);
    expect(target._extendedAttrs).not.toBe(source._extendedAttrs);
    const plain = Object.keys({ ...ownCombined, ...combined, ...ownExtended, ...extended }).length === 0;
    expect(target._combined === ownC && target._extendedAttrs === ownE).toBe(plain);
  });
});
