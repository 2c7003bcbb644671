import type { TerminalSize } from "../api";

// The engine's view of a terminal emulator widget: the operations it needs,
// whatever draws them. The page uses xterm.js (xtermWidget.ts); tests give a
// stand-in of their own.

export interface WidgetPalette {
  background: string;
  foreground: string;
  cursor: string;
  cursorAccent: string;
  selectionBackground: string;
  black: string;
  red: string;
  green: string;
  yellow: string;
  blue: string;
  magenta: string;
  cyan: string;
  white: string;
  brightBlack: string;
  brightRed: string;
  brightGreen: string;
  brightYellow: string;
  brightBlue: string;
  brightMagenta: string;
  brightCyan: string;
  brightWhite: string;
}

export interface WidgetOptions {
  fontFamily: string;
  fontSize: number;
  lineHeight: number;
  cursorStyle: "block" | "bar" | "underline";
  cursorBlink: boolean;
  scrollback: number;
  theme: WidgetPalette;
}

export interface WidgetHandlers {
  /** Typed text, key sequences, pastes and terminal replies. */
  data: (text: string) => void;
  /** Byte-valued reports: one byte per character. */
  binary: (text: string) => void;
  bell: () => void;
  resize: (size: TerminalSize) => void;
  selection: () => void;
  /** Runs before the widget sees a key; false keeps the key from it. */
  key: (event: KeyboardEvent) => boolean;
  /** A click on a link with its pointer event. */
  link: (event: MouseEvent, uri: string) => void;
  linkHover: (uri: string | null) => void;
  /** After each search: the current match among the highlighted ones (or -1) and their number. */
  searchResults: (result: SearchResult) => void;
}

export interface SearchResult {
  index: number;
  count: number;
}

export interface WidgetSearch {
  caseSensitive: boolean;
  regex: boolean;
  /** Starts at the current match instead of after it, so typing on keeps it. */
  incremental: boolean;
  backwards: boolean;
}

/** Colours of every highlighted match and of the current one (#rrggbb). */
export interface SearchColors {
  match: string;
  active: string;
}

export interface TerminalWidget {
  readonly cols: number;
  readonly rows: number;
  open(element: HTMLElement): void;
  write(data: Uint8Array, done: () => void): void;
  writeText(text: string): void;
  hasSelection(): boolean;
  getSelection(): string;
  clearSelection(): void;
  selectAll(): void;
  clear(): void;
  /** Pastes as typed input: line breaks become CR, bracketed when the shell asked for it. */
  paste(text: string): void;
  bracketedPaste(): boolean;
  setOptions(options: WidgetOptions): void;
  /** Sets columns and rows to the whole cells that fit the element. */
  fit(): void;
  focus(): void;
  refresh(): void;
  /** Tries the GPU renderer; the default one stays when it can't start or is lost. */
  enableGpu(): void;
  disableGpu(): void;
  /** 1-based row of the screen's last non-blank line (1 when all are blank). */
  lastTextRow(): number;
  /** Selects the next or previous match and highlights all; an invalid pattern throws. */
  search(text: string, how: WidgetSearch, colors: SearchColors): void;
  clearSearch(): void;
  dispose(): void;
}

export type WidgetFactory = (options: WidgetOptions, handlers: WidgetHandlers) => TerminalWidget;
