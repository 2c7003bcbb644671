import { describe, expect, it } from "vitest";
import { layoutGeometry, neighbourPane, paneIds, setSplitRatio, splitPane, type LayoutNode } from "./layout";
import { useSessionsStore } from "./sessions";
import { activeSessionId, useTabsStore } from "./tabs";

const target = { kind: "quick", address: "192.0.2.7", port: 22, username: "root" } as const;
const tabs = () => useTabsStore.getState();
const open = (title: string) => tabs().openTerminal(target, title);
const tabIdOf = (sessionId: string) =>
  tabs().tabs.find((t) => t.kind === "terminal" && paneIds(t.layout).includes(sessionId))!.id;
const connect = (id: string) => useSessionsStore.getState().setState(id, { state: "connected" });

describe("opening tabs", () => {
  it("puts a new tab right after the active one, or last when none is active", () => {
    const [a, b, c] = ["A", "B", "C"].map(open).map(tabIdOf);
    tabs().activate(b!);
    const d = tabIdOf(open("D"));
    expect(tabs().tabs.map((t) => t.id)).toEqual([a, b, d, c]);
    expect(tabs().active).toBe(d);
  });

  it("opens a page once", () => {
    tabs().openPage("settings");
    open("A");
    tabs().openPage("settings");
    expect(tabs().tabs.filter((t) => t.kind === "page")).toHaveLength(1);
    expect(tabs().tabs.find((t) => t.id === tabs().active)).toMatchObject({ kind: "page", page: "settings" });
  });

  it("gives a host's tab its label and host id", () => {
    const id = tabs().openHost({ id: "h1", label: "web" } as never);
    expect(useSessionsStore.getState().sessions[id]).toMatchObject({ title: "web", hostId: "h1", state: { state: "connecting" } });
  });
});

describe("splits and panes", () => {
  it("splitting twice to the right gives 50 %, 25 % and 25 %, the newest active", () => {
    open("A");
    tabs().split("row");
    tabs().split("row");
    const tab = tabs().tabs[0]!;
    if (tab.kind !== "terminal") throw new Error("terminal tab expected");
    const widths = layoutGeometry(tab.layout).panes.map((p) => p.rect.width);
    expect(widths).toEqual([50, 25, 25]);
    expect(tab.activePane).toBe(paneIds(tab.layout)[2]);
    expect(activeSessionId()).toBe(tab.activePane);
  });

  it.each([
    [0.02, 0.1],
    [1.4, 0.9],
    [0.3, 0.3],
  ])("a ratio of %d becomes %d", (ratio, want) => {
    const node = splitPane({ type: "pane", id: "a" }, "a", "row", "b", "s");
    const set = setSplitRatio(node, "s", ratio);
    expect(set.type === "split" && set.ratio).toBe(want);
  });

  it.each([
    ["right", "ur"],
    ["down", "ll"],
    ["left", null],
    ["up", null],
  ] as const)("in a 2 x 2 layout, %s from the upper left gives %s", (direction, want) => {
    const column = (a: string, b: string): LayoutNode => ({ type: "split", id: `${a}${b}`, dir: "column", ratio: 0.5, a: { type: "pane", id: a }, b: { type: "pane", id: b } });
    const grid: LayoutNode = { type: "split", id: "root", dir: "row", ratio: 0.5, a: column("ul", "ll"), b: column("ur", "lr") };
    expect(neighbourPane(grid, "ul", direction)).toBe(want);
  });

  it("closing the active last of three panes makes the first pane active, without asking", () => {
    const a = open("A");
    tabs().split("row");
    tabs().split("row");
    const tab = tabs().tabs[0]!;
    const c = activeSessionId()!;
    connect(c);
    tabs().closePane(c);
    expect(tabs().closing).toBeNull();
    const after = tabs().tabs[0]!;
    expect(after.kind === "terminal" && after.activePane).toBe(a);
    expect(after.kind === "terminal" && paneIds(after.layout)).toHaveLength(2);
    expect(useSessionsStore.getState().sessions[c]).toBeUndefined();
    expect(after.id).toBe(tab.id);
  });
});

describe("closing tabs", () => {
  it("asks before closing a connected session's only pane, and a confirmation removes it", () => {
    const a = open("A");
    connect(a);
    tabs().closePane(a);
    expect(tabs().closing).toEqual([tabIdOf(a)]);
    tabs().confirmClose(true);
    expect(tabs().tabs).toEqual([]);
    expect(tabs().active).toBeNull();
    expect(useSessionsStore.getState().sessions).toEqual({});
  });

  it("picks the next tab to the right, else the last one", () => {
    const [a, b, c] = ["A", "B", "C"].map(open).map(tabIdOf);
    tabs().activate(b!);
    tabs().close([b!]);
    expect(tabs().active).toBe(c);
    tabs().close([c!]);
    expect(tabs().active).toBe(a);
  });

  it("closes failed and waiting sessions at once", () => {
    const [a, b] = ["A", "B"].map(open);
    useSessionsStore.getState().setState(a!, { state: "failed", code: "auth", message: "no" });
    useSessionsStore.getState().setState(b!, { state: "waiting", attempt: 1, retryInSecs: 2, reason: "lost" });
    tabs().close([tabIdOf(a!), tabIdOf(b!)]);
    expect(tabs().tabs).toEqual([]);
  });

  it("drops a state that arrives after its session was closed", () => {
    const a = open("A");
    tabs().close([tabIdOf(a)]);
    useSessionsStore.getState().setState(a, { state: "connected" });
    expect(useSessionsStore.getState().sessions).toEqual({});
  });
});
