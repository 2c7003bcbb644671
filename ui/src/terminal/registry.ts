import { UiApi, normalizeError, type TerminalStatus } from "../api";
import {
  fontSizeRange,
  setSessionDisposer,
  showErrorToast,
  takeFirstCommand,
  useSessionsStore,
  useSettingsStore,
  useThemeStore,
  useUiStore,
} from "../stores";
import { matchShortcut } from "../kit";
import { texts } from "../text";
import { reconnectBanner } from "./banner";
import { BUILT_IN_FONT, widgetOptions } from "./options";
import type { TerminalWidget, WidgetFactory } from "./widget";

// One widget per open session, living outside the views: a pane only lends
// a container, so screen, scrollback and connection survive re-renders, tab
// switches and the vault gate.

export const ACK_THRESHOLD = 65536;
export const RESIZE_DEBOUNCE_MS = 60;
export const COPY_ON_SELECT_MS = 150;
const MIN_FIT = { width: 40, height: 20 };
const RESET_FONT_SIZE = 14;

interface TerminalEntry {
  id: string;
  term: TerminalWidget;
  element: HTMLDivElement;
  container: HTMLElement | null;
  observer: ResizeObserver | null;
  opened: boolean;
  started: boolean;
  wantsFocus: boolean;
  drawn: number;
  input: Uint8Array[];
  writing: boolean;
  wasConnected: boolean;
  closed: boolean;
  resizeTimer: ReturnType<typeof setTimeout> | null;
  copyTimer: ReturnType<typeof setTimeout> | null;
}

const entries = new Map<string, TerminalEntry>();
let factory: WidgetFactory | null = null;
const encoder = new TextEncoder();

export const isMac = () => /Mac/.test(navigator.userAgent) && !/Windows|Linux/.test(navigator.userAgent);

/** Chooses the widget (the page's start sets xterm.js; tests a stand-in). */
export function setWidgetFactory(next: WidgetFactory): void {
  factory = next;
}

function currentOptions() {
  return widgetOptions(useSettingsStore.getState());
}

function createEntry(id: string): TerminalEntry {
  if (!factory) throw new Error("no terminal widget");
  const element = document.createElement("div");
  element.className = "h-full w-full";
  const entry: TerminalEntry = {
    id,
    term: null as unknown as TerminalWidget,
    element,
    container: null,
    observer: null,
    opened: false,
    started: false,
    wantsFocus: false,
    drawn: 0,
    input: [],
    writing: false,
    wasConnected: false,
    closed: false,
    resizeTimer: null,
    copyTimer: null,
  };
  entry.term = factory(currentOptions(), {
    data: (text) => queueInput(entry, encoder.encode(text)),
    binary: (text) => queueInput(entry, Uint8Array.from(text, (c) => c.charCodeAt(0) & 0xff)),
    bell: () => {
      if (useSettingsStore.getState().bell) ringBell();
    },
    resize: (size) => {
      if (entry.resizeTimer) clearTimeout(entry.resizeTimer);
      entry.resizeTimer = setTimeout(() => {
        entry.resizeTimer = null;
        if (entry.started && !entry.closed) UiApi.terminalResize(id, size).catch(() => {});
      }, RESIZE_DEBOUNCE_MS);
    },
    selection: () => {
      if (entry.copyTimer) clearTimeout(entry.copyTimer);
      entry.copyTimer = null;
      if (useSettingsStore.getState().copyOnSelect && entry.term.hasSelection()) {
        entry.copyTimer = setTimeout(() => copyTerminalSelection(id), COPY_ON_SELECT_MS);
      }
    },
    key: (event) => filterKey(entry, event),
    link: (event, uri) => openLink(event, uri),
    linkHover: (uri) => {
      if (uri === null) element.removeAttribute("title");
      else element.title = texts.terminal.linkHint(uri, isMac());
    },
  });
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
      if (!(isMac() ? event.metaKey : event.ctrlKey)) return;
      event.preventDefault();
      event.stopPropagation();
      zoomTerminal(event.deltaY < 0 ? 1 : -1);
    },
    { capture: true, passive: false },
  );
  entries.set(id, entry);
  return entry;
}

