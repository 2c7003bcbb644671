// A controllable "(prefers-color-scheme: light)" for jsdom, which has no matchMedia.
export interface FakeMedia {
  setLight: (light: boolean) => void;
}

export function installColorScheme(light: boolean): FakeMedia {
  let matches = light;
  const listeners = new Set<(event: MediaQueryListEvent) => void>();
  const query = {
    get matches() {
      return matches;
    },
    media: "(prefers-color-scheme: light)",
    addEventListener: (_type: string, listener: (event: MediaQueryListEvent) => void) => listeners.add(listener),
    removeEventListener: (_type: string, listener: (event: MediaQueryListEvent) => void) => listeners.delete(listener),
  };
  Object.defineProperty(window, "matchMedia", {
    configurable: true,
    writable: true,
    value: (media: string) => (media === query.media ? query : { matches: false, media, addEventListener() {}, removeEventListener() {} }),
  });
  return {
    setLight: (next) => {
      matches = next;
      for (const listener of [...listeners]) listener({ matches } as MediaQueryListEvent);
    },
  };
}

export function removeColorScheme(): void {
  Object.defineProperty(window, "matchMedia", { configurable: true, writable: true, value: undefined });
}
