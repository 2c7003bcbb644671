/**
 * A plain stop operation for a subscription whose unsubscribe arrives later:
 * stopping before it arrives unsubscribes as soon as it does. A failed
 * subscription is ignored.
 */
export function stopOperation(subscribing: Promise<() => void>): () => void {
  let stopped = false;
  let unsubscribe: (() => void) | null = null;
  subscribing.then(
    (stop) => {
      if (stopped) stop();
      else unsubscribe = stop;
    },
    () => {
      // The page then simply never hears that event.
    },
  );
  return () => {
    if (stopped) return;
    stopped = true;
    unsubscribe?.();
    unsubscribe = null;
  };
}
