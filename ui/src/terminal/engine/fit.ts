import type { TerminalEntry } from "./entries";

// How big the widget is: whole cells that fit its element, unless the element
// is too small to measure (collapsed or not laid out yet).

export const MIN_FIT = { width: 40, height: 20 };

export function fitEntry(entry: TerminalEntry): void {
  if (!entry.term) return;
  if (entry.element.clientWidth < MIN_FIT.width || entry.element.clientHeight < MIN_FIT.height) return;
  entry.term.fit();
}
