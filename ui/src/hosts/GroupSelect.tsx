import { texts } from "../text";
import { OptionalSelect } from "./OptionalSelect";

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
    <OptionalSelect
      id={id}
      value={value}
      onChange={onChange}
      none={texts.hosts.topLevel}
      choices={choices.map((choice) => ({ id: choice.id, label: choice.path }))}
      autoFocus={autoFocus}
    />
  );
}
