import { useSettingsStore } from "../../stores";
import { widgetOptions } from "../options";
import type { TerminalWidget, WidgetFactory, WidgetOptions } from "../widget";
import { copyOnSelect } from "./clipboard";
import type { TerminalEntry } from "./entries";
import { hintLink, openLink, ringBell } from "./extras";
import { queueBinary, queueText } from "./input";
import { filterKey } from "./keys";
import { resizeLater } from "./resize";

// What the engine does with each thing a widget reports: the one place where
// a widget is made and joined to its entry.

/** The options every widget is drawn with now. */
export function currentOptions(): WidgetOptions {
  return widgetOptions(useSettingsStore.getState());
}

export function createWidget(entry: TerminalEntry, make: WidgetFactory): TerminalWidget {
  return make(currentOptions(), {
    data: (text) => queueText(entry, text),
    binary: (text) => queueBinary(entry, text),
    bell: ringBell,
    resize: (size) => resizeLater(entry, size),
    selection: () => copyOnSelect(entry),
    key: (event) => filterKey(entry, event),
    link: openLink,
    linkHover: (uri) => hintLink(entry, uri),
    searchResults: (result) => entry.searchWatchers.forEach((watch) => watch(result)),
  });
}
