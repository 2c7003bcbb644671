// Text that came from a person or a file may hold bidirectional controls
// (an override such as U+202E turns "live" into "evil" on screen and reorders
// what follows). Such text is shown with each control as a visible mark,
// never applied; the stored text stays as it is.

const CONTROL_NAMES: Record<string, string> = {
  "\u061c": "ALM",
  "\u200e": "LRM",
  "\u200f": "RLM",
  "\u202a": "LRE",
  "\u202b": "RLE",
  "\u202c": "PDF",
  "\u202d": "LRO",
  "\u202e": "RLO",
  "\u2066": "LRI",
  "\u2067": "RLI",
  "\u2068": "FSI",
  "\u2069": "PDI",
};

const CONTROLS = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;

/** The text with every bidirectional control shown as its name in angle brackets, e.g. "<RLO>". */
export function showBidiControls(text: string): string {
  return text.replace(CONTROLS, (control) => `<${CONTROL_NAMES[control] ?? "?"}>`);
}
