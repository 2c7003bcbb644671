export { TerminalPane } from "./TerminalPane";
export {
  attachTerminal,
  disposeTerminal,
  focusTerminal,
  hasTerminalSelection,
  copyTerminalSelection,
  pasteFromClipboard,
  pasteText,
  searchTerminal,
  pasteIntoTerminal,
  zoomTerminal,
  selectAllTerminal,
  clearTerminal,
  startTerminalEngine,
} from "./registry";
export { createXtermWidget } from "./xtermWidget";
export { PasteConfirm } from "./PasteConfirm";