function fitEntry(entry: TerminalEntry): void {
  if (!entry.container || !entry.opened) return;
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

/** Moves the session's widget into `container`, opening widget and session the first time. */
export function attachTerminal(id: string, container: HTMLElement): () => void {
  const entry = entries.get(id) ?? createEntry(id);
  entry.container = container;
  container.appendChild(entry.element);
  useSessionsStore.getState().setActivity(id, false);
  void fontsReady().then(() => {
    if (entry.container !== container || entry.closed) return;
    if (!entry.opened) {
      entry.term.open(entry.element);
      entry.opened = true;
    }
    entry.term.enableGpu();
    fitEntry(entry);
    entry.term.refresh();
    if (entry.wantsFocus) {
      entry.wantsFocus = false;
      entry.term.focus();
    }
    if (!entry.started) openSession(entry);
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
    entry.term.disableGpu();
    entry.container = null;
    entry.element.remove();
  };
}

function openSession(entry: TerminalEntry): void {
  entry.started = true;
  const session = useSessionsStore.getState().sessions[entry.id];
  if (!session) return;
  const size = { cols: entry.term.cols, rows: entry.term.rows };
  UiApi.terminalOpen(
    entry.id,
    session.target,
    size,
    takeFirstCommand(entry.id),
    (bytes) => onOutput(entry, bytes),
    (status) => onStatus(entry, status),
  ).catch((failure: unknown) => {
    const { code, message } = normalizeError(failure);
    onStatus(entry, { state: "failed", code, message });
  });
}

function onOutput(entry: TerminalEntry, bytes: Uint8Array): void {
  entry.term.write(bytes, () => {
    entry.drawn += bytes.length;
    if (entry.drawn >= ACK_THRESHOLD && !entry.closed) {
      UiApi.terminalAck(entry.id, entry.drawn).catch(() => {});
      entry.drawn = 0;
    }
  });
  if (!entry.container) useSessionsStore.getState().setActivity(entry.id, true);
}

function onStatus(entry: TerminalEntry, status: TerminalStatus): void {
  if (status.state === "connected") {
    if (entry.wasConnected) entry.term.writeText(reconnectBanner(entry.term.lastTextRow(), new Date()));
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

async function sendLoop(entry: TerminalEntry): Promise<void> {
  entry.writing = true;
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
      if (!taken) entry.input = []; // no shell takes input now
    }
  } finally {
    entry.writing = false;
  }
}

function keyIs(event: KeyboardEvent, code: string, mods: { ctrl?: boolean; shift?: boolean }): boolean {
  return (
    event.code === code &&
    event.ctrlKey === !!mods.ctrl &&
    event.shiftKey === !!mods.shift &&
    !event.altKey &&
    !event.metaKey
  );
}

function filterKey(entry: TerminalEntry, event: KeyboardEvent): boolean {
  if (event.type !== "keydown") return true;
  if (!isMac() && keyIs(event, "KeyC", { ctrl: true }) && entry.term.hasSelection()) {
    event.preventDefault();
    copyTerminalSelection(entry.id);
    entry.term.clearSelection();
    return false;
  }
  if (keyIs(event, "Insert", { shift: true })) {
    event.preventDefault();
    void pasteFromClipboard(entry.id);
    return false;
  }
  const shortcut = matchShortcut(event);
  if (shortcut === null) return true;
  if (shortcut === "palette" && !isMac() && useSettingsStore.getState().ctrlKToShell) {
    // Ctrl+K belongs to the shell: the widget sends it, the page never sees it.
    event.stopPropagation();
    return true;
  }
  // The window's key listener acts on every shortcut, copy and paste included.
  return false;
}

function openLink(event: MouseEvent, uri: string): void {
  if (!(isMac() ? event.metaKey : event.ctrlKey)) return;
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
  entry.term.dispose();
  entry.element.remove();
  if (entry.started) UiApi.terminalClose(id).catch(() => {});
}

export function focusTerminal(id: string): void {
  const entry = entries.get(id);
  if (!entry) return;
  if (!entry.opened) {
    entry.wantsFocus = true;
    return;
  }
  entry.wantsFocus = false;
  if (!document.querySelector('[aria-modal="true"]')) entry.term.focus();
}

export function hasTerminalSelection(id: string): boolean {
  return entries.get(id)?.term.hasSelection() ?? false;
}

export function copyTerminalSelection(id: string): void {
  const text = entries.get(id)?.term.getSelection() ?? "";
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
  const entry = entries.get(id);
  if (!entry || text === "") return;
  if (useSettingsStore.getState().warnMultiline && /[\r\n]/.test(text.trimEnd())) {
    useUiStore.getState().openDialog({ kind: "paste", terminalId: id, text, bracketed: entry.term.bracketedPaste() });
    return;
  }
  pasteIntoTerminal(id, text);
}

export function pasteIntoTerminal(id: string, text: string): void {
  const entry = entries.get(id);
  if (!entry) return;
  entry.term.paste(text);
  focusTerminal(id);
}

export function zoomTerminal(step: 1 | -1 | null): void {
  const settings = useSettingsStore.getState();
  const size = step === null ? RESET_FONT_SIZE : Math.min(fontSizeRange.max, Math.max(fontSizeRange.min, settings.fontSize + step));
  settings.set("fontSize", size);
}

export function selectAllTerminal(id: string): void {
  entries.get(id)?.term.selectAll();
}

export function clearTerminal(id: string): void {
  entries.get(id)?.term.clear();
}

function reapplyOptions(): void {
  if (entries.size === 0) return;
  const options = currentOptions();
  for (const entry of entries.values()) {
    entry.term.setOptions(options);
    fitEntry(entry);
  }
}

let started = false;
/** Joins the engine to the stores; runs once when the page starts. */
export function startTerminalEngine(widgets: WidgetFactory): void {
  setWidgetFactory(widgets);
  setSessionDisposer(disposeTerminal);
  if (started) return;
  started = true;
  const keys = ["fontFamily", "fontSize", "lineHeight", "cursorStyle", "cursorBlink", "scrollback"] as const;
  useSettingsStore.subscribe((now, before) => {
    if (keys.some((key) => now[key] !== before[key])) reapplyOptions();
  });
  useThemeStore.subscribe((now, before) => {
    if (now.theme !== before.theme) reapplyOptions();
  });
}

/** Drops every entry without closing anything (tests). */
export function resetTerminalRegistry(): void {
  entries.clear();
}
