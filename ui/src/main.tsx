import "./styles/index.css";
import { createRoot } from "react-dom/client";
import { setDefaultBridge } from "./api";
import { DesktopBridge } from "./api/desktop";
import { AppRoot } from "./app";
import { startTheme } from "./stores";
import { createXtermWidget, startTerminalEngine } from "./terminal";

setDefaultBridge(() => new DesktopBridge());
// Theme first (theme-boot.js already set it before the first paint), then
// follow the system while the choice is "system".
startTheme();
startTerminalEngine(createXtermWidget);
const root = document.getElementById("root");
if (root) createRoot(root).render(<AppRoot />);
