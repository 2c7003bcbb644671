import { UiApi } from "../api";
import { createStore } from "./registry";

// The one preference kept in the web view's local storage, so that it is
// known before the first paint. public/theme-boot.js applies the same rule
// to the same key before the page's script runs: change both together.

export type ThemePref = "dark" | "light" | "system";
export type Theme = "dark" | "light";

export const THEME_KEY = "zevrol.theme";
export const LIGHT_QUERY = "(prefers-color-scheme: light)";

export function readThemePreference(): ThemePref {
  try {
    const stored = window.localStorage.getItem(THEME_KEY);
    return stored === "light" || stored === "system" ? stored : "dark";
  } catch {
    return "dark";
  }
}

function systemIsLight(): boolean {
  try {
    return typeof window.matchMedia === "function" && window.matchMedia(LIGHT_QUERY).matches;
  } catch {
    return false;
  }
}

export function effectiveTheme(pref: ThemePref): Theme {
  if (pref === "system") return systemIsLight() ? "light" : "dark";
  return pref;
}

/**
 * Draws the page in `theme` and tells the window the choice: for "system" no
 * theme (null), so the window follows the desktop's own colour scheme and the
 * page's media query keeps reading the desktop rather than our last choice.
 */
export function applyTheme(theme: Theme, pref: ThemePref): void {
  document.documentElement.setAttribute("data-theme", theme);
  if (UiApi.isDesktop()) {
    UiApi.setWindowTheme(pref === "system" ? null : theme).catch(() => {
      // The frame keeps its own theme; the page is drawn in ours anyway.
    });
  }
}

interface ThemeState {
  pref: ThemePref;
  theme: Theme;
  setPref: (pref: ThemePref) => void;
}

export const useThemeStore = createStore<ThemeState>((set) => {
  const pref = readThemePreference();
  return {
    pref,
    theme: effectiveTheme(pref),
    setPref: (next) => {
      try {
        window.localStorage.setItem(THEME_KEY, next);
      } catch {
        // Not remembered; the choice lasts until the page is reloaded.
      }
      const theme = effectiveTheme(next);
      applyTheme(theme, next);
      set({ pref: next, theme });
    },
  };
});

/** Start-up: apply the theme and follow the system while the choice is "system". Returns the stop operation. */
export function startTheme(): () => void {
  const { theme, pref } = useThemeStore.getState();
  applyTheme(theme, pref);
  if (typeof window.matchMedia !== "function") return () => {};
  const query = window.matchMedia(LIGHT_QUERY);
  const onChange = () => {
    const { pref, setPref } = useThemeStore.getState();
    if (pref === "system") setPref("system");
  };
  query.addEventListener("change", onChange);
  return () => query.removeEventListener("change", onChange);
}
