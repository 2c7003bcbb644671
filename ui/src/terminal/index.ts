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
  preloadTerminalWidget,
} from "./registry";
export { PasteConfirm } from "./PasteConfirm";
export { sessionLevels } from "./SessionStatusBar";
