export { TerminalPane } from "./TerminalPane";
export {
  hasTerminalSelection,
  copyTerminalSelection,
  pasteFromClipboard,
  zoomTerminal,
  selectAllTerminal,
  clearTerminal,
  preloadTerminalWidget,
} from "./engine";
export { PasteConfirm } from "./PasteConfirm";
export { sessionLevels } from "./SessionStatusBar";
