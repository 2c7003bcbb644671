import { texts } from "../text";

const ESC = "\x1b";
// Modes a full-screen program may have left on when its connection dropped.
const MODE_RESET = ["[?1049l", "[?1000l", "[?1002l", "[?1003l", "[?1006l", "[?2004l", "[?1l", ">", "[?25h", "[4l", "[r", "[0m", "(B"]
  .map((s) => ESC + s)
  .join("");

/** Written into the widget only, on each "connected" after the first. */
export function reconnectBanner(lastTextRow: number, at: Date): string {
  const time = at.toLocaleTimeString();
  return `${MODE_RESET}${ESC}[${lastTextRow};1H\r\n${ESC}[2m── ${texts.terminal.reconnectedAt(time)} ──${ESC}[0m\r\n`;
}
