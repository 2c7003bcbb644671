import type { TerminalEntry } from "./entries";
import { MIN_FIT } from "./fit";

// Where a widget waits while no pane shows it: a hidden place of the size
// panes last had, so it measures its cells and keeps its output.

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
export function park(entry: TerminalEntry): void {
  const place = parkingPlace();
  place.style.width = `${parkSize.width}px`;
  place.style.height = `${parkSize.height}px`;
  place.appendChild(entry.element);
}

export function rememberPaneSize(container: HTMLElement): void {
  const { width, height } = container.getBoundingClientRect();
  if (width >= MIN_FIT.width && height >= MIN_FIT.height) parkSize = { width, height };
}

/** Empties the parking place and forgets the pane size (tests). */
export function resetParking(): void {
  parking?.replaceChildren();
  parkSize = { ...DEFAULT_PARK_SIZE };
}
