import { X } from "lucide-react";
import { useId, useRef, type FormEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { showBidiControls, texts } from "../text";
import { Button, IconButton } from "./Button";
import { classNames } from "./classNames";
import { useTrapFocus } from "./focus";
import type { SubmitAction } from "./submitAction";

export interface DialogProps {
  title: ReactNode;
  onClose: () => void;
  children?: ReactNode;
  footer?: ReactNode;
  size?: "sm" | "md" | "lg";
  onSubmit?: () => void;
  role?: "dialog" | "alertdialog";
  className?: string;
  /** The browser checks the form's required marks and number ranges before submitting. */
  validate?: boolean;
}

const widths = { sm: "max-w-dialog-sm", md: "max-w-dialog", lg: "max-w-dialog-lg" } as const;

/**
 * A modal dialog drawn at the end of the body. It closes only through its
 * buttons, its submit or Escape; a click on the scrim does nothing.
 */
export function Dialog({ title, onClose, children, footer, size = "md", onSubmit, role = "dialog", className, validate = false }: DialogProps) {
  const surface = useRef<HTMLDivElement>(null);
  const titleId = useId();
  useTrapFocus(surface, onClose);

  const body = <div className="min-h-0 flex-1 overflow-y-auto px-5 pb-5">{children}</div>;
  const foot = footer ? (
    <div className="flex justify-end gap-2 border-t border-hairline px-5 py-3">{footer}</div>
  ) : null;
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onSubmit?.();
  };

  return createPortal(
    <div className="dialog-scrim fade-in fixed inset-0 z-50 flex justify-center px-6 pt-12 pb-6">
      <div
        ref={surface}
        role={role}
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        data-no-ring=""
        className={classNames(
          "layer flex max-h-full w-full flex-col self-start rounded-lg outline-none",
          widths[size],
          className,
        )}
      >
        <div className="flex items-start gap-3 px-5 pt-4 pb-3">
          <h2 id={titleId} className="selectable min-w-0 flex-1 break-words text-title-lg font-semibold">
            {typeof title === "string" ? showBidiControls(title) : title}
          </h2>
          <IconButton label={texts.common.close} onClick={onClose}>
            <X className="size-icon" aria-hidden="true" />
          </IconButton>
        </div>
        {onSubmit ? (
          <form className="flex min-h-0 flex-1 flex-col" onSubmit={submit} noValidate={!validate}>
            {body}
            {foot}
          </form>
        ) : (
          <>
            {body}
            {foot}
          </>
        )}
      </div>
    </div>,
    document.body,
  );
}

export interface ConfirmDialogProps {
  title: ReactNode;
  detail?: ReactNode;
  action: string;
  danger?: boolean;
  busy?: boolean;
  onConfirm: () => void;
  onClose: () => void;
  children?: ReactNode;
}

/** A yes-or-no question. "Cancel" takes the first focus, so Enter at once cancels. */
export function ConfirmDialog({ title, detail, action, danger = true, busy = false, onConfirm, onClose, children }: ConfirmDialogProps) {
  return (
    <Dialog
      title={title}
      onClose={onClose}
      size="sm"
      role="alertdialog"
      footer={
        <>
          <Button data-autofocus="" onClick={onClose}>
            {texts.common.cancel}
          </Button>
          <Button variant={danger ? "danger" : "primary"} busy={busy} onClick={onConfirm}>
            {action}
          </Button>
        </>
      }
    >
      {detail && <p className="text-ink-muted">{detail}</p>}
      {children}
    </Dialog>
  );
}


export interface FormDialogProps extends Omit<DialogProps, "onSubmit" | "footer"> {
  submitLabel: ReactNode;
  /** Until true the submit button is disabled and Enter sends nothing. */
  ready: boolean;
  action: SubmitAction;
}

/** A form that runs one request: "Cancel", and a submit button that shows the request running. */
export function FormDialog({ submitLabel, ready, action, ...dialog }: FormDialogProps) {
  return (
    <Dialog
      {...dialog}
      onSubmit={() => {
        if (ready) action.submit();
      }}
      footer={
        <>
          <Button onClick={dialog.onClose}>{texts.common.cancel}</Button>
          <Button type="submit" variant="primary" busy={action.busy} disabled={!ready}>
            {submitLabel}
          </Button>
        </>
      }
    />
  );
}
