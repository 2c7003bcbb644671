import { UiApi } from "../../api";
import { isMac } from "../../kit";
import { fontSizeRange, settingDefaults, showErrorToast, useSettingsStore } from "../../stores";
import { texts } from "../../text";
import { widgetOf, type TerminalEntry } from "./entries";

// The rest a terminal does for the person: the bell, links opened with the
// modifier held, zoom, select all and clear.

let audio: AudioContext | null = null;

/** Rings a short tone when the bell setting is on. */
export function ringBell(): void {
  if (!useSettingsStore.getState().bell) return;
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

/** Opens a web link clicked with Ctrl (Cmd on a Mac) held; other clicks and schemes do nothing. */
export function openLink(event: MouseEvent, uri: string): void {
  if (!(isMac ? event.metaKey : event.ctrlKey)) return;
  if (!/^https?:\/\//i.test(uri)) return;
  UiApi.openUrl(uri).catch((failure: unknown) => showErrorToast(texts.terminal.linkFailed, failure));
}

/** Shows how to open the link under the pointer, or nothing once it left. */
export function hintLink(entry: TerminalEntry, uri: string | null): void {
  if (uri === null) entry.element.removeAttribute("title");
  else entry.element.title = texts.terminal.linkHint(uri, isMac);
}

/** One step larger or smaller within the allowed sizes, or back to the default (null). */
export function zoomTerminal(step: 1 | -1 | null): void {
  const settings = useSettingsStore.getState();
  const size = step === null ? settingDefaults.fontSize : Math.min(fontSizeRange.max, Math.max(fontSizeRange.min, settings.fontSize + step));
  settings.set("fontSize", size);
}

export function selectAllTerminal(id: string): void {
  widgetOf(id)?.selectAll();
}

export function clearTerminal(id: string): void {
  widgetOf(id)?.clear();
}
