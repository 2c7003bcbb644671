import { CircleAlert, CircleCheck, X } from "lucide-react";
import { IconButton } from "../kit";
import { useToastStore } from "../stores";
import { showBidiControls, texts } from "../text";

export function ToastList() {
  const toasts = useToastStore((s) => s.toasts);
  const dismiss = useToastStore((s) => s.dismiss);
  return (
    <div className="pointer-events-none fixed right-4 bottom-4 z-[70] flex w-dialog-sm max-w-[calc(100vw-2rem)] flex-col gap-2">
      {toasts.map((toast) => (
        <div
          key={toast.id}
          role={toast.variant === "error" ? "alert" : "status"}
          className="layer fade-in selectable pointer-events-auto flex items-start gap-3 rounded-lg p-3"
        >
          {toast.variant === "error" ? (
            <CircleAlert className="mt-0.5 size-icon shrink-0 text-critical-ink" aria-hidden="true" />
          ) : (
            <CircleCheck className="mt-0.5 size-icon shrink-0 text-ok-ink" aria-hidden="true" />
          )}
          <div className="min-w-0 flex-1">
            <div className="break-words font-medium">{showBidiControls(toast.title)}</div>
            {toast.description && <div className="break-words text-ink-muted">{showBidiControls(toast.description)}</div>}
          </div>
          <IconButton label={texts.common.dismiss} onClick={() => dismiss(toast.id)}>
            <X className="size-icon" aria-hidden="true" />
          </IconButton>
        </div>
      ))}
    </div>
  );
}
