// A terminal of the real window: a stored host's shell on a real sshd, drawn
// by xterm.js (a script the page fetches once it needs it), and the find bar
// over its output, opened with real key events.
import { addSshdHost, startSshd } from "./sshd_peer.mjs";
import { CONTROL, ENTER, ESCAPE, SHIFT, waitFor } from "./webdriver.mjs";

const text = (s) => `normalize-space()='${s}'`;

export async function checkTerminalFind(session, command, { buildDir, expect }) {
  const sshd = await startSshd(buildDir);
  try {
    await addSshdHost(command, sshd, "find target");
    await session.navigate("zevrol://app/index.html");
    const row = await session.element("//*[@role='treeitem' and @aria-label='find target']", "the host's row");
    await session.click(row);
    await session.type(row, ENTER);
    await session.click(await session.element(`//button[${text("Trust and connect")}]`, "the host-key question"));
    const input = await waitFor("the terminal's input", () => session.find(".xterm-helper-textarea"));
    // The shell works the number out, so only its output holds "zv-find-42".
    await waitFor("the connected state", () =>
      session.run("return !document.querySelector('[data-state=\"connecting\"]') && !!document.querySelector('.xterm-screen');"));
    await session.type(input, `echo zv-find-$((6*7))${ENTER}`);
    await session.pressKey("f", [CONTROL, SHIFT]);
    const field = await session.element("//*[@role='search']//input[@aria-label='Find in terminal']", "the find bar");
    await session.type(field, "zv-find-42");
    // The bar counts again whenever output arrives, so it settles on the echo's line.
    const said = await waitFor("one match", async () => {
      const t = await session.run("return document.querySelector('[role=search] [role=status]')?.textContent;");
      return t === "1 of 1" && t;
    });
    expect(said === "1 of 1", said);
    await session.type(field, ESCAPE);
    await waitFor("the bar closed, the terminal focused", () =>
      session.run("return !document.querySelector('[role=search]') && document.activeElement?.classList.contains('xterm-helper-textarea');"));
  } finally {
    await sshd.stop();
  }
}

// A terminal drawn with WebGL, closed: its GL context is lost at once, so its
// buffers are not left to the collector's pace.
export async function checkClosedTerminalGl(session, command, { buildDir, expect }) {
  const sshd = await startSshd(buildDir);
  try {
    await addSshdHost(command, sshd, "gl target");
    await session.navigate("zevrol://app/index.html");
    const row = await session.element("//*[@role='treeitem' and @aria-label='gl target']", "the host's row");
    await session.click(row);
    await session.type(row, ENTER);
    await session.click(await session.element(`//button[${text("Trust and connect")}]`, "the host-key question"));
    await waitFor("the terminal drawn on a canvas", () =>
      session.run("return !document.querySelector('[data-state=\"connecting\"]') && !!document.querySelector('.xterm-screen > canvas');"));
    const live = await session.run(
      // Beside the WebGL canvas the add-on keeps a 2D one for links.
      "window.__glCanvas = [...document.querySelectorAll('.xterm-screen > canvas')].find((c) => c.getContext('webgl2'));" +
      "return window.__glCanvas?.getContext('webgl2').isContextLost() === false;");
    expect(live === true, "the terminal has no live WebGL context to begin with");
    await session.click(await session.element("//button[@aria-label='Close gl target']", "the tab's close button"));
    // A running session asks first.
    await session.click(await session.element("//*[@role='alertdialog']//button[normalize-space()='Close']", "the close question"));
    await waitFor("the terminal gone", () => session.run("return !document.querySelector('.xterm-screen');"));
    const lost = await session.run("return window.__glCanvas.getContext('webgl2').isContextLost();");
    expect(lost === true, "the closed terminal's WebGL context is still live");
  } finally {
    await sshd.stop();
  }
}
