import { useSettingsStore } from "../../stores";
import { BUILT_IN_FONT } from "../options";
import type { WidgetFactory } from "../widget";

// When the widget can be made: the widget's code (xterm.js) is a script of its
// own, loaded the first time a terminal is shown or when the page is idle, not
// before the first paint; and the terminal font must have loaded, or the
// widget measures its cells in another font.

let factory: WidgetFactory | null = null;
let loadFactory: (() => Promise<WidgetFactory>) | null = null;
let factoryLoad: Promise<WidgetFactory | null> | null = null;

/** Sets how the widget's code is loaded, forgetting any loaded before. */
export function setWidgetLoader(load: () => Promise<WidgetFactory>): void {
  loadFactory = load;
  factory = null;
  factoryLoad = null;
}

function widgetFactory(): Promise<WidgetFactory | null> {
  if (factory) return Promise.resolve(factory);
  factoryLoad ??= (loadFactory?.() ?? Promise.reject(new Error("no terminal widget"))).then(
    (loaded) => (factory = loaded),
    () => {
      factoryLoad = null; // the next attach tries again
      return null;
    },
  );
  return factoryLoad;
}

/** Starts loading the widget's code ahead of the first terminal. */
export function preloadTerminalWidget(): void {
  void widgetFactory();
}

async function fontsReady(): Promise<void> {
  const fonts = document.fonts as FontFaceSet | undefined;
  if (!fonts?.load) return;
  const size = useSettingsStore.getState().fontSize;
  await Promise.all([fonts.load(`400 ${size}px "${BUILT_IN_FONT}"`), fonts.load(`600 ${size}px "${BUILT_IN_FONT}"`)]).catch(
    () => {},
  );
}

/** The widget's factory once its code and fonts are in, or null when the code could not load. */
export async function widgetReady(): Promise<WidgetFactory | null> {
  const [make] = await Promise.all([widgetFactory(), fontsReady()]);
  return make;
}
