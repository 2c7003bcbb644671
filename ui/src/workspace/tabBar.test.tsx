import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { useSessionsStore, useSettingsStore, useTabsStore, useUiStore } from "../stores";
import { TabBar } from "./TabBar";

const quick = (n: number) => ({ kind: "quick" as const, address: `192.0.2.${n}`, port: 22, username: "root" });

beforeEach(() => {
  Object.defineProperty(navigator, "userAgent", { value: "Mozilla/5.0 (X11; Linux x86_64)", configurable: true });
});

function fourTabs(): string[] {
  for (let n = 1; n <= 4; n++) useTabsStore.getState().openTerminal(quick(n), `root@192.0.2.${n}`);
  return useTabsStore.getState().tabs.map((t) => t.id);
}

const controls = () =>
  screen.getAllByRole("button").filter((b) => b.getAttribute("role") !== "tab" && !b.getAttribute("aria-label")?.startsWith("Close "));

describe("the tab bar", () => {
  it.each([
    ["a terminal tab, sidebar shown", "terminal", false, ["Split right (Ctrl+Shift+D)", "Split down (Ctrl+Shift+E)", "Command palette (Ctrl+K)"]],
    ["a page tab, sidebar hidden", "page", true, ["Show the sidebar (Ctrl+Shift+B)", "Command palette (Ctrl+K)"]],
  ])("with %s shows %j", (_name, kind, hidden, want) => {
    if (kind === "terminal") useTabsStore.getState().openTerminal(quick(1), "root@192.0.2.1");
    else useTabsStore.getState().openPage("settings");
    useSettingsStore.setState({ sidebarHidden: hidden });
    render(<TabBar />);
    expect(controls().map((b) => b.title)).toEqual(want);
    fireEvent.click(screen.getByRole("button", { name: "Command palette" }));
    expect(useUiStore.getState().palette).toBe(true);
  });

  it("closes a tab with the middle button without activating it, asking first when a session in it is connected", () => {
    const [first, second, third] = fourTabs();
    useSessionsStore.getState().setState((useTabsStore.getState().tabs[1] as { activePane: string }).activePane, { state: "connected" });
    render(<TabBar />);
    const tabs = () => screen.getAllByRole("tab");
    fireEvent.mouseUp(tabs()[0]!, { button: 1 });
    fireEvent(tabs()[0]!, new MouseEvent("auxclick", { bubbles: true, button: 1 }));
    expect(useTabsStore.getState().tabs.map((t) => t.id)).not.toContain(first);
    expect(useTabsStore.getState().active).not.toBe(first);
    fireEvent(tabs()[0]!, new MouseEvent("auxclick", { bubbles: true, button: 1 }));
    expect(useTabsStore.getState().closing).toEqual([second]);
    expect(useTabsStore.getState().tabs.map((t) => t.id)).toContain(third);
  });

  it("right click offers Close, Close other tabs and Close tabs to the right, each off where it can do nothing", () => {
    const ids = fourTabs();
    render(<TabBar />);
    const menuOf = (index: number) => {
      fireEvent.contextMenu(screen.getAllByRole("tab")[index]!);
      const menu = screen.getByRole("menu");
      return within(menu)
        .getAllByRole("menuitem")
        .map((item) => `${item.textContent}${item.getAttribute("aria-disabled") ? " (off)" : ""}`);
    };
    expect(menuOf(3)).toEqual(["Close", "Close other tabs", "Close tabs to the right (off)"]);
    fireEvent.keyDown(screen.getByRole("menu"), { key: "Escape" });
    menuOf(1);
    fireEvent.click(screen.getByRole("menuitem", { name: "Close tabs to the right" }));
    expect(useTabsStore.getState().tabs.map((t) => t.id)).toEqual(ids.slice(0, 2));
    menuOf(0);
    fireEvent.click(screen.getByRole("menuitem", { name: "Close other tabs" }));
    expect(useTabsStore.getState().tabs.map((t) => t.id)).toEqual(ids.slice(0, 1));
    expect(menuOf(0)).toEqual(["Close", "Close other tabs (off)", "Close tabs to the right (off)"]);
  });

  it("ArrowRight on the last tab selects and focuses the first", async () => {
    const ids = fourTabs();
    render(<TabBar />);
    const last = screen.getAllByRole("tab")[3]!;
    last.focus();
    act(() => {
      fireEvent.keyDown(last, { key: "ArrowRight" });
    });
    expect(useTabsStore.getState().active).toBe(ids[0]);
    await waitFor(() => expect(document.activeElement).toBe(screen.getAllByRole("tab")[0]));
  });
});
