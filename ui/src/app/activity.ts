import { UiApi } from "../api";

export const TOUCH_INTERVAL_MS = 15000;
const EVENTS = ["keydown", "pointerdown", "wheel", "pointermove"] as const;

/**
 * Reports the person's activity to the back end's auto-lock: the first input
 * at once, then at most once every 15 s. Returns the routine that stops it.
 */
export function reportActivity(now: () => number = () => Date.now()): () => void {
  let last: number | null = null;
  const onInput = () => {
    const t = now();
    if (last !== null && t - last < TOUCH_INTERVAL_MS) return;
    last = t;
    UiApi.vaultTouch().catch(() => {
      // The next report tries again; the back end locks only after long idling.
    });
  };
  const options: AddEventListenerOptions = { capture: true, passive: true };
  for (const name of EVENTS) window.addEventListener(name, onInput, options);
  return () => {
    for (const name of EVENTS) window.removeEventListener(name, onInput, options);
  };
}
