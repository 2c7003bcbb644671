import { act } from "@testing-library/react";
import type { StoreApi } from "zustand";

/**
 * Resolves once `holds` is true of the store's state: at once, or at the
 * change that makes it so. A test waits for that event, not for a time.
 */
export function until<S>(store: Pick<StoreApi<S>, "getState" | "subscribe">, holds: (state: S) => boolean): Promise<void> {
  return act(
    () =>
      new Promise<void>((resolve) => {
        if (holds(store.getState())) {
          resolve();
          return;
        }
        const stop = store.subscribe((state) => {
          if (!holds(state)) return;
          stop();
          resolve();
        });
      }),
  );
}
