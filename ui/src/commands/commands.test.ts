import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setBridge } from "../api";
import { FakeBridge } from "../api/fake";
import { useSettingsStore, useTabsStore, useUiStore } from "../stores";
import { CommandList, findCommand } from "./commandList";
import { startGlobalKeys } from "./globalKeys";

let bridge: FakeBridge;
let stop: () => void;
beforeEach(() => {
  Object.defineProperty(navigator, "userAgent", { value: "Mozilla/5.0 (X11; Linux x86_64)", configurable: true });
  bridge = new FakeBridge().on("settings_set", null);
  setBridge(bridge);
  stop = startGlobalKeys();
});
afterEach(() => stop());

/** Presses a key at the page; gives whether the page took it (prevented the default). */
function press(code: string, mods: KeyboardEventInit = {}): boolean {
  const event = new KeyboardEvent("keydown", { code, bubbles: true, cancelable: true, ...mods });
  document.body.dispatchEvent(event);
  return event.defaultPrevented;
}

const openTerminal = (title: string) =>
  useTabsStore.getState().openTerminal({ kind: "quick", address: "192.0.2.7", port: 22, username: "root" }, title);
const activeTab = () => useTabsStore.getState().tabs.find((t) => t.id === useTabsStore.getState().active);

describe("the global keys", () => {
  it("Ctrl+0 resets the text size in a terminal tab, and is left alone on a page tab", () => {
    useSettingsStore.setState({ fontSize: 20 });
    useTabsStore.getState().openPage("keychain");
    expect(press("Digit0", { ctrlKey: true })).toBe(false);
    expect(useSettingsStore.getState().fontSize).toBe(20);
    openTerminal("web");
    expect(press("Digit0", { ctrlKey: true })).toBe(true);
    expect(useSettingsStore.getState().fontSize).toBe(14);
  });

  it("Alt+Shift+← with one pane acts without moving; on a page tab it keeps its default", () => {
    useTabsStore.getState().openPage("keychain");
    expect(press("ArrowLeft", { altKey: true, shiftKey: true })).toBe(false);
    const session = openTerminal("web");
    expect(press("ArrowLeft", { altKey: true, shiftKey: true })).toBe(true);
    expect(activeTab()).toMatchObject({ kind: "terminal", activePane: session });
  });

  it("steps from the last tab to the first, and does nothing with one tab", () => {
    openTerminal("one");
    expect(press("Tab", { ctrlKey: true })).toBe(false);
    useTabsStore.getState().openPage("settings");
    const [first] = useTabsStore.getState().tabs;
    expect(press("Tab", { ctrlKey: true })).toBe(true);
    expect(useTabsStore.getState().active).toBe(first!.id);
  });

  it("selects a tab by number only when it exists", () => {
    openTerminal("one");
    useTabsStore.getState().openPage("settings");
    const [first] = useTabsStore.getState().tabs;
    expect(press("Digit1", { altKey: true })).toBe(true);
    expect(useTabsStore.getState().active).toBe(first!.id);
    expect(press("Digit3", { altKey: true })).toBe(false);
  });

  it("Ctrl+, opens the settings tab once, and Ctrl+Shift+B hides the sidebar and saves it", () => {
    expect(press("Comma", { ctrlKey: true })).toBe(true);
    expect(press("Comma", { ctrlKey: true })).toBe(true);
    expect(useTabsStore.getState().tabs).toMatchObject([{ kind: "page", page: "settings" }]);
    expect(press("KeyB", { ctrlKey: true, shiftKey: true })).toBe(true);
    expect(useSettingsStore.getState().sidebarHidden).toBe(true);
    expect(bridge.callsOf("settings_set").map((c) => c.args)).toEqual([{ key: "sidebarHidden", value: "true" }]);
  });

  it("leaves every key to an open dialog, except the palette key that closes the palette", () => {
    const modal = document.createElement("div");
    modal.setAttribute("aria-modal", "true");
    document.body.appendChild(modal);
    try {
      expect(press("Comma", { ctrlKey: true })).toBe(false);
      expect(useTabsStore.getState().tabs).toEqual([]);
      expect(press("KeyK", { ctrlKey: true })).toBe(false);
      useUiStore.getState().setPalette(true);
      expect(press("KeyK", { ctrlKey: true })).toBe(true);
      expect(useUiStore.getState().palette).toBe(false);
    } finally {
      modal.remove();
    }
  });
});

describe("the command ids", () => {
  it("are written once each, and only they name a command", () => {
    const ids = CommandList.map((c) => c.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(ids.map((id) => findCommand(id).id)).toEqual(ids);
    // @ts-expect-error an id the table does not hold fails the type check
    expect(() => findCommand("noSuchCommand").run()).toThrow();
  });
});
