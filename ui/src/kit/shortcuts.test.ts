import { describe, expect, it } from "vitest";
import { detectMac, matchShortcut, shortcutLabel, shortcuts, type ShortcutId } from "./shortcuts";

type Mods = { ctrl?: boolean; meta?: boolean; shift?: boolean; alt?: boolean };
const press = (code: string, { ctrl = false, meta = false, shift = false, alt = false }: Mods = {}) => ({
  code,
  ctrlKey: ctrl,
  metaKey: meta,
  shiftKey: shift,
  altKey: alt,
});

describe("matchShortcut", () => {
  it.each<[string, boolean, ReturnType<typeof press>, ReturnType<typeof matchShortcut>]>([
    ["Ctrl+Shift+B toggles the sidebar elsewhere", false, press("KeyB", { ctrl: true, shift: true }), "sidebar"],
    ["Ctrl+B matches nothing elsewhere", false, press("KeyB", { ctrl: true }), null],
    ["⌘B toggles the sidebar on a Mac", true, press("KeyB", { meta: true }), "sidebar"],
    ["Ctrl+B is not ⌘B on a Mac", true, press("KeyB", { ctrl: true }), null],
    ["⇧⌘D splits down on a Mac", true, press("KeyD", { meta: true, shift: true }), "splitDown"],
    ["⌘D splits right on a Mac", true, press("KeyD", { meta: true }), "splitRight"],
    ["Ctrl+Shift+D splits right elsewhere", false, press("KeyD", { ctrl: true, shift: true }), "splitRight"],
    ["Ctrl+K with Shift held matches nothing", false, press("KeyK", { ctrl: true, shift: true }), null],
    ["Ctrl+K with the Super key held matches nothing", false, press("KeyK", { ctrl: true, meta: true }), null],
    // Dvorak: the key at the US K position types t; the key that types k sits at V.
    ["Ctrl and the Dvorak t key opens the palette", false, press("KeyK", { ctrl: true }), "palette"],
    ["Ctrl and the Dvorak k key does not", false, press("KeyV", { ctrl: true }), null],
    ["Ctrl+Tab is the next tab on a Mac too", true, press("Tab", { ctrl: true }), "nextTab"],
    ["Ctrl+Shift+Tab the previous one", false, press("Tab", { ctrl: true, shift: true }), "previousTab"],
    ["Ctrl+, opens the settings", false, press("Comma", { ctrl: true }), "settings"],
    ["Ctrl+0 resets the zoom", false, press("Digit0", { ctrl: true }), "zoomReset"],
    ["Alt+Shift+← moves to the left pane", false, press("ArrowLeft", { alt: true, shift: true }), "paneLeft"],
    ["Alt+3 selects tab 3", false, press("Digit3", { alt: true }), { tab: 3 }],
    ["⌘9 selects tab 9 on a Mac", true, press("Digit9", { meta: true }), { tab: 9 }],
    ["Alt+0 selects no tab", false, press("Digit0", { alt: true }), null],
    ["Alt+Shift+1 selects no tab", false, press("Digit1", { alt: true, shift: true }), null],
    ["Alt+1 is no tab on a Mac", true, press("Digit1", { alt: true }), null],
  ])("%s", (_name, mac, event, expected) => {
    expect(matchShortcut(event, mac)).toEqual(expected);
  });
});

describe("shortcutLabel", () => {
  // The key hints as views show them, on each platform.
  const labels: Record<ShortcutId, [string, string]> = {
    palette: ["Ctrl+K", "⌘K"],
    paletteAlt: ["Ctrl+Shift+P", "⇧⌘P"],
    lock: ["Ctrl+Shift+L", "⇧⌘L"],
    settings: ["Ctrl+,", "⌘,"],
    sidebar: ["Ctrl+Shift+B", "⌘B"],
    search: ["Ctrl+Shift+O", "⌘O"],
    newTab: ["Ctrl+Shift+T", "⌘T"],
    closePane: ["Ctrl+Shift+W", "⌘W"],
    nextTab: ["Ctrl+Tab", "⌃Tab"],
    previousTab: ["Ctrl+Shift+Tab", "⌃⇧Tab"],
    splitRight: ["Ctrl+Shift+D", "⌘D"],
    splitDown: ["Ctrl+Shift+E", "⇧⌘D"],
    paneLeft: ["Alt+Shift+←", "⌥⇧←"],
    paneRight: ["Alt+Shift+→", "⌥⇧→"],
    paneUp: ["Alt+Shift+↑", "⌥⇧↑"],
    paneDown: ["Alt+Shift+↓", "⌥⇧↓"],
    copy: ["Ctrl+Shift+C", "⌘C"],
    paste: ["Ctrl+Shift+V", "⌘V"],
    find: ["Ctrl+Shift+F", "⌘F"],
    zoomIn: ["Ctrl++", "⌘+"],
    zoomOut: ["Ctrl+\u2212", "⌘\u2212"],
    zoomReset: ["Ctrl+0", "⌘0"],
  };

  it("labels all 22 shortcuts in table order on both platforms", () => {
    expect(shortcuts.map((s) => s.id)).toEqual(Object.keys(labels));
    for (const { id } of shortcuts) {
      expect([shortcutLabel(id, false), shortcutLabel(id, true)]).toEqual(labels[id]);
    }
  });

  it("puts a Mac's symbols in the order ⌃⌥⇧⌘", () => {
    expect(shortcutLabel({ ctrl: true, alt: true, shift: true, mod: true, key: "K" }, true)).toBe("⌃⌥⇧⌘K");
    expect(shortcutLabel({ ctrl: true, alt: true, shift: true, key: "K" }, false)).toBe("Ctrl+Alt+Shift+K");
  });

  it("every shortcut matches the event of its own binding, and no other comes first", () => {
    for (const mac of [false, true]) {
      for (const entry of shortcuts) {
        const binding = mac ? entry.mac : entry.key;
        const code = /^[A-Z]$/.test(binding.key) ? `Key${binding.key}` : /^\d$/.test(binding.key) ? `Digit${binding.key}` : binding.key;
        const event = press(code, {
          ctrl: !!binding.ctrl || (!mac && !!binding.mod),
          meta: mac && !!binding.mod,
          shift: !!binding.shift,
          alt: !!binding.alt,
        });
        expect(matchShortcut(event, mac)).toBe(entry.id);
      }
    }
  });
});

describe("detectMac", () => {
  it.each([
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15", true],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)", false],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36", false],
    ["Mozilla/5.0 (X11; Linux x86_64; like Mac OS X)", false],
  ])("%s is a Mac: %s", (ua, mac) => {
    expect(detectMac(ua)).toBe(mac);
  });
});
