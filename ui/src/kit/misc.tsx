import { Check, Copy } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { UiApi, errorMessage } from "../api";
import { showErrorToast } from "../stores";
import { texts } from "../text";
import { IconButton } from "./Button";
import { classNames } from "./classNames";

export function ColorMark({ color }: { color: string }) {
  return (
    <span
      aria-hidden="true"
      className="inline-block h-4 w-[3px] shrink-0 rounded-xs"
      style={{ background: color === "none" ? "transparent" : `var(--host-${color})` }}
    />
  );
}

export function AppIcon({ size, className }: { size: number; className?: string }) {
  return (
    <img
      src="/app-icon.svg"
      alt=""
      aria-hidden="true"
      draggable={false}
      width={size}
      height={size}
      className={classNames("shrink-0", className)}
    />
  );
}

export interface PageFrameProps {
  title: ReactNode;
  intro?: ReactNode;
  actions?: ReactNode;
  children?: ReactNode;
}

export function PageFrame({ title, intro, actions, children }: PageFrameProps) {
  return (
    <div className="h-full overflow-y-auto">
      <div className="mx-auto flex max-w-page flex-col gap-6 p-6">
        <header className="flex flex-wrap items-start gap-4">
          <div className="min-w-0 flex-1">
            <h1 className="text-display font-semibold">{title}</h1>
            {intro && <p className="mt-1 text-ink-subtle">{intro}</p>}
          </div>
          {actions && <div className="flex flex-wrap gap-2">{actions}</div>}
        </header>
        {children}
      </div>
    </div>
  );
}

const COPIED_MS = 1500;

export function CopyButton({ text, label }: { text: string; label: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  const copy = () => {
    UiApi.clipboardWrite(text).then(
      () => {
        setCopied(true);
        // A second copy within the confirmation does not prolong it.
        if (!timer.current) {
          timer.current = setTimeout(() => {
            timer.current = null;
            setCopied(false);
          }, COPIED_MS);
        }
      },
      (failure: unknown) => showErrorToast(label, errorMessage(failure)),
    );
  };
  return (
    <IconButton label={copied ? texts.common.copied : label} onClick={copy}>
      {copied ? (
        <Check className="size-icon text-ok-ink" aria-hidden="true" />
      ) : (
        <Copy className="size-icon" aria-hidden="true" />
      )}
    </IconButton>
  );
}
