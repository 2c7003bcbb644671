import type { FormEvent, ReactNode } from "react";
import { AppIcon } from "../kit";

/** The frame of the set-up and unlock screens: a form that submits on Enter unless its button is disabled. */
export function GateCard({ title, canSubmit, onSubmit, children }: {
  title: string;
  canSubmit: boolean;
  onSubmit: () => void;
  children: ReactNode;
}) {
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (canSubmit) onSubmit();
  };
  return (
    <form onSubmit={submit} className="card flex w-full max-w-dialog-sm flex-col gap-4 p-8" noValidate>
      <div className="flex flex-col items-center gap-3 text-center">
        <AppIcon size={56} />
        <h1 className="text-display font-semibold">{title}</h1>
      </div>
      {children}
    </form>
  );
}
