// The terminal engine: one widget per open session, outside the views. Each
// file here answers one question about it; this index is what the rest of
// the page uses.
export { ACK_THRESHOLD } from "./acknowledge";
export { copyTerminalSelection, hasTerminalSelection, pasteFromClipboard, pasteIntoTerminal, pasteText } from "./clipboard";
export { clearTerminal, selectAllTerminal, zoomTerminal } from "./extras";
export { focusTerminal } from "./focus";
export { attachTerminal, disposeTerminal } from "./lifecycle";
export { endTerminalSearch, searchTerminal, watchTerminalSearch, type TerminalSearchOptions } from "./search";
export { resetTerminalEngine, startTerminalEngine } from "./start";
export { preloadTerminalWidget } from "./widgetLoader";
