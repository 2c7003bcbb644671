import "./styles/index.css";
import { askEarly } from "./api/early";
import { provideSetImmediate } from "./kit/nextTask";

// The first screen's questions, in the order the application asks them: their
// answers come while its script is read.
askEarly(["settings_all", "vault_status"]);
provideSetImmediate();

// The application's script (React and the first screen, most of the page's
// code) is read only once the page's first frame has begun: the web view then
// sets up its drawing, which takes as long again, while the script is read
// rather than after it. A page that draws no frames (a hidden window) starts
// all the same.
let started = false;
const start = () => {
  if (started) return;
  started = true;
  void import("./start");
};
requestAnimationFrame(start);
setTimeout(start, 100);
