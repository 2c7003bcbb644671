import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { setBridge } from "../api";
import { FakeBridge } from "../api/fake";
import { useSettingsStore, useTabsStore, useUiStore, type Tab } from "../stores";
import { startFakeTerminalEngine, type FakeWidget } from "../test/fakeWidget";
import { SplitView } from "./SplitView";

let bridge: FakeBridge;
let widgets: FakeWidget[];
beforeEach(() => {
  widgets = startFakeTerminalEngine();
  bridge = new FakeBridge();
  bridge.on("terminal_open", null).on("plugin:clipboard_write", null).on("plugin:clipboard_read", "pwd");
  setBridge(bridge);
  Object.defineProperty(navigator, "userAgent", { value: "Mozilla/5.0 (X11; Linux x86_64)", configurable: true });
});

// A tab split in two; the second pane is the active one.
async function twoPanes(): Promise<{ first: string; second: string }> {
  const first = useTabsStore.getState().openTerminal({ kind: "quick", address: "192.0.2.7", port: 22, username: "root" }, "root@192.0.2.7");
  useTabsStore.getState().split("row");
  const tab = useTabsStore.getState().tabs[0] as Extract<Tab, { kind: "terminal" }>;
  render(<SplitView tab={tab} />);
  await waitFor(() => expect(bridge.callsOf("terminal_open")).toHaveLength(2));
  return { first, second: tab.activePane };
}

const area = (session: string) => document.querySelector(`[data-session="${session}"] .terminal-host`)!.parentElement!;
describe("the pane's right button", () => {
  it("makes a pane active before its menu opens, with the command list's items, hints and availability", async () => {
    const { first } = await twoPanes();
    fireEvent.pointerDown(area(first));
    fireEvent.contextMenu(area(first));
    expect(useTabsStore.getState().tabs[0]).toMatchObject({ activePane: first });
    const menu = screen.getByRole("menu", { name: "More actions" });
    const items = [...menu.querySelectorAll("[role=menuitem], [role=separator]")].map((el) =>
      el.getAttribute("role") === "separator" ? "—" : `${el.textContent}${el.getAttribute("aria-disabled") ? " (off)" : ""}`,
    );
    expect(items).toEqual([
      "CopyCtrl+Shift+C (off)",
      "PasteCtrl+Shift+V",
      "Select all",
      "Clear",
      "Find in terminalCtrl+Shift+F",
      "—",
      "Split rightCtrl+Shift+D",
      "Split downCtrl+Shift+E",
      "New terminal on the same hostCtrl+Shift+T",
      "Close pane or tabCtrl+Shift+W",
    ]);
    fireEvent.click(screen.getByRole("menuitem", { name: /Find in terminal/ }));
    expect(useUiStore.getState().finding).toBe(first);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it.each([
    ["with a selection copies it and keeps it", "ls -l", "plugin:clipboard_write"],
    ["without one pastes the clipboard", "", "plugin:clipboard_read"],
  ])("with rightClickPaste on, a right click %s", async (_name, selection, call) => {
    useSettingsStore.setState({ rightClickPaste: true, warnMultiline: false });
    const { first } = await twoPanes();
    const widget = widgets[0]!;
    widget.selection = selection;
    fireEvent.pointerDown(area(first));
    fireEvent.contextMenu(area(first));
    expect(screen.queryByRole("menu")).toBeNull();
    await waitFor(() => expect(bridge.callsOf(call)).toHaveLength(1));
    if (selection) {
      expect(bridge.callsOf("plugin:clipboard_write")[0]!.args).toEqual({ text: "ls -l" });
      expect(widget.selection).toBe("ls -l");
    } else {
      await waitFor(() => expect(widget.pasted).toEqual(["pwd"]));
    }
    expect(widgets[1]!.pasted).toEqual([]);
  });
});
