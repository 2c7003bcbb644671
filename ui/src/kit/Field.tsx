import { useId, type ReactNode } from "react";

/** "{prefix}-{unique}", stable for the life of the component. */
export function useFieldId(prefix: string): string {
  return `${prefix}-${useId().replace(/:/g, "")}`;
}

export interface FieldProps {
  label: ReactNode;
  id: string;
  hint?: ReactNode;
  error?: ReactNode;
  children: ReactNode;
  className?: string;
}

export function Field({ label, id, hint, error, children, className }: FieldProps) {
  return (
    <div className={className ? `flex flex-col gap-1.5 ${className}` : "flex flex-col gap-1.5"}>
      <label htmlFor={id} className="text-meta text-ink-muted">
        {label}
      </label>
      {children}
      {error ? (
        <div role="alert" id={`${id}-error`} className="text-meta text-critical-ink">
          {error}
        </div>
      ) : hint ? (
        <div id={`${id}-hint`} className="text-meta text-ink-subtle">
          {hint}
        </div>
      ) : null}
    </div>
  );
}
