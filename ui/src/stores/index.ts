export { resetAllStores } from "./registry";
export { useToastStore, showToast, showErrorToast, TOAST_LIFETIME_MS, type Toast, type ToastRequest } from "./toasts";
export { useUiStore, closeDialogOf, type DialogRequest } from "./ui";
export {
  useSettingsStore,
  settingDefaults,
  parseSetting,
  isWholeSetting,
  fontSizeRange,
  type Settings,
  type SettingKey,
  type SettingKeysOf,
} from "./settings";
export {
  useThemeStore,
  readThemePreference,
  effectiveTheme,
  applyTheme,
  startTheme,
  THEME_KEY,
  type Theme,
  type ThemePref,
} from "./theme";
export { useVaultStore, phaseOf, type VaultPhase } from "./vault";
export { useKeysStore } from "./keys";
export { useTabsStore, activeSessionId, tabSessionIds, connectedSessionsIn, type Tab, type PageName } from "./tabs";
export { layoutGeometry, type LayoutNode, type LayoutGeometry, type Rect, type Divider } from "./layout";
export {
  useSessionsStore,
  countConnected,
  isConnected,
  takeFirstCommand,
  setSessionDisposer,
  disposeSession,
  type Session,
} from "./sessions";
