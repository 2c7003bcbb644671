import { Select } from "../kit";
import { texts } from "../text";

/** "Top level" and then every group by its path. */
export function GroupSelect({
  id,
  value,
  onChange,
  choices,
  autoFocus,
}: {
  id: string;
  value: string | null;
  onChange: (id: string | null) => void;
  choices: ReadonlyArray<{ id: string; path: string }>;
  autoFocus?: boolean;
}) {
  return (
    <Select
      id={id}
      data-autofocus={autoFocus ? "" : undefined}
      value={value ?? ""}
      onChange={(e) => onChange(e.target.value === "" ? null : e.target.value)}
    >
      <option value="">{texts.hosts.topLevel}</option>
      {choices.map((choice) => (
        <option key={choice.id} value={choice.id}>
          {choice.path}
        </option>
      ))}
    </Select>
  );
}
