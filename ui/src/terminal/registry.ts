import { UiApi, normalizeError, type TerminalStatus } from "../api";
import {
  fontSizeRange,
  isConnected,
  setSessionDisposer,
  settingDefaults,
  showErrorToast,
  takeFirstCommand,
  useSessionsStore,
  useSettingsStore,
  useThemeStore,
  useUiStore,
} from "../stores";
import { isMac, isTextEntry, matchShortcut, matchesKey, modalOpen, userActivity } from "../kit";
import { texts } from "../text";
import { reconnectBanner } from "./banner";
import { BUILT_IN_FONT, readSearchColors, terminalSettingKeys, widgetOptions } from "./options";
import type { SearchResult, TerminalWidget, WidgetFactory } from "./widget";

// One widget per open session, living outside the views: a pane only lends
// a container, so screen, scrollback and connection survive re-renders, tab
// switches and the vault gate. A session opens when its record is created,
// shown or not: a widget not in a pane waits in a hidden parking place of the
// size panes last had, so it measures its cells and keeps its output.

// Drawn bytes per terminal_ack; must stay at or below the back end's resume
// level (docs/wire.md, "Flow control").
export const ACK_THRESHOLD = 65536;
export const RESIZE_DEBOUNCE_MS = 60;
export const COPY_ON_SELECT_MS = 150;
const MIN_FIT = { width: 40, height: 20 };

interface TerminalEntry {
  id: string;
  /** Made and opened once the widget's code has loaded. */
  term: TerminalWidget | null;
  element: HTMLDivElement;
  container: HTMLElement | null;
  observer: ResizeObserver | null;
  started: boolean;
  /** The person's activity count when a focus was asked for before the widget existed. */
  wantsFocus: number | null;
  drawn: number;
  input: Uint8Array[];
  writing: boolean;
  wasConnected: boolean;
  closed: boolean;
  resizeTimer: ReturnType<typeof setTimeout> | null;
  copyTimer: ReturnType<typeof setTimeout> | null;
  searchWatchers: Set<(result: SearchResult) => void>;
}

const entries = new Map<string, TerminalEntry>();
let factory: WidgetFactory | null = null;
let loadFactory: (() => Promise<WidgetFactory>) | null = null;
let factoryLoad: Promise<WidgetFactory | null> | null = null;
const encoder = new TextEncoder();
const DEFAULT_PARK_SIZE = { width: 800, height: 480 };
let parkSize = { ...DEFAULT_PARK_SIZE };
let parking: HTMLDivElement | null = null;

function parkingPlace(): HTMLDivElement {
  if (parking?.isConnected) return parking;
  parking = document.createElement("div");
  parking.setAttribute("aria-hidden", "true");
  parking.dataset.terminalParking = "";
  Object.assign(parking.style, { position: "fixed", left: "-20000px", top: "0", overflow: "hidden", visibility: "hidden" });
  document.body.appendChild(parking);
  return parking;
}

/** Puts the widget's element out of sight, at the size panes last had. */
function park(entry: TerminalEntry): void {
  const place = parkingPlace();
  place.style.width = `${parkSize.width}px`;
  place.style.height = `${parkSize.height}px`;
  place.appendChild(entry.element);
}

/**
 * The widget's code (xterm.js) is a script of its own, loaded the first time
 * a terminal is shown or when the page is idle, not before the first paint.
 */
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

function currentOptions() {
  return widgetOptions(useSettingsStore.getState());
}

function createEntry(id: string): TerminalEntry {
  const element = document.createElement("div");
  element.className = "h-full w-full";
  const entry: TerminalEntry = {
    id,
    term: null,
    element,
    container: null,
    observer: null,
    started: false,
    wantsFocus: null,
    drawn: 0,
    input: [],
    writing: false,
    wasConnected: false,
    closed: false,
    resizeTimer: null,
    copyTimer: null,
    searchWatchers: new Set(),
  };
  element.addEventListener(
    "paste",
    (event) => {
      event.preventDefault();
      event.stopPropagation();
      pasteText(id, event.clipboardData?.getData("text/plain") ?? "");
    },
    true,
  );
  element.addEventListener(
    "wheel",
    (event) => {
      if (!(isMac ? event.metaKey : event.ctrlKey)) return;
      event.preventDefault();
      event.stopPropagation();
      zoomTerminal(event.deltaY < 0 ? 1 : -1);
    },
    { capture: true, passive: false },
  );
  entries.set(id, entry);
  return entry;
}

