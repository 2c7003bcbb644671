// WebKit gives a page no call to collect its garbage, and JavaScriptCore
// collects when the page allocates. After a busy terminal closed, an idle
// page kept its scrollback and the last output's garbage (70-100 MiB in the
// web process) for as long as it stayed idle. A frame's window going away
// is what has WebKit ask its collector to run soon, so this adds an empty
// frame, gives its window a script wrapper, and removes it again.
export function collectSoon(): void {
  const frame = document.createElement("iframe");
  frame.hidden = true;
  frame.setAttribute("aria-hidden", "true");
  document.body.append(frame);
  void frame.contentWindow?.document;
  frame.remove();
}
