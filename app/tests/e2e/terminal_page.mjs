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
