import { useId, useState } from "react";
import { UiApi } from "../api";
import { runCommand } from "../commands";
import { Button, Select } from "../kit";
import { showErrorToast, useSettingsStore, useUiStore, useVaultStore } from "../stores";
import { texts } from "../text";
import { SettingRow, SettingsSection } from "./rows";
import { Switch } from "./Switch";

const t = texts.settings;

const autoLockChoices = [0, 5, 15, 30, 60, 240] as const;

function AutoLockRow() {
  const minutes = useSettingsStore((s) => s.autoLockMinutes);
  const set = useSettingsStore((s) => s.set);
  const hintId = useId();
  // A stored number none of the choices name (set elsewhere) is shown as it is.
  const choices: number[] = (autoLockChoices as readonly number[]).includes(minutes)
    ? [...autoLockChoices]
    : [...autoLockChoices, minutes].sort((a, b) => a - b);
  const labelOf = (n: number) =>
    n in t.autoLockOptions ? t.autoLockOptions[n as keyof typeof t.autoLockOptions] : t.autoLockOther(n);
  return (
    <SettingRow label={t.autoLock} hint={t.autoLockHint} hintId={hintId}>
      <div className="w-field">
        <Select
          aria-label={t.autoLock}
          aria-describedby={hintId}
          value={String(minutes)}
          onChange={(e) => set("autoLockMinutes", Number(e.target.value))}
        >
          {choices.map((n) => (
            <option key={n} value={String(n)}>
              {labelOf(n)}
            </option>
          ))}
        </Select>
      </div>
    </SettingRow>
  );
}

function KeychainRow({ available }: { available: boolean | null }) {
  const on = useVaultStore((s) => s.status?.unlockWithKeychain ?? false);
  const [busy, setBusy] = useState(false);
  const hintId = useId();
  const toggle = (next: boolean) => {
    if (next) {
      // The switch moves only once the dialog's answer reaches the vault store.
      useUiStore.getState().openDialog({ kind: "keychainUnlock" });
      return;
    }
    setBusy(true);
    UiApi.vaultSetKeychain(false)
      .then(
        (status) => useVaultStore.getState().apply(status),
        (failure: unknown) => {
          showErrorToast(t.saveFailed, failure);
          // Switching off can hold even when the keychain failed: show the setting as it is now.
          UiApi.vaultStatus().then(
            (status) => useVaultStore.getState().apply(status),
            () => {},
          );
        },
      )
      .finally(() => setBusy(false));
  };
  return (
    <SettingRow label={t.keychainUnlock} hint={available === false ? t.keychainMissing : t.keychainHint} hintId={hintId}>
      <Switch
        checked={on}
        label={t.keychainUnlock}
        describedBy={hintId}
        disabled={busy || (!on && available !== true)}
        onChange={toggle}
      />
    </SettingRow>
  );
}

export function SecuritySection({ keychainAvailable }: { keychainAvailable: boolean | null }) {
  return (
    <SettingsSection title={t.sections.security}>
      <AutoLockRow />
      <KeychainRow available={keychainAvailable} />
      <div className="flex flex-wrap gap-2 py-3">
        <Button onClick={() => useUiStore.getState().openDialog({ kind: "changePassword" })}>{t.changePassword}</Button>
        <Button onClick={() => runCommand("lock")}>{t.lockNow}</Button>
      </div>
    </SettingsSection>
  );
}
