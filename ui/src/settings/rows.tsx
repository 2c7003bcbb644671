import { useId, type ReactNode } from "react";

/** A card of rows with its title as a heading and as its accessible name. */
export function SettingsSection({ title, children }: { title: string; children: ReactNode }) {
  const id = useId();
  return (
    <section aria-labelledby={id} className="card flex flex-col px-5 py-4">
      <h2 id={id} className="pb-2 text-title font-semibold">
        {title}
      </h2>
      <div className="flex flex-col divide-y divide-hairline">{children}</div>
    </section>
  );
}

export interface SettingRowProps {
  label: ReactNode;
  hint?: ReactNode;
  hintId?: string;
  children: ReactNode;
}

/** The label and hint on the left, the control on the right; wraps when narrow. */
export function SettingRow({ label, hint, hintId, children }: SettingRowProps) {
  return (
    <div className="flex flex-wrap items-center justify-between gap-x-6 gap-y-2 py-3">
      <div className="flex min-w-field max-w-prose flex-1 flex-col">
        <span>{label}</span>
        {hint && (
          <span id={hintId} className="text-meta text-ink-subtle">
            {hint}
          </span>
        )}
      </div>
      <div className="flex items-center gap-2">{children}</div>
    </div>
  );
}
