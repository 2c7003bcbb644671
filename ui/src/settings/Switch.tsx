import { classNames } from "../kit";

export interface SwitchProps {
  checked: boolean;
  label: string;
  disabled?: boolean;
  describedBy?: string;
  onChange: (checked: boolean) => void;
}

/** An on/off button; a click reports the opposite of its state. */
export function Switch({ checked, label, disabled, describedBy, onChange }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      aria-describedby={describedBy}
      disabled={disabled}
      onClick={() => onChange(!checked)}
      className={classNames(
        "relative inline-flex h-5 w-9 shrink-0 items-center rounded-full border transition-colors",
        checked ? "border-ink-muted bg-ink-muted" : "border-hairline-tertiary bg-surface-1",
        disabled ? "cursor-not-allowed opacity-50" : "cursor-pointer",
      )}
    >
      <span
        aria-hidden="true"
        className={classNames(
          "absolute left-px size-3.5 rounded-full transition-transform",
          checked ? "translate-x-[18px] bg-canvas" : "bg-ink-subtle",
        )}
      />
    </button>
  );
}
