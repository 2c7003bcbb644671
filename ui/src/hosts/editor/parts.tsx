import { Plus, Trash2 } from "lucide-react";
import type { ReactNode } from "react";
import { hostColors } from "../../api";
import { Button, IconButton, TextInput, classNames } from "../../kit";
import { texts } from "../../text";
import type { EnvRow } from "./fields";

export function FormSection({ title, children }: { title: string; children: ReactNode }) {
  return (
    <fieldset className="card flex min-w-0 flex-col gap-4 p-4">
      <legend className="float-left mb-0 text-title font-semibold">{title}</legend>
      {children}
    </fieldset>
  );
}

/** A hint with one small action beside it. */
export function HintAction({ text, action, onAction }: { text: string; action: string; onAction: () => void }) {
  return (
    <span className="flex flex-wrap items-center gap-2">
      <span>{text}</span>
      <Button size="sm" variant="ghost" onClick={onAction}>
        {action}
      </Button>
    </span>
  );
}

export function ColorPicker({ value, onChange }: { value: string; onChange: (color: string) => void }) {
  return (
    <div role="radiogroup" aria-label={texts.hostForm.color} className="flex flex-wrap gap-1.5">
      {hostColors.map((color) => {
        const name = texts.hostForm.colors[color];
        const chosen = color === value;
        return (
          <button
            key={color}
            type="button"
            role="radio"
            aria-checked={chosen}
            aria-label={name}
            title={name}
            onClick={() => onChange(color)}
            className={classNames(
              "flex size-7 items-center justify-center rounded-sm border-2",
              chosen ? "border-ink" : "border-transparent hover:border-hairline-tertiary",
            )}
          >
            <span
              aria-hidden="true"
              className={classNames("size-4 rounded-xs", color === "none" && "border border-hairline-tertiary")}
              style={color === "none" ? undefined : { background: `var(--host-${color})` }}
            />
          </button>
        );
      })}
    </div>
  );
}

/** The variable rows; `null` while they are not loaded, and then nothing can be added. */
export function EnvRows({ rows, onChange }: { rows: EnvRow[] | null; onChange: (rows: EnvRow[]) => void }) {
  const set = (index: number, change: Partial<EnvRow>) =>
    rows && onChange(rows.map((row, i) => (i === index ? { ...row, ...change } : row)));
  return (
    <div className="flex flex-col gap-2">
      {(rows ?? []).map((row, index) => (
        // Rows have no identity of their own; their place is it.
        <div key={index} className="flex items-center gap-2">
          <TextInput
            mono
            className="w-field-sm shrink-0"
            placeholder={texts.hostForm.envName}
            aria-label={texts.hostForm.envName}
            value={row.name}
            onChange={(e) => set(index, { name: e.target.value })}
          />
          <TextInput
            mono
            placeholder={texts.hostForm.envValue}
            aria-label={texts.hostForm.envValue}
            value={row.value}
            onChange={(e) => set(index, { value: e.target.value })}
          />
          <IconButton label={texts.hostForm.removeEnv(row.name.trim())} onClick={() => onChange((rows ?? []).filter((_, i) => i !== index))}>
            <Trash2 className="size-icon" aria-hidden="true" />
          </IconButton>
        </div>
      ))}
      <div>
        <Button size="sm" disabled={rows === null} onClick={() => rows && onChange([...rows, { name: "", value: "" }])}>
          <Plus className="size-icon-sm" aria-hidden="true" />
          {texts.hostForm.addEnv}
        </Button>
      </div>
    </div>
  );
}
