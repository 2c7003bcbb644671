import { act } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { setBridge } from "../api";
import { FakeBridge } from "../api/fake";
import { parseSetting, settingDefaults, useSettingsStore, type SettingKey } from "./settings";
import { useToastStore } from "./toasts";

describe("parseSetting", () => {
  it.each<[SettingKey, string | undefined, unknown]>([
    ["cursorBlink", "true", true],
    ["cursorBlink", "TRUE", false],
    ["cursorBlink", "1", false],
    ["cursorBlink", "false", false],
    ["cursorBlink", "", false],
    ["cursorBlink", undefined, true],
    ["bell", "true", true],
    ["fontSize", "16", 16],
    ["fontSize", " 16 ", 16],
    ["fontSize", "12x", 14],
    ["fontSize", "", 14],
    ["fontSize", "0x10", 14],
    ["fontSize", "1e400", 14],
    ["fontSize", "200", 14],
    ["fontSize", "7", 14],
    ["fontSize", undefined, 14],
    ["lineHeight", "1.25", 1.25],
    ["lineHeight", "0", 1.2],
    ["lineHeight", "0.5", 1.2],
    ["lineHeight", "1", 1],
    ["scrollback", "200000", 200000],
    ["scrollback", "-5", 10000],
    ["scrollback", "5000.5", 10000],
    ["scrollback", "1e3", 1000],
    ["autoLockMinutes", "2.5", 15],
    ["fontSize", "13.5", 13.5],
    ["autoLockMinutes", "0", 0],
    ["autoLockMinutes", "never", 15],
    ["fontFamily", "  Fira Code ", "  Fira Code "],
    ["cursorStyle", "bar", "bar"],
    ["defaultUser", undefined, ""],
  ])("%s stored as %j reads as %j", (key, text, expected) => {
    expect(parseSetting(key, text)).toBe(expected);
  });
});

describe("SettingsStore", () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = new FakeBridge();
    setBridge(bridge);
  });

  it("loads every known key in one change and ignores the others", async () => {
    bridge.on("settings_all", { fontSize: "18", sidebarHidden: "true", unlockWithKeychain: "true", other: "x" });
    let changes = 0;
    const stop = useSettingsStore.subscribe(() => changes++);
    await useSettingsStore.getState().load();
    stop();
    const s = useSettingsStore.getState();
    expect(changes).toBe(1);
    expect(s.fontSize).toBe(18);
    expect(s.sidebarHidden).toBe(true);
    expect(s.scrollback).toBe(settingDefaults.scrollback);
    expect("unlockWithKeychain" in s).toBe(false);
  });

  it("keeps the defaults when settings_all fails", async () => {
    bridge.reject("settings_all", { code: "storage", message: "Database error: disk I/O error" });
    await useSettingsStore.getState().load();
    expect(useSettingsStore.getState().fontSize).toBe(14);
    expect(useToastStore.getState().toasts).toEqual([]);
  });

  it("saves a change as text at once and sends nothing for the same value", async () => {
    bridge.on("settings_set", null);
    useSettingsStore.getState().set("fontSize", 15);
    useSettingsStore.getState().set("fontSize", 15);
    useSettingsStore.getState().set("copyOnSelect", true);
    expect(useSettingsStore.getState().fontSize).toBe(15);
    expect(bridge.calls.map((c) => c.args)).toEqual([
      { key: "fontSize", value: "15" },
      { key: "copyOnSelect", value: "true" },
    ]);
  });

  it("puts the previous value back and says so when the save fails", async () => {
    let fail: (value: unknown) => void = () => {};
    bridge.on("settings_set", () => new Promise((_resolve, reject) => (fail = reject)));
    useSettingsStore.getState().set("fontSize", 20);
    expect(useSettingsStore.getState().fontSize).toBe(20);
    await act(async () => fail({ code: "locked", message: "Zevrol is locked. Unlock it with your master password first." }));
    expect(useSettingsStore.getState().fontSize).toBe(14);
    expect(useToastStore.getState().toasts).toMatchObject([
      {
        title: "The setting was not saved",
        description: "Zevrol is locked. Unlock it with your master password first.",
        variant: "error",
      },
    ]);
  });
});
