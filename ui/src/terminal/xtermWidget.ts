import { FitAddon } from "@xterm/addon-fit";
import { SearchAddon } from "@xterm/addon-search";
import { Unicode11Addon } from "@xterm/addon-unicode11";
import { WebLinksAddon } from "@xterm/addon-web-links";
import { WebglAddon } from "@xterm/addon-webgl";
import { Terminal } from "@xterm/xterm";
import "@xterm/xterm/css/xterm.css";
import type { TerminalWidget, WidgetFactory } from "./widget";

// The WebGL add-on leaves its context to be collected with its canvas, which
// can take long after the terminal is gone (and under a software GL its
// buffers are the web process's own memory): losing the context at once gives
// them back now. Asked of the add-on's canvas, getContext gives its context.
function glCanvases(term: Terminal): HTMLCanvasElement[] {
  return [...(term.element?.querySelectorAll<HTMLCanvasElement>(".xterm-screen > canvas") ?? [])];
}

function loseContexts(canvases: HTMLCanvasElement[]): void {
  for (const canvas of canvases) canvas.getContext("webgl2")?.getExtension("WEBGL_lose_context")?.loseContext();
}

export const createXtermWidget: WidgetFactory = (options, handlers) => {
  const linkHandler = {
    activate: (event: MouseEvent, uri: string) => handlers.link(event, uri),
    hover: (_event: MouseEvent, uri: string) => handlers.linkHover(uri),
    leave: () => handlers.linkHover(null),
  };
  const term = new Terminal({
    ...options,
    fontWeightBold: 600,
    allowProposedApi: true,
    macOptionIsMeta: false,
    rightClickSelectsWord: false,
    drawBoldTextInBrightColors: false,
    minimumContrastRatio: 1,
    linkHandler,
  });
  const fit = new FitAddon();
  term.loadAddon(fit);
  const search = new SearchAddon({ highlightLimit: 1000 });
  term.loadAddon(search);
  search.onDidChangeResults(({ resultIndex, resultCount }) => handlers.searchResults({ index: resultIndex, count: resultCount }));
  term.loadAddon(new Unicode11Addon());
  term.unicode.activeVersion = "11";
  term.loadAddon(new WebLinksAddon((event, uri) => handlers.link(event, uri), linkHandler));
  term.onData(handlers.data);
  term.onBinary(handlers.binary);
  term.onBell(handlers.bell);
  term.onResize(handlers.resize);
  term.onSelectionChange(handlers.selection);
  term.attachCustomKeyEventHandler(handlers.key);
  let webgl: WebglAddon | null = null;
  // The add-on records the new options before it compares them with the
  // last ones, so a changed option alone would keep the old highlights.
  let searchedWith = "";

  const widget: TerminalWidget = {
    get cols() {
      return term.cols;
    },
    get rows() {
      return term.rows;
    },
    open: (element) => term.open(element),
    write: (data, done) => term.write(data, done),
    writeText: (text) => term.write(text),
    hasSelection: () => term.hasSelection(),
    getSelection: () => term.getSelection(),
    clearSelection: () => term.clearSelection(),
    selectAll: () => term.selectAll(),
    clear: () => term.clear(),
    paste: (text) => term.paste(text),
    bracketedPaste: () => term.modes.bracketedPasteMode,
    setOptions: (next) => {
      term.options = next;
    },
    fit: () => fit.fit(),
    focus: () => term.focus(),
    refresh: () => term.refresh(0, term.rows - 1),
    enableGpu: () => {
      if (webgl) return;
      try {
        const addon = new WebglAddon();
        addon.onContextLoss(() => {
          addon.dispose();
          if (webgl === addon) webgl = null;
        });
        term.loadAddon(addon);
        webgl = addon;
      } catch {
        webgl = null; // the DOM renderer draws
      }
    },
    disableGpu: () => {
      if (!webgl) return;
      const canvases = glCanvases(term);
      webgl.dispose();
      webgl = null;
      loseContexts(canvases);
    },
    lastTextRow: () => {
      const buffer = term.buffer.normal;
      for (let row = term.rows - 1; row >= 0; row--) {
        if ((buffer.getLine(buffer.baseY + row)?.translateToString(true) ?? "").trim() !== "") return row + 1;
      }
      return 1;
    },
    search: (text, how, colors) => {
      const options = {
        caseSensitive: how.caseSensitive,
        regex: how.regex,
        incremental: how.incremental,
        decorations: {
          matchBackground: colors.match,
          matchOverviewRuler: colors.match,
          activeMatchBackground: colors.active,
          activeMatchColorOverviewRuler: colors.active,
        },
      };
      const optionsKey = `${how.caseSensitive} ${how.regex}`;
      if (optionsKey !== searchedWith) search.clearDecorations();
      searchedWith = optionsKey;
      if (how.backwards) search.findPrevious(text, options);
      else search.findNext(text, options);
    },
    clearSearch: () => search.clearDecorations(),
    dispose: () => {
      const canvases = webgl ? glCanvases(term) : [];
      webgl = null;
      term.dispose();
      loseContexts(canvases);
    },
  };
  return widget;
};