function createWidget(entry: TerminalEntry, make: WidgetFactory): TerminalWidget {
  return make(currentOptions(), {
    data: (text) => queueInput(entry, encoder.encode(text)),
    binary: (text) => queueInput(entry, Uint8Array.from(text, (c) => c.charCodeAt(0) & 0xff)),
    bell: () => {
      if (useSettingsStore.getState().bell) ringBell();
    },
    resize: (size) => {
      if (entry.resizeTimer) clearTimeout(entry.resizeTimer);
      entry.resizeTimer = setTimeout(() => {
        entry.resizeTimer = null;
        if (entry.started && !entry.closed) UiApi.terminalResize(entry.id, size).catch(() => {});
      }, RESIZE_DEBOUNCE_MS);
    },
    selection: () => {
      if (entry.copyTimer) clearTimeout(entry.copyTimer);
      entry.copyTimer = null;
      if (useSettingsStore.getState().copyOnSelect && entry.term?.hasSelection()) {
        entry.copyTimer = setTimeout(() => copyTerminalSelection(entry.id), COPY_ON_SELECT_MS);
      }
    },
    key: (event) => filterKey(entry, event),
    link: (event, uri) => openLink(event, uri),
    linkHover: (uri) => {
      if (uri === null) entry.element.removeAttribute("title");
      else entry.element.title = texts.terminal.linkHint(uri, isMac);
    },
    searchResults: (result) => entry.searchWatchers.forEach((watch) => watch(result)),
  });
}

function fitEntry(entry: TerminalEntry): void {
  if (!entry.term) return;
  if (entry.element.clientWidth < MIN_FIT.width || entry.element.clientHeight < MIN_FIT.height) return;
  entry.term.fit();
}

async function fontsReady(): Promise<void> {
  const fonts = document.fonts as FontFaceSet | undefined;
  if (!fonts?.load) return;
  const size = useSettingsStore.getState().fontSize;
  await Promise.all([fonts.load(`400 ${size}px "${BUILT_IN_FONT}"`), fonts.load(`600 ${size}px "${BUILT_IN_FONT}"`)]).catch(
    () => {},
  );
}

/** Opens the widget out of sight and its session, for a session not (yet) in a pane. */
function startHidden(id: string): void {
  if (entries.has(id)) return;
  const entry = createEntry(id);
  park(entry);
  void Promise.all([widgetFactory(), fontsReady()]).then(([make]) => {
    if (entry.closed || entry.term || !make) return;
    entry.term = createWidget(entry, make);
    entry.term.open(entry.element);
    fitEntry(entry);
    if (!entry.started) openSession(entry, entry.term);
  });
}

function rememberPaneSize(container: HTMLElement): void {
  const { width, height } = container.getBoundingClientRect();
  if (width >= MIN_FIT.width && height >= MIN_FIT.height) parkSize = { width, height };
}

/** Moves the session's widget into `container`, opening widget and session the first time. */
export function attachTerminal(id: string, container: HTMLElement): () => void {
  const entry = entries.get(id) ?? createEntry(id);
  entry.container = container;
  container.appendChild(entry.element);
  rememberPaneSize(container);
  useSessionsStore.getState().setActivity(id, false);
  void Promise.all([widgetFactory(), fontsReady()]).then(([make]) => {
    if (entry.container !== container || entry.closed || !make) return;
    if (!entry.term) {
      entry.term = createWidget(entry, make);
      entry.term.open(entry.element);
    }
    const term = entry.term;
    term.enableGpu();
    fitEntry(entry);
    term.refresh();
    if (entry.wantsFocus !== null) {
      const askedAt = entry.wantsFocus;
      entry.wantsFocus = null;
      // A late focus must not take the keys from a field focused or typed into since.
      const movedOn = askedAt !== userActivity() && isTextEntry(document.activeElement);
      if (!movedOn && !modalOpen()) term.focus();
    }
    if (!entry.started) openSession(entry, term);
  });
  if (typeof ResizeObserver !== "undefined") {
    entry.observer?.disconnect();
    entry.observer = new ResizeObserver(() => fitEntry(entry));
    entry.observer.observe(container);
  }
  return () => {
    if (entry.container !== container) return; // a later attach elsewhere wins
    entry.observer?.disconnect();
    entry.observer = null;
    entry.term?.disableGpu();
    entry.container = null;
    park(entry);
  };
}

function openSession(entry: TerminalEntry, term: TerminalWidget): void {
  entry.started = true;
  const session = useSessionsStore.getState().sessions[entry.id];
  if (!session) return;
  const size = { cols: term.cols, rows: term.rows };
  UiApi.terminalOpen(
    entry.id,
    session.target,
    size,
    takeFirstCommand(entry.id),
    (bytes) => onOutput(entry, term, bytes),
    (status) => onStatus(entry, term, status),
  ).catch((failure: unknown) => {
    const { code, message } = normalizeError(failure);
    onStatus(entry, term, { state: "failed", code, message });
  });
}

