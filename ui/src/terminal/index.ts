export { TerminalPane } from "./TerminalPane";
export {
  hasTerminalSelection,
  copyTerminalSelection,
  pasteFromClipboard,
  zoomTerminal,
  selectAllTerminal,
  clearTerminal,
  preloadTerminalWidget,
} from "./registry";
export { PasteConfirm } from "./PasteConfirm";
export { sessionLevels } from "./SessionStatusBar";
