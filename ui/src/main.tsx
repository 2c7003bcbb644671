import "./styles/index.css";
import { createRoot } from "react-dom/client";
import { setDefaultBridge } from "./api";
import { DesktopBridge } from "./api/desktop";
import { AppRoot } from "./app";
import { startTheme } from "./stores";
import { startTerminalEngine } from "./terminal/engine";

setDefaultBridge(() => new DesktopBridge());
// Theme first (theme-boot.js already set it before the first paint), then
// follow the system while the choice is "system".
startTheme();
// xterm.js is a script of its own: the first screen does not need it.
startTerminalEngine(() => import("./terminal/xtermWidget").then((m) => m.createXtermWidget));
const root = document.getElementById("root");
if (root) createRoot(root).render(<AppRoot />);
