import { create, type StateCreator, type StoreApi, type UseBoundStore } from "zustand";

// Every store of the page is made here, so that tests can put each one back
// to its first state between cases.

const resets: Array<() => void> = [];

export function createStore<T>(init: StateCreator<T>): UseBoundStore<StoreApi<T>> {
  const store = create<T>()(init);
  const initial = store.getState();
  resets.push(() => store.setState(initial, true));
  return store;
}

/** Puts every store back to its first state (tests). */
export function resetAllStores(): void {
  for (const reset of resets) reset();
}
