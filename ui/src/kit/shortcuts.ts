// Every key combination of the page, defined once. Matching goes by the
// physical key (the event's code), so a shortcut sits at the same place on
// every keyboard layout.

export interface KeySpec {
  /** Control on Windows and Linux, Command on a Mac. */
  mod?: boolean;
  /** Control on every platform. */
  ctrl?: boolean;
  shift?: boolean;
  alt?: boolean;
  /** "A".."Z" and "0".."9" stand for KeyA and Digit0; any other name is a key code. */
  key: string;
}

type KeyEventLike = Pick<KeyboardEvent, "code" | "ctrlKey" | "metaKey" | "shiftKey" | "altKey">;

export function detectMac(userAgent: string): boolean {
  const ua = userAgent.toLowerCase();
  return ua.includes("mac") && !ua.includes("windows") && !ua.includes("linux");
}

export const isMac: boolean = typeof navigator === "undefined" ? false : detectMac(navigator.userAgent);

const k = (key: string, mods: Omit<KeySpec, "key"> = {}): KeySpec => ({ ...mods, key });
const mod = { mod: true };
const modShift = { mod: true, shift: true };
const altShift = { alt: true, shift: true };

// [id, Windows and Linux, Mac]
const table = [
  ["palette", k("K", mod), k("K", mod)],
  ["paletteAlt", k("P", modShift), k("P", modShift)],
  ["lock", k("L", modShift), k("L", modShift)],
  ["settings", k("Comma", mod), k("Comma", mod)],
  ["sidebar", k("B", modShift), k("B", mod)],
  ["search", k("O", modShift), k("O", mod)],
  ["newTab", k("T", modShift), k("T", mod)],
  ["closePane", k("W", modShift), k("W", mod)],
  ["nextTab", k("Tab", { ctrl: true }), k("Tab", { ctrl: true })],
  ["previousTab", k("Tab", { ctrl: true, shift: true }), k("Tab", { ctrl: true, shift: true })],
  ["splitRight", k("D", modShift), k("D", mod)],
  ["splitDown", k("E", modShift), k("D", modShift)],
  ["paneLeft", k("ArrowLeft", altShift), k("ArrowLeft", altShift)],
  ["paneRight", k("ArrowRight", altShift), k("ArrowRight", altShift)],
  ["paneUp", k("ArrowUp", altShift), k("ArrowUp", altShift)],
  ["paneDown", k("ArrowDown", altShift), k("ArrowDown", altShift)],
  ["copy", k("C", modShift), k("C", mod)],
  ["paste", k("V", modShift), k("V", mod)],
  ["find", k("F", modShift), k("F", mod)],
  ["zoomIn", k("Equal", mod), k("Equal", mod)],
  ["zoomOut", k("Minus", mod), k("Minus", mod)],
  ["zoomReset", k("0", mod), k("0", mod)],
] as const;

export type ShortcutId = (typeof table)[number][0];

export const shortcuts: ReadonlyArray<{ id: ShortcutId; key: KeySpec; mac: KeySpec }> = table.map(([id, key, mac]) => ({
  id,
  key,
  mac,
}));

/** The key code a binding names. */
export function keyCode(key: string): string {
  if (/^[A-Z]$/.test(key)) return `Key${key}`;
  if (/^[0-9]$/.test(key)) return `Digit${key}`;
  return key;
}

/** True when the event is exactly this combination: no modifier more, none less. */
export function matchesKey(event: KeyEventLike, binding: KeySpec, mac: boolean = isMac): boolean {
  const wantCtrl = !!binding.ctrl || (!mac && !!binding.mod);
  const wantMeta = mac && !!binding.mod;
  return (
    event.ctrlKey === wantCtrl &&
    event.metaKey === wantMeta &&
    event.shiftKey === !!binding.shift &&
    event.altKey === !!binding.alt &&
    event.code === keyCode(binding.key)
  );
}

export type ShortcutMatch = ShortcutId | { tab: number };

/** The shortcut an event is, a tab number (Alt+1..9, Command+1..9 on a Mac), or null. */
export function matchShortcut(event: KeyEventLike, mac: boolean = isMac): ShortcutMatch | null {
  for (const entry of shortcuts) if (matchesKey(event, mac ? entry.mac : entry.key, mac)) return entry.id;
  const digit = /^Digit([1-9])$/.exec(event.code)?.[1];
  if (digit !== undefined && matchesKey(event, mac ? k(digit, mod) : k(digit, { alt: true }), mac)) return { tab: Number(digit) };
  return null;
}

const keyDisplay: Record<string, string> = {
  Comma: ",",
  Equal: "+",
  Minus: "\u2212",
  ArrowLeft: "←",
  ArrowRight: "→",
  ArrowUp: "↑",
  ArrowDown: "↓",
};

/** The key hint views show: "Ctrl+Shift+B" elsewhere, "⇧⌘D" on a Mac. */
export function shortcutLabel(shortcut: ShortcutId | KeySpec, mac: boolean = isMac): string {
  let binding: KeySpec;
  if (typeof shortcut === "string") {
    const entry = shortcuts.find((s) => s.id === shortcut);
    if (!entry) return "";
    binding = mac ? entry.mac : entry.key;
  } else binding = shortcut;
  const key = keyDisplay[binding.key] ?? binding.key;
  if (mac) return `${binding.ctrl ? "⌃" : ""}${binding.alt ? "⌥" : ""}${binding.shift ? "⇧" : ""}${binding.mod ? "⌘" : ""}${key}`;
  const parts: string[] = [];
  if (binding.mod || binding.ctrl) parts.push("Ctrl");
  if (binding.alt) parts.push("Alt");
  if (binding.shift) parts.push("Shift");
  parts.push(key);
  return parts.join("+");
}
