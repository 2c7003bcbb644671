import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { setBridge } from "../api";
import { FakeBridge } from "../api/fake";
import { startGlobalKeys } from "../commands";
import { useTabsStore, useUiStore } from "../stores";
import { startFakeTerminalEngine, type FakeWidget } from "../test/fakeWidget";
import { TerminalPane } from "./TerminalPane";
import { resultText } from "./TerminalSearchBar";

let widgets: FakeWidget[];
let widget: FakeWidget;
let bridge: FakeBridge;
beforeEach(() => {
  widgets = startFakeTerminalEngine();
  bridge = new FakeBridge();
  bridge.on("terminal_open", null).on("terminal_close", null);
  setBridge(bridge);
  document.documentElement.style.setProperty("--find-match", "#4a3d10");
  document.documentElement.style.setProperty("--find-active", "#8a6d0f");
});

async function pane(): Promise<string> {
  const id = useTabsStore.getState().openTerminal({ kind: "quick", address: "192.0.2.7", port: 22, username: "root" }, "root@192.0.2.7");
  const tabId = useTabsStore.getState().active!;
  render(<TerminalPane tabId={tabId} sessionId={id} active alone />);
  await waitFor(() => expect(bridge.callsOf("terminal_open")).toHaveLength(1));
  widget = widgets[0]!;
  return id;
}

const field = () => screen.getByRole("textbox", { name: "Find in terminal" });
const result = () => screen.getByRole("search").querySelector('[role="status"]')!.textContent;
const last = () => widget.searches.at(-1)!;
const report = (index: number, count: number) => act(() => widget.handlers.searchResults({ index, count }));

describe("the result text", () => {
  it.each([
    ["", { index: 0, count: 3 }, ""],
    ["err", null, ""],
    ["err", { index: -1, count: 0 }, "No matches"],
    ["err", { index: 1, count: 1234 }, "2 of 1234"],
    ["err", { index: -1, count: 1000 }, "1000+ matches"],
  ])("for %j after %j reads %j", (text, got, want) => expect(resultText(text, got)).toBe(want));
});

describe("the find bar", () => {
  it("opens on the active pane with Ctrl+Shift+F and searches as typed, then steps with Enter, Shift+Enter and the buttons", async () => {
    const stop = startGlobalKeys();
    try {
      await pane();
      fireEvent.keyDown(window, { code: "KeyF", key: "F", ctrlKey: true, shiftKey: true });
      expect(document.activeElement).toBe(field());
      fireEvent.change(field(), { target: { value: "err" } });
      expect(last()).toEqual({
        text: "err",
        how: { caseSensitive: false, regex: false, incremental: true, backwards: false },
        colors: { match: "#4a3d10", active: "#8a6d0f" },
      });
      report(0, 3);
      expect(result()).toBe("1 of 3");
      fireEvent.keyDown(field(), { key: "Enter" });
      fireEvent.keyDown(field(), { key: "Enter", shiftKey: true });
      fireEvent.click(screen.getByRole("button", { name: "Next match" }));
      fireEvent.click(screen.getByRole("button", { name: "Previous match" }));
      expect(widget.searches.slice(1).map((s) => [s.how.incremental, s.how.backwards])).toEqual([
        [false, false],
        [false, true],
        [false, false],
        [false, true],
      ]);
      // Emptying the field removes the highlights and says nothing.
      const cleared = widget.searchCleared;
      fireEvent.change(field(), { target: { value: "" } });
      expect(widget.searchCleared).toBe(cleared + 1);
      expect(result()).toBe("");
    } finally {
      stop();
    }
  });

  it("searches again when an option changes, and an invalid regular expression finds nothing", async () => {
    const id = await pane();
    act(() => useUiStore.getState().setFinding(id));
    fireEvent.change(field(), { target: { value: "(a" } });
    report(0, 1);
    const matchCase = screen.getByRole("button", { name: "Match case" });
    fireEvent.click(matchCase);
    expect(matchCase.getAttribute("aria-pressed")).toBe("true");
    expect(last().how).toMatchObject({ caseSensitive: true, regex: false, incremental: true });
    const cleared = widget.searchCleared;
    fireEvent.click(screen.getByRole("button", { name: "Regular expression" }));
    expect(result()).toBe("No matches");
    expect(widget.searchCleared).toBe(cleared + 1);
    fireEvent.change(field(), { target: { value: "(a)" } });
    expect(last()).toMatchObject({ text: "(a)", how: { caseSensitive: true, regex: true } });
  });

  it("Escape closes the bar only: the window's keys never see it, the highlights go and the terminal takes the focus", async () => {
    const id = await pane();
    act(() => useUiStore.getState().setFinding(id));
    fireEvent.change(field(), { target: { value: "err" } });
    const seen: string[] = [];
    const listener = (event: KeyboardEvent) => seen.push(event.key);
    window.addEventListener("keydown", listener);
    const { focused, searchCleared } = widget;
    try {
      fireEvent.keyDown(field(), { key: "Escape" });
    } finally {
      window.removeEventListener("keydown", listener);
    }
    expect(seen).toEqual([]);
    expect(useUiStore.getState().finding).toBeNull();
    expect(screen.queryByRole("search")).toBeNull();
    expect(widget.searchCleared).toBe(searchCleared + 1);
    expect(widget.focused).toBe(focused + 1);
  });

  it("starts afresh each time it opens", async () => {
    const id = await pane();
    act(() => useUiStore.getState().setFinding(id));
    fireEvent.change(field(), { target: { value: "err" } });
    fireEvent.click(screen.getByRole("button", { name: "Regular expression" }));
    report(0, 2);
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    act(() => useUiStore.getState().setFinding(id));
    expect((field() as HTMLInputElement).value).toBe("");
    expect(screen.getByRole("button", { name: "Regular expression" }).getAttribute("aria-pressed")).toBe("false");
    expect(result()).toBe("");
    // The closed bar's watch is gone: a late result reaches only the new one.
    report(1, 2);
    expect(result()).toBe("");
  });
});
