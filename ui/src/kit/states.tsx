import { AlertTriangle, CircleAlert, CircleCheck, CircleDashed } from "lucide-react";
import { useEffect, useRef, type ReactNode } from "react";
import { errorMessage } from "../api";
import { texts } from "../text";
import { Button } from "./Button";
import { classNames } from "./classNames";
import { Spinner } from "./Spinner";

export type StatusLevel = "ok" | "warn" | "critical" | "unknown" | "busy";

const levelColor: Record<StatusLevel, string> = {
  ok: "text-ok-ink",
  warn: "text-warn-ink",
  critical: "text-critical-ink",
  unknown: "text-ink-subtle",
  busy: "text-ink-muted",
};

function levelText(level: StatusLevel): string {
  return level === "busy" ? texts.common.loading : texts.status[level];
}

export function LevelIcon({ level, className }: { level: StatusLevel; className?: string }) {
  const cls = classNames("size-icon shrink-0", levelColor[level], className);
  switch (level) {
    case "ok":
      return <CircleCheck aria-hidden="true" className={cls} />;
    case "warn":
      return <AlertTriangle aria-hidden="true" className={cls} />;
    case "critical":
      return <CircleAlert aria-hidden="true" className={cls} />;
    case "unknown":
      return <CircleDashed aria-hidden="true" className={cls} />;
    case "busy":
      return <Spinner className={cls} />;
  }
}

export function StatusBadge({ level, label }: { level: StatusLevel; label?: string }) {
  return (
    <span className={classNames("inline-flex items-center gap-1.5 text-meta font-medium", levelColor[level])}>
      <LevelIcon level={level} className="size-icon-sm" />
      {label ?? levelText(level)}
    </span>
  );
}

export function StatusIcon({ level, title }: { level: StatusLevel; title: string }) {
  return (
    <span role="img" aria-label={title} title={title} className="inline-flex">
      <LevelIcon level={level} />
    </span>
  );
}

export interface EmptyStateProps {
  icon?: ReactNode;
  title: ReactNode;
  detail?: ReactNode;
  actions?: ReactNode;
  role?: string;
  className?: string;
}

export function EmptyState({ icon, title, detail, actions, role, className }: EmptyStateProps) {
  return (
    <div
      role={role}
      className={classNames("mx-auto flex w-full max-w-dialog-sm flex-col items-center gap-3 py-12 text-center", className)}
    >
      {icon}
      <div className="text-title font-medium">{title}</div>
      {detail && <div className="selectable break-words text-ink-subtle">{detail}</div>}
      {actions && <div className="flex flex-wrap justify-center gap-2">{actions}</div>}
    </div>
  );
}

export function LoadingState({ title }: { title?: string }) {
  return <EmptyState role="status" icon={<Spinner className="size-icon-lg text-ink-muted" />} title={title ?? texts.common.loading} />;
}

export interface ErrorStateProps {
  title: ReactNode;
  error?: unknown;
  onRetry?: () => void;
  action?: ReactNode;
  className?: string;
}

export function ErrorState({ title, error, onRetry, action, className }: ErrorStateProps) {
  return (
    <EmptyState
      role="alert"
      className={className}
      icon={<LevelIcon level="critical" className="size-icon-xl" />}
      title={title}
      detail={error === undefined || error === null ? undefined : errorMessage(error)}
      actions={action ?? (onRetry ? <Button onClick={onRetry}>{texts.common.retry}</Button> : undefined)}
    />
  );
}

/**
 * A failure's box. With `takeFocus` (a form's refused submit) it is brought
 * into view and takes the focus when it appears or its text changes, so the
 * refusal is seen even at the end of a scrolling dialog.
 */
export function ErrorPanel({ title, error, takeFocus = false }: { title: ReactNode; error?: unknown; takeFocus?: boolean }) {
  const box = useRef<HTMLDivElement>(null);
  const shown = error === undefined || error === null || error === "" ? null : errorMessage(error);
  useEffect(() => {
    if (!takeFocus || shown === null || !box.current) return;
    box.current.scrollIntoView?.({ block: "nearest" });
    box.current.focus({ preventScroll: true });
  }, [takeFocus, shown]);
  if (shown === null) return null;
  return (
    <div ref={box} role="alert" tabIndex={takeFocus ? -1 : undefined} className="error-panel mt-4 flex gap-2 rounded-md p-3 outline-none">
      <LevelIcon level="critical" />
      <div className="min-w-0">
        <div className="selectable font-medium">{title}</div>
        <div className="selectable break-words text-ink-muted">{shown}</div>
      </div>
    </div>
  );
}
