// The application: the bridge, the theme, the terminal engine and the first
// screen. main.tsx loads this script once the page's first frame has begun.
import { createRoot } from "react-dom/client";
import { setDefaultBridge } from "./api";
import { DesktopBridge } from "./api/desktop";
import { AppRoot, startFirstLoads } from "./app";
import { startTheme } from "./stores";
import { startTerminalEngine } from "./terminal/engine";

setDefaultBridge(() => new DesktopBridge());
// Theme first (theme-boot.js already set it before the first paint), then
// follow the system while the choice is "system".
startTheme();
// xterm.js is a script of its own: the first screen does not need it.
startTerminalEngine(() => import("./terminal/xtermWidget").then((m) => m.createXtermWidget));
// Asked before React draws, which waits for the vault's answer (one trip to
// the back end) so that the first screen drawn is the vault's own, not a
// loading state shown for a frame; an answer slower than that shows it.
const firstLoads = startFirstLoads();
const root = document.getElementById("root");
let drawn = false;
const draw = () => {
  if (drawn || !root) return;
  drawn = true;
  createRoot(root).render(<AppRoot loadsStarted />);
};
void firstLoads.finally(draw);
setTimeout(draw, 100);
