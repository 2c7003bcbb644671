import { useEffect, useState } from "react";
import { UiApi, type AppInfo } from "../api";
import { Button, CopyButton, PageFrame, SegmentedControl } from "../kit";
import { fontSizeRange, showErrorToast, useSettingsStore, useThemeStore, type ThemePref } from "../stores";
import { texts } from "../text";
import { NumberSetting, SwitchSetting, TextSettingInput, TextSetting } from "./controls";
import { KnownServersSection } from "./KnownServersSection";
import { SettingRow, SettingsSection } from "./rows";
import { SecuritySection } from "./SecuritySection";

const t = texts.settings;

const themeOptions: ReadonlyArray<{ value: ThemePref; label: string }> = [
  { value: "dark", label: t.themes.dark },
  { value: "light", label: t.themes.light },
  { value: "system", label: t.themes.system },
];

type CursorStyle = "block" | "bar" | "underline";
const cursorOptions: ReadonlyArray<{ value: CursorStyle; label: string }> = [
  { value: "block", label: t.cursorStyles.block },
  { value: "bar", label: t.cursorStyles.bar },
  { value: "underline", label: t.cursorStyles.underline },
];

function AppearanceSection() {
  const pref = useThemeStore((s) => s.pref);
  const setPref = useThemeStore((s) => s.setPref);
  return (
    <SettingsSection title={t.sections.appearance}>
      <SettingRow label={t.theme}>
        <SegmentedControl label={t.theme} value={pref} options={themeOptions} onChange={setPref} />
      </SettingRow>
    </SettingsSection>
  );
}

function TerminalSection() {
  const cursorStyle = useSettingsStore((s) => s.cursorStyle);
  const set = useSettingsStore((s) => s.set);
  return (
    <SettingsSection title={t.sections.terminal}>
      <TextSetting settingKey="fontFamily" label={t.fontFamily} hint={t.fontFamilyHint} />
      <NumberSetting settingKey="fontSize" label={t.fontSize} min={fontSizeRange.min} max={fontSizeRange.max} />
      <NumberSetting settingKey="lineHeight" label={t.lineHeight} min={1} max={2} step={0.05} />
      <SettingRow label={t.cursorStyle}>
        <SegmentedControl
          label={t.cursorStyle}
          value={cursorStyle as CursorStyle}
          options={cursorOptions}
          onChange={(style) => set("cursorStyle", style)}
        />
      </SettingRow>
      <SwitchSetting settingKey="cursorBlink" label={t.cursorBlink} />
      <NumberSetting settingKey="scrollback" label={t.scrollback} min={100} max={200000} step={100} />
      <SwitchSetting settingKey="copyOnSelect" label={t.copyOnSelect} />
      <SwitchSetting settingKey="rightClickPaste" label={t.rightClickPaste} hint={t.rightClickPasteHint} />
      <SwitchSetting settingKey="warnMultiline" label={t.warnMultiline} />
      <SwitchSetting settingKey="ctrlKToShell" label={t.ctrlKToShell} hint={t.ctrlKToShellHint} />
      <SwitchSetting settingKey="bell" label={t.bell} />
    </SettingsSection>
  );
}

function ConnectionSection({ logDir }: { logDir: string | null }) {
  const chooseFolder = () => {
    UiApi.pickFolder(t.pickLogDir).then(
      (folder) => {
        if (typeof folder === "string" && folder !== "") useSettingsStore.getState().set("sessionLogDir", folder);
      },
      (failure: unknown) => showErrorToast(t.logDir, failure),
    );
  };
  return (
    <SettingsSection title={t.sections.connection}>
      <TextSetting settingKey="defaultUser" label={t.defaultUser} hint={t.defaultUserHint} />
      <SwitchSetting settingKey="autoReconnect" label={t.autoReconnect} hint={t.autoReconnectHint} />
      <SettingRow label={t.logDir} hint={logDir ? t.logDirHint(logDir) : undefined}>
        <TextSettingInput settingKey="sessionLogDir" label={t.logDir} />
        <Button onClick={chooseFolder}>{t.choose}</Button>
      </SettingRow>
    </SettingsSection>
  );
}

function AboutSection({ info }: { info: AppInfo | null }) {
  return (
    <SettingsSection title={t.sections.about}>
      <SettingRow label={t.version}>
        <span className="selectable font-mono">{info?.version ?? ""}</span>
      </SettingRow>
      {info?.dbPath && (
        <SettingRow label={t.database}>
          <span className="selectable break-all font-mono text-meta">{info.dbPath}</span>
          <CopyButton text={info.dbPath} label={t.copyPath} />
        </SettingRow>
      )}
    </SettingsSection>
  );
}

/** The settings page tab; what it asks the back end it asks afresh each time it is built. */
export function SettingsPage() {
  const [info, setInfo] = useState<AppInfo | null>(null);
  const [keychainAvailable, setKeychainAvailable] = useState<boolean | null>(null);
  useEffect(() => {
    let live = true;
    UiApi.appInfo().then(
      (answer) => live && setInfo(answer),
      () => {
        // No version, no database row and no folder in the log hint.
      },
    );
    UiApi.vaultKeychainAvailable().then(
      (answer) => live && setKeychainAvailable(answer === true),
      () => live && setKeychainAvailable(false),
    );
    return () => {
      live = false;
    };
  }, []);
  return (
    <PageFrame title={t.title}>
      <AppearanceSection />
      <TerminalSection />
      <ConnectionSection logDir={info?.logDir ?? null} />
      <SecuritySection keychainAvailable={keychainAvailable} />
      <KnownServersSection />
      <AboutSection info={info} />
    </PageFrame>
  );
}
