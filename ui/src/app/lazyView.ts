import { createElement, lazy, type ComponentType, type LazyExoticComponent } from "react";

type Loaded<P> = { default: ComponentType<P> };

const failedViews = new Set<() => void>();

/** Gives every view whose code failed to load a fresh start: its next drawing loads again. */
export function retryFailedViews(): void {
  const renew = [...failedViews];
  failedViews.clear();
  for (const fresh of renew) fresh();
}

/**
 * A view whose code is a script of its own (drawn inside a Suspense
 * boundary). Once its code is there, by `preload` or by a first drawing, it
 * draws at once: React takes the module from a thenable that answers
 * without waiting, so no empty frame shows and a dialog's first focus is
 * where it always is. React keeps a lazy component's failure for good, so
 * `retryFailedViews` (the error boundary's "Try again") puts a new one in the
 * place of each that failed: the next drawing loads again.
 */
export function lazyView<P>(load: () => Promise<ComponentType<P>>): { View: ComponentType<P>; preload: () => Promise<unknown> } {
  let loaded: ComponentType<P> | null = null;
  let loading: Promise<ComponentType<P>> | null = null;
  const start = () =>
    (loading ??= load().then(
      (view) => (loaded = view),
      (failure: unknown) => {
        loading = null; // a later drawing tries again
        throw failure;
      },
    ));
  const makeLazy = (): LazyExoticComponent<ComponentType<P>> =>
    lazy((): Promise<Loaded<P>> => {
      const ready = loaded;
      if (ready) {
        // React reads a thenable's answer as soon as `then` returns.
        const answered = { then: (resolve: (module: Loaded<P>) => void) => resolve({ default: ready }) };
        return answered as unknown as Promise<Loaded<P>>;
      }
      return start().then(
        (view) => ({ default: view }),
        (failure: unknown) => {
          failedViews.add(renew);
          throw failure;
        },
      );
    });
  let current = makeLazy();
  const renew = () => {
    current = makeLazy();
  };
  const View = (props: P) => createElement(current as unknown as ComponentType<object>, props as object);
  return { View: View as ComponentType<P>, preload: start };
}
