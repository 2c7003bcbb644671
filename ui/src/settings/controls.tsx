import { useId, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { TextInput } from "../kit";
import { isWholeSetting, useSettingsStore, type SettingKeysOf } from "../stores";
import { texts } from "../text";
import { SettingRow } from "./rows";
import { Switch } from "./Switch";

export type BooleanKey = SettingKeysOf<boolean>;
export type NumberKey = SettingKeysOf<number>;
export type TextKey = SettingKeysOf<string>;

// Enter commits like leaving the field; the later blur then finds nothing new.
const onEnter = (commit: () => void) => (event: KeyboardEvent<HTMLInputElement>) => {
  if (event.key === "Enter") {
    event.preventDefault();
    commit();
  }
};

/**
 * A field's text, started over from the stored value whenever that changes
 * (a save elsewhere, a failed save put back, a zoom shortcut).
 */
function useFieldText<T>(stored: T, show: (value: T) => string): [string, (text: string) => void] {
  const [text, setText] = useState(() => show(stored));
  const [shownFor, setShownFor] = useState(stored);
  if (!Object.is(shownFor, stored)) {
    setShownFor(stored);
    setText(show(stored));
  }
  return [text, setText];
}

export function SwitchSetting({ settingKey, label, hint }: { settingKey: BooleanKey; label: string; hint?: string }) {
  const value = useSettingsStore((s) => s[settingKey]);
  const set = useSettingsStore((s) => s.set);
  const hintId = useId();
  return (
    <SettingRow label={label} hint={hint} hintId={hintId}>
      <Switch checked={value} label={label} describedBy={hint ? hintId : undefined} onChange={(on) => set(settingKey, on)} />
    </SettingRow>
  );
}

/** A text field bound to one setting: saved trimmed when it loses the focus or on Enter. */
export function TextSettingInput({ settingKey, label }: { settingKey: TextKey; label: string }) {
  const stored = useSettingsStore((s) => s[settingKey]);
  const [text, setText] = useFieldText(stored, String);
  const commit = () => {
    const trimmed = text.trim();
    setText(trimmed);
    useSettingsStore.getState().set(settingKey, trimmed);
  };
  return (
    <TextInput
      aria-label={label}
      className="w-field"
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={commit}
      onKeyDown={onEnter(commit)}
    />
  );
}

export function TextSetting({ settingKey, label, hint }: { settingKey: TextKey; label: string; hint?: ReactNode }) {
  return (
    <SettingRow label={label} hint={hint}>
      <TextSettingInput settingKey={settingKey} label={label} />
    </SettingRow>
  );
}

export interface NumberSettingProps {
  settingKey: NumberKey;
  label: string;
  min: number;
  max: number;
  step?: number;
}

/**
 * A number field bound to one setting. A commit clamps into [min, max]; the
 * step only drives the arrows, so a typed 13.5 stays 13.5. A setting that
 * counts (scroll-back lines) takes whole numbers only: a fraction is refused
 * at the field with its message, and nothing is saved.
 */
export function NumberSetting({ settingKey, label, min, max, step = 1 }: NumberSettingProps) {
  const stored = useSettingsStore((s) => s[settingKey]);
  const [text, setText] = useFieldText(stored, String);
  const [refused, setRefused] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  const messageId = useId();
  const refuse = (wrong: boolean) => {
    setRefused(wrong);
    input.current?.setCustomValidity(wrong ? texts.settings.wholeNumber : "");
    if (wrong) input.current?.reportValidity();
  };
  const commit = () => {
    const trimmed = text.trim();
    const typed = trimmed === "" ? Number.NaN : Number(trimmed);
    if (!Number.isFinite(typed)) {
      refuse(false);
      setText(String(useSettingsStore.getState()[settingKey]));
      return;
    }
    if (isWholeSetting(settingKey) && !Number.isInteger(typed)) {
      refuse(true);
      return;
    }
    refuse(false);
    const value = Math.min(max, Math.max(min, typed));
    setText(String(value));
    useSettingsStore.getState().set(settingKey, value);
  };
  return (
    <SettingRow label={label}>
      <div className="flex flex-col items-end gap-1">
        <TextInput
          ref={input}
          type="number"
          aria-label={label}
          aria-invalid={refused || undefined}
          aria-describedby={refused ? messageId : undefined}
          className="w-field-sm"
          min={min}
          max={max}
          step={step}
          value={text}
          onChange={(e) => setText(e.target.value)}
          onBlur={commit}
          onKeyDown={onEnter(commit)}
        />
        {refused && (
          <div role="alert" id={messageId} className="text-meta text-critical-ink">
            {texts.settings.wholeNumber}
          </div>
        )}
      </div>
    </SettingRow>
  );
}
