import type { Settings } from "../stores";
import type { SearchColors, WidgetOptions, WidgetPalette } from "./widget";

export const BUILT_IN_FONT = "JetBrains Mono";

const PALETTE: Array<[keyof WidgetPalette, string]> = [
  ["background", "--term-background"],
  ["foreground", "--term-foreground"],
  ["cursor", "--term-cursor"],
  ["cursorAccent", "--term-cursor-text"],
  ["selectionBackground", "--term-selection"],
  ...(["black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"] as const).flatMap(
    (name): Array<[keyof WidgetPalette, string]> => [
      [name, `--term-${name}`],
      [`bright${name.charAt(0).toUpperCase()}${name.slice(1)}` as keyof WidgetPalette, `--term-bright-${name}`],
    ],
  ),
];

/** The chosen font first (quotes dropped), then the built-in one and the system's. */
export function fontFamilyList(setting: string): string {
  const chosen = setting.trim().replace(/"/g, "");
  const rest = `"${BUILT_IN_FONT}", ui-monospace, monospace`;
  return chosen === "" ? rest : `"${chosen}", ${rest}`;
}

export function readPalette(): WidgetPalette {
  const style = getComputedStyle(document.documentElement);
  const palette = {} as WidgetPalette;
  for (const [entry, property] of PALETTE) palette[entry] = style.getPropertyValue(property).trim();
  return palette;
}

export function readSearchColors(): SearchColors {
  const style = getComputedStyle(document.documentElement);
  return { match: style.getPropertyValue("--find-match").trim(), active: style.getPropertyValue("--find-active").trim() };
}

/** The settings the widget is drawn with; a change of any of them redraws every terminal. */
export const terminalSettingKeys = ["fontFamily", "fontSize", "lineHeight", "cursorStyle", "cursorBlink", "scrollback"] as const;

export type TerminalSettings = Pick<Settings, (typeof terminalSettingKeys)[number]>;

export function widgetOptions(settings: TerminalSettings): WidgetOptions {
  return {
    fontFamily: fontFamilyList(settings.fontFamily),
    fontSize: settings.fontSize,
    lineHeight: settings.lineHeight,
    cursorStyle: (["block", "bar", "underline"].includes(settings.cursorStyle) ? settings.cursorStyle : "block") as WidgetOptions["cursorStyle"],
    cursorBlink: settings.cursorBlink,
    scrollback: settings.scrollback,
    theme: readPalette(),
  };
}
