import { resetTerminalEngine, startTerminalEngine } from "../terminal/engine";
import type { SearchColors, TerminalWidget, WidgetHandlers, WidgetOptions, WidgetSearch } from "../terminal/widget";

// A stand-in widget: records what the engine does to it and lets a test
// type, select and report as the real one would.
export class FakeWidget implements TerminalWidget {
  cols = 80;
  rows = 24;
  opened = 0;
  written: Uint8Array[] = [];
  text: string[] = [];
  pasted: string[] = [];
  selection = "";
  bracketed = false;
  options: WidgetOptions;
  disposed = false;
  lastRow = 5;
  constructor(options: WidgetOptions, readonly handlers: WidgetHandlers) {
    this.options = options;
  }
  open() {
    this.opened++;
  }
  write(data: Uint8Array, done: () => void) {
    this.written.push(data);
    done();
  }
  writeText(text: string) {
    this.text.push(text);
  }
  hasSelection() {
    return this.selection !== "";
  }
  getSelection() {
    return this.selection;
  }
  clearSelection() {
    this.selection = "";
  }
  selectAll() {}
  clear() {}
  paste(text: string) {
    this.pasted.push(text);
  }
  bracketedPaste() {
    return this.bracketed;
  }
  setOptions(options: WidgetOptions) {
    this.options = options;
  }
  fit() {}
  focused = 0;
  focus() {
    this.focused++;
  }
  refresh() {}
  enableGpu() {}
  disableGpu() {}
  lastTextRow() {
    return this.lastRow;
  }
  searches: Array<{ text: string; how: WidgetSearch; colors: SearchColors }> = [];
  searchCleared = 0;
  search(text: string, how: WidgetSearch, colors: SearchColors) {
    if (how.regex) new RegExp(text); // an invalid pattern throws, as the real one does
    this.searches.push({ text, how, colors });
  }
  clearSearch() {
    this.searchCleared++;
  }
  dispose() {
    this.disposed = true;
  }
}

/** Starts the terminal engine afresh on stand-in widgets; gives the list each one joins as it is made. */
export function startFakeTerminalEngine(): FakeWidget[] {
  resetTerminalEngine();
  const widgets: FakeWidget[] = [];
  startTerminalEngine(async () => (options, handlers) => {
    const widget = new FakeWidget(options, handlers);
    widgets.push(widget);
    return widget;
  });
  return widgets;
}