function onOutput(entry: TerminalEntry, term: TerminalWidget, bytes: Uint8Array): void {
  term.write(bytes, () => {
    entry.drawn += bytes.length;
    if (entry.drawn >= ACK_THRESHOLD && !entry.closed) {
      UiApi.terminalAck(entry.id, entry.drawn).catch(() => {});
      entry.drawn = 0;
    }
  });
  if (!entry.container) useSessionsStore.getState().setActivity(entry.id, true);
}

function onStatus(entry: TerminalEntry, term: TerminalWidget, status: TerminalStatus): void {
  if (status.state === "connected") {
    if (entry.wasConnected) term.writeText(reconnectBanner(term.lastTextRow(), new Date()));
    entry.wasConnected = true;
  }
  useSessionsStore.getState().setState(entry.id, status);
}

function queueInput(entry: TerminalEntry, bytes: Uint8Array): void {
  if (entry.closed || bytes.length === 0) return;
  entry.input.push(bytes);
  if (!entry.writing) void sendLoop(entry);
}

function joined(chunks: Uint8Array[]): Uint8Array {
  if (chunks.length === 1 && chunks[0]) return chunks[0];
  const out = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.length;
  }
  return out;
}

// A connected shell refuses input only while its queue is full (a server
// that reads nothing for now): what was typed waits here and is sent again,
// sooner at first, then at most once a second.
const INPUT_RETRY_FIRST_MS = 50;
const INPUT_RETRY_MAX_MS = 1000;

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

async function sendLoop(entry: TerminalEntry): Promise<void> {
  entry.writing = true;
  let retryIn = INPUT_RETRY_FIRST_MS;
  try {
    while (entry.input.length > 0 && !entry.closed) {
      const bytes = joined(entry.input.splice(0));
      let taken: boolean;
      try {
        taken = await UiApi.terminalWrite(entry.id, bytes);
      } catch {
        entry.input = [];
        return;
      }
      if (taken) {
        retryIn = INPUT_RETRY_FIRST_MS;
      } else if (isConnected(useSessionsStore.getState().sessions[entry.id])) {
        entry.input.unshift(bytes);
        await pause(retryIn);
        retryIn = Math.min(retryIn * 2, INPUT_RETRY_MAX_MS);
      } else {
        entry.input = []; // no shell takes input now
      }
    }
  } finally {
    entry.writing = false;
  }
}

function filterKey(entry: TerminalEntry, event: KeyboardEvent): boolean {
  if (event.type !== "keydown") return true;
  if (!isMac && matchesKey(event, { ctrl: true, key: "C" }) && entry.term?.hasSelection()) {
    event.preventDefault();
    copyTerminalSelection(entry.id);
    entry.term.clearSelection();
    return false;
  }
  if (matchesKey(event, { shift: true, key: "Insert" })) {
    event.preventDefault();
    void pasteFromClipboard(entry.id);
    return false;
  }
  const shortcut = matchShortcut(event);
  if (shortcut === null) return true;
  if (shortcut === "palette" && !isMac && useSettingsStore.getState().ctrlKToShell) {
    // Ctrl+K belongs to the shell: the widget sends it, the page never sees it.
    event.stopPropagation();
    return true;
  }
  // The window's key listener acts on every shortcut, copy and paste included.
  return false;
}

