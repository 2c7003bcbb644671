import { lazy, type ComponentType } from "react";

type Loaded<P> = { default: ComponentType<P> };

/**
 * A view whose code is a script of its own (drawn inside a Suspense
 * boundary). Once its code is there, by `preload` or by a first drawing, it
 * draws at once: React takes the module from a thenable that answers
 * without waiting, so no empty frame shows and a dialog's first focus is
 * where it always is.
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
  const View = lazy((): Promise<Loaded<P>> => {
    const ready = loaded;
    if (ready) {
      // React reads a thenable's answer as soon as `then` returns.
      const answered = { then: (resolve: (module: Loaded<P>) => void) => resolve({ default: ready }) };
      return answered as unknown as Promise<Loaded<P>>;
    }
    return start().then((view) => ({ default: view }));
  });
  return { View, preload: start };
}
