import bootScript from "../../public/theme-boot.js?raw";
import { afterEach, describe, expect, it } from "vitest";
import { setBridge } from "../api";
import { FakeBridge } from "../api/fake";
import { installColorScheme, removeColorScheme } from "../test/media";
import { effectiveTheme, readThemePreference, startTheme, useThemeStore } from "./theme";


function runBootScript(): string | null {
  document.documentElement.removeAttribute("data-theme");
  // The script as the page shell loads it, run in this document.
  // eslint-disable-next-line no-new-func
  new Function(bootScript)();
  return document.documentElement.getAttribute("data-theme");
}

function breakStorage(): () => void {
  const original = Object.getOwnPropertyDescriptor(window, "localStorage");
  Object.defineProperty(window, "localStorage", {
    configurable: true,
    get() {
      throw new DOMException("denied", "SecurityError");
    },
  });
  return () => {
    if (original) Object.defineProperty(window, "localStorage", original);
  };
}

afterEach(() => removeColorScheme());

// The boot script and ThemeStore must give the same theme for every case.
describe.each([
  ["theme-boot.js", () => runBootScript()],
  ["ThemeStore", () => effectiveTheme(readThemePreference())],
])("%s", (_name, themeNow) => {
  it.each([
    ["light", false, "light"],
    ["light", true, "light"],
    ["system", true, "light"],
    ["system", false, "dark"],
    ["dark", true, "dark"],
    ["", true, "dark"],
    ["Light", true, "dark"],
    ["sepia", true, "dark"],
    [null, true, "dark"],
  ])("stored %j with a light system %s gives %s", (stored, systemLight, expected) => {
    installColorScheme(systemLight);
    if (stored !== null) window.localStorage.setItem("zevrol.theme", stored);
    expect(themeNow()).toBe(expected);
  });

  it("is dark when storage cannot be read, even on a light system", () => {
    installColorScheme(true);
    const restore = breakStorage();
    try {
      expect(themeNow()).toBe("dark");
    } finally {
      restore();
    }
  });

  it("is dark for 'system' without a media-query facility", () => {
    removeColorScheme();
    window.localStorage.setItem("zevrol.theme", "system");
    expect(themeNow()).toBe("dark");
  });
});

describe("ThemeStore", () => {
  it("stores the choice and applies it to the root element", () => {
    installColorScheme(false);
    useThemeStore.getState().setPref("light");
    expect(window.localStorage.getItem("zevrol.theme")).toBe("light");
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    expect(useThemeStore.getState()).toMatchObject({ pref: "light", theme: "light" });
  });

  it("follows the system while the choice is 'system', and only then", () => {
    const media = installColorScheme(false);
    const stop = startTheme();
    try {
      useThemeStore.getState().setPref("system");
      expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
      media.setLight(true);
      expect(document.documentElement.getAttribute("data-theme")).toBe("light");
      expect(useThemeStore.getState().theme).toBe("light");
      useThemeStore.getState().setPref("dark");
      media.setLight(false);
      media.setLight(true);
      expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    } finally {
      stop();
    }
  });

  it("still applies a choice it cannot store", () => {
    installColorScheme(false);
    const restore = breakStorage();
    try {
      useThemeStore.getState().setPref("light");
    } finally {
      restore();
    }
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
  });

  it("tells the window the theme chosen, and no theme for 'system' so the window follows the desktop", () => {
    installColorScheme(false);
    const bridge = new FakeBridge();
    bridge.desktop = true;
    bridge.on("plugin:window_theme", null);
    setBridge(bridge);
    for (const pref of ["dark", "system", "light", "system"] as const) useThemeStore.getState().setPref(pref);
    expect(bridge.callsOf("plugin:window_theme").map((c) => c.args)).toEqual([
      { theme: "dark" },
      { theme: null },
      { theme: "light" },
      { theme: null },
    ]);
  });
});