function openLink(event: MouseEvent, uri: string): void {
  if (!(isMac ? event.metaKey : event.ctrlKey)) return;
  if (!/^https?:\/\//i.test(uri)) return;
  UiApi.openUrl(uri).catch((failure: unknown) => showErrorToast(texts.terminal.linkFailed, failure));
}

let audio: AudioContext | null = null;
function ringBell(): void {
  try {
    audio ??= new AudioContext();
    const oscillator = audio.createOscillator();
    const gain = audio.createGain();
    oscillator.frequency.value = 660;
    gain.gain.setValueAtTime(0.08, audio.currentTime);
    gain.gain.exponentialRampToValueAtTime(0.0001, audio.currentTime + 0.12);
    oscillator.connect(gain).connect(audio.destination);
    oscillator.start();
    oscillator.stop(audio.currentTime + 0.12);
  } catch {
    // A bell that can't ring stays silent.
  }
}

export function disposeTerminal(id: string): void {
  const entry = entries.get(id);
  if (!entry) return;
  entries.delete(id);
  entry.closed = true;
  entry.observer?.disconnect();
  if (entry.resizeTimer) clearTimeout(entry.resizeTimer);
  if (entry.copyTimer) clearTimeout(entry.copyTimer);
  entry.term?.dispose();
  entry.element.remove();
  if (entry.started) UiApi.terminalClose(id).catch(() => {});
}

export function focusTerminal(id: string): void {
  const entry = entries.get(id);
  if (!entry) return;
  if (!entry.term) {
    entry.wantsFocus = userActivity();
    return;
  }
  entry.wantsFocus = null;
  if (!modalOpen()) entry.term.focus();
}

export function hasTerminalSelection(id: string): boolean {
  return entries.get(id)?.term?.hasSelection() ?? false;
}

export function copyTerminalSelection(id: string): void {
  const text = entries.get(id)?.term?.getSelection() ?? "";
  if (text === "") return;
  UiApi.clipboardWrite(text).catch((failure: unknown) => showErrorToast(texts.common.copy, failure));
}

export async function pasteFromClipboard(id: string): Promise<void> {
  let text: string | null;
  try {
    text = await UiApi.clipboardRead();
  } catch (failure) {
    const { message } = normalizeError(failure);
    if (!/not available|empty|format/i.test(message)) showErrorToast(texts.terminal.clipboardFailed, failure);
    return;
  }
  pasteText(id, text ?? "");
}

/** Pastes at once, or asks first when the text holds more than one line. */
export function pasteText(id: string, text: string): void {
  const term = entries.get(id)?.term;
  if (!term || text === "") return;
  if (useSettingsStore.getState().warnMultiline && /[\r\n]/.test(text.trimEnd())) {
    useUiStore.getState().openDialog({ kind: "paste", terminalId: id, text, bracketed: term.bracketedPaste() });
    return;
  }
  pasteIntoTerminal(id, text);
}

export function pasteIntoTerminal(id: string, text: string): void {
  const term = entries.get(id)?.term;
  if (!term) return;
  term.paste(text);
  focusTerminal(id);
}

export function zoomTerminal(step: 1 | -1 | null): void {
  const settings = useSettingsStore.getState();
  const size = step === null ? settingDefaults.fontSize : Math.min(fontSizeRange.max, Math.max(fontSizeRange.min, settings.fontSize + step));
  settings.set("fontSize", size);
}

export function selectAllTerminal(id: string): void {
  entries.get(id)?.term?.selectAll();
}

export function clearTerminal(id: string): void {
  entries.get(id)?.term?.clear();
}

export interface TerminalSearchOptions {
  caseSensitive: boolean;
  regex: boolean;
}

/**
 * Finds `text` in the session's terminal: direction 0 while typing (the
 * current match stays while it still matches), 1 the next match, -1 the
 * previous one. An empty text removes the highlights; an invalid pattern
 * removes them too and gives false.
 */
export function searchTerminal(id: string, text: string, options: TerminalSearchOptions, direction: -1 | 0 | 1): boolean {
  const term = entries.get(id)?.term;
  if (!term) return true;
  if (text === "") {
    term.clearSearch();
    return true;
  }
  const how = { ...options, incremental: direction === 0, backwards: direction === -1 };
  try {
    term.search(text, how, readSearchColors());
    return true;
  } catch {
    term.clearSearch();
    return false;
  }
}

/** Hands each search result of the session's terminal to `watch`; gives the stop operation. */
export function watchTerminalSearch(id: string, watch: (result: SearchResult) => void): () => void {
  const entry = entries.get(id);
  if (!entry) return () => {};
  entry.searchWatchers.add(watch);
  return () => entry.searchWatchers.delete(watch);
}

/** The find bar closed: no highlight stays, and the terminal takes the keys again. */
export function endTerminalSearch(id: string): void {
  entries.get(id)?.term?.clearSearch();
  focusTerminal(id);
}

function reapplyOptions(): void {
  if (entries.size === 0) return;
  const options = currentOptions();
  for (const entry of entries.values()) {
    entry.term?.setOptions(options);
    fitEntry(entry);
  }
}

let started = false;
/** Joins the engine to the stores; runs once when the page starts. */
export function startTerminalEngine(loadWidgets: () => Promise<WidgetFactory>): void {
  loadFactory = loadWidgets;
  factory = null;
  factoryLoad = null;
  setSessionDisposer(disposeTerminal);
  if (started) return;
  started = true;
  useSettingsStore.subscribe((now, before) => {
    if (terminalSettingKeys.some((key) => now[key] !== before[key])) reapplyOptions();
  });
  useThemeStore.subscribe((now, before) => {
    if (now.theme !== before.theme) reapplyOptions();
  });
  useSessionsStore.subscribe((now, before) => {
    for (const id of Object.keys(now.sessions)) if (!(id in before.sessions)) startHidden(id);
  });
}

/** Drops every entry without closing anything (tests). */
export function resetTerminalRegistry(): void {
  entries.clear();
  parking?.replaceChildren();
  parkSize = { ...DEFAULT_PARK_SIZE };
}
