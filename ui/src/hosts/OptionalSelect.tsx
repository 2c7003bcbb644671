import { Select } from "../kit";
import { showBidiControls } from "../text";

export interface OptionalSelectProps {
  id: string;
  /** The chosen record's id; null for the first option. */
  value: string | null;
  onChange: (id: string | null) => void;
  /** The first option's text: no record. */
  none: string;
  choices: ReadonlyArray<{ id: string; label: string }>;
  required?: boolean;
  autoFocus?: boolean;
}

/** A choice of one record by its id, or none of them. */
export function OptionalSelect({ id, value, onChange, none, choices, required, autoFocus }: OptionalSelectProps) {
  return (
    <Select
      id={id}
      data-autofocus={autoFocus ? "" : undefined}
      required={required}
      value={value ?? ""}
      onChange={(e) => onChange(e.target.value === "" ? null : e.target.value)}
    >
      <option value="">{none}</option>
      {choices.map((choice) => (
        <option key={choice.id} value={choice.id}>
          {showBidiControls(choice.label)}
        </option>
      ))}
    </Select>
  );
}
