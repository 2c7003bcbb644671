import { UiApi } from "../api";
import { texts } from "../text";
import { createStore } from "./registry";
import { showErrorToast } from "./toasts";

export const settingDefaults = {
  fontFamily: "",
  fontSize: 14,
  lineHeight: 1.2,
  cursorStyle: "block",
  cursorBlink: true,
  scrollback: 10000,
  copyOnSelect: false,
  rightClickPaste: false,
  warnMultiline: true,
  bell: false,
  defaultUser: "",
  ctrlKToShell: false,
  sidebarHidden: false,
  autoReconnect: true,
  autoLockMinutes: 15,
  sessionLogDir: "",
};

export type Settings = typeof settingDefaults;
export type SettingKey = keyof Settings;

export const fontSizeRange = { min: 8, max: 32 } as const;

const settingKeys = Object.keys(settingDefaults) as SettingKey[];

/** The settings whose value is of type T. */
export type SettingKeysOf<T> = { [K in SettingKey]: Settings[K] extends T ? K : never }[SettingKey];
type NumberKey = SettingKeysOf<number>;

// A stored number outside what its reader can use counts as unreadable: a
// text size of 0, a line height below 1 (the terminal widget refuses it, and
// throws on every later change of options), a negative or fractional
// scroll-back would break every terminal. Counts are whole numbers.
const numberRanges: Record<NumberKey, { min: number; max: number; whole?: boolean }> = {
  fontSize: fontSizeRange,
  lineHeight: { min: 1, max: Number.MAX_VALUE },
  scrollback: { min: 0, max: Number.MAX_SAFE_INTEGER, whole: true },
  autoLockMinutes: { min: 0, max: Number.MAX_SAFE_INTEGER, whole: true },
};

/** The setting counts something: only a whole number is a value of it. */
export function isWholeSetting(key: NumberKey): boolean {
  return numberRanges[key].whole === true;
}

const DECIMAL = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;

function inRange(key: NumberKey, value: number): boolean {
  const range = numberRanges[key];
  if (range.whole && !Number.isInteger(value)) return false;
  if (value < range.min) return false;
  return value <= range.max;
}

/** The value of one stored text: a boolean only for "true", a number that does not parse is the default. */
export function parseSetting<K extends SettingKey>(key: K, text: string | undefined): Settings[K] {
  const fallback = settingDefaults[key];
  if (text === undefined) return fallback;
  switch (typeof fallback) {
    case "boolean":
      return (text === "true") as Settings[K];
    case "number": {
      const trimmed = text.trim();
      // Only decimal text: Number("") is 0 and Number("0x10") is 16.
      const value = DECIMAL.test(trimmed) ? Number(trimmed) : Number.NaN;
      const usable = Number.isFinite(value) && inRange(key as NumberKey, value);
      return (usable ? value : fallback) as Settings[K];
    }
    default:
      return text as Settings[K];
  }
}

export function settingText(value: string | number | boolean): string {
  return String(value);
}

interface SettingsState extends Settings {
  load: () => Promise<void>;
  set: <K extends SettingKey>(key: K, value: Settings[K]) => void;
}

export const useSettingsStore = createStore<SettingsState>((setState, get) => ({
  ...settingDefaults,
  load: async () => {
    let stored: Record<string, string>;
    try {
      stored = await UiApi.settingsAll();
    } catch {
      return;
    }
    const next: Partial<Settings> = {};
    for (const key of settingKeys) {
      const text = stored[key];
      (next as Record<string, unknown>)[key] = parseSetting(key, typeof text === "string" ? text : undefined);
    }
    setState(next);
  },
  set: (key, value) => {
    const previous = get()[key];
    if (Object.is(previous, value)) return;
    setState({ [key]: value } as Partial<Settings>);
    UiApi.settingsSet(key, settingText(value)).catch((failure: unknown) => {
      setState({ [key]: previous } as Partial<Settings>);
      showErrorToast(texts.settings.saveFailed, failure);
    });
  },
}));
