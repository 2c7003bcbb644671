// The page's web process dies while its terminal is connected: the window
// loads the page again, and the old page's shell on the server must end
// (nobody could see or close it otherwise). The driver's session does not
// survive this: it is the last check of its session.
import { alive, descendants, webProcesses } from "./processes.mjs";
import { addSshdHost, startSshd } from "./sshd_peer.mjs";
import { ENTER, waitFor } from "./webdriver.mjs";

export async function checkPageDeath(session, command, { buildDir, expect }) {
  const sshd = await startSshd(buildDir);
  try {
    await addSshdHost(command, sshd, "page death target");
    const idle = descendants(sshd.pid).length;
    await session.navigate("zevrol://app/index.html");
    const row = await session.element("//*[@role='treeitem' and @aria-label='page death target']", "the host's row");
    await session.click(row);
    await session.type(row, ENTER);
    await session.click(await session.element("//button[normalize-space()='Trust and connect']", "the host-key question"));
    await waitFor("the connected state", () =>
      session.run("return !document.querySelector('[data-state=\"connecting\"]') && !!document.querySelector('.xterm-screen');"));
    await waitFor("the shell on the server", () => descendants(sshd.pid).length > idle);

    const web = webProcesses();
    expect(web.length === 1, `web processes ${JSON.stringify(web)}`);
    const [{ pid, program }] = web;
    process.kill(pid, "SIGKILL");

    await waitFor("the old page's shell to end", () => descendants(sshd.pid).length === idle, 30000);
    // The window loads the page again in a new web process. WebKitWebDriver
    // drops its session with the old one, so the program is ended here.
    await waitFor("a new web process", () => webProcesses().some((w) => w.pid !== pid && w.program === program), 30000);
    process.kill(program, "SIGTERM");
    await waitFor("the program to end", () => !alive(program), 30000);
  } finally {
    await sshd.stop();
  }
}
