import { useCallback, useRef, useState } from "react";
import { errorMessage } from "../api";

export interface SubmitAction {
  busy: boolean;
  error: string | null;
  submit: () => void;
}

/** Runs an action at most once at a time and keeps its failure's message. */
export function useSubmitAction(action: () => Promise<unknown>): SubmitAction {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const running = useRef(false);
  const latest = useRef(action);
  latest.current = action;
  const submit = useCallback(() => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setError(null);
    latest
      .current()
      .catch((failure: unknown) => setError(errorMessage(failure)))
      .finally(() => {
        running.current = false;
        setBusy(false);
      });
  }, []);
  return { busy, error, submit };
}
