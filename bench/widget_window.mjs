// The widget rows in the real window: a stored host's shell on a real sshd
// cats 64 MiB into a terminal tab, through the back end, the page's stream
// and xterm.js, with the page's own acknowledgements.
import { alive, webProcesses } from "../app/tests/e2e/processes.mjs";
import { ENTER, waitFor } from "../app/tests/e2e/webdriver.mjs";
import { startChromiumPage } from "./widget_chromium.mjs";
import { asScript, awaitDrawn, catCommand, instrumentPage, memoryOf, mibPerSecond, watchMemory } from "./widget_page.mjs";
import { spread } from "./stats.mjs";

// The page's web process below the driver: the one whose program still runs,
// as an ended program's may still be on its way out.
function webProcessOf(driver) {
  const running = webProcesses(driver.child.pid).filter((web) => alive(web.program));
  if (running.length === 0) throw new Error("no web process found");
  return running[running.length - 1].pid;
}

const lastTerminal = "(//textarea[contains(@class,'xterm-helper-textarea')])[last()]";

async function openTab(session, label) {
  const row = await session.element(`//*[@role='treeitem' and @aria-label='${label}']`, "the host's row");
  await session.click(row);
  await session.type(row, ENTER);
  // The server's key is asked about the first time only.
  await waitFor("the connected terminal", async () => {
    const trust = await session.run(
      "return [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Trust and connect') ? true : false;",
    );
    if (trust) await session.click(await session.element("//button[normalize-space()='Trust and connect']", "the question"));
    return session.run("return !document.querySelector('[data-state=\"connecting\"]') && !!document.querySelector('.xterm-screen');");
  }, 30000);
}

async function closeTabs(session) {
  const openTabs = () => session.run("return document.querySelectorAll('[role=tablist] button[aria-label^=\"Close \"]').length;");
  for (let open = await openTabs(); open > 0; open = await openTabs()) {
    const close = await session.element("(//*[@role='tablist']//button[starts-with(@aria-label,'Close ')])[1]", "a tab's close button");
    await session.click(close);
    // A running session asks first.
    await waitFor("the tab closed", async () => {
      const asked = await session.run(
        "return [...document.querySelectorAll('[role=alertdialog] button, [role=dialog] button')].find((b) => b.textContent.trim() === 'Close') ? true : false;",
      );
      if (asked) await session.click(await session.element("//*[@role='alertdialog' or @role='dialog']//button[normalize-space()='Close']", "Close"));
      return (await openTabs()) < open;
    });
  }
  await waitFor("the terminals gone", () => session.run("return !document.querySelector('.xterm-screen');"));
}

/**
 * One cat into a new tab; `memory` also samples the web process and reads
 * it again `settleMs` after the tab closed. With `background`, a second tab
 * on the same host takes the pane as soon as the cat is typed, so the cat's
 * widget is parked and parses with nothing drawn.
 */
async function catInWindow(session, driver, { label, file, dom, memory = false, settleMs = 30000, background = false }) {
  const pid = webProcessOf(driver);
  await session.element(`//*[@role='treeitem' and @aria-label='${label}']`, "the host's row"); // the page is up
  const before = memoryOf(pid);
  await session.run(asScript(instrumentPage), dom);
  await openTab(session, label);
  const opened = memory ? memoryOf(pid) : null;
  const stop = memory ? watchMemory(pid) : null;
  await session.type(await session.element(lastTerminal, "the terminal's input"), catCommand(file) + ENTER);
  if (background) {
    const row = await session.element(`//*[@role='treeitem' and @aria-label='${label}']`, "the host's row");
    await session.click(row);
    await session.type(row, ENTER);
  }
  const drawn = await session.runAsync(asScript(awaitDrawn, true));
  if (drawn.error) throw new Error(`cat: ${drawn.error}`);
  const peak = stop?.();
  await closeTabs(session);
  let after = null;
  if (memory) {
    await new Promise((r) => setTimeout(r, settleMs));
    after = memoryOf(pid);
  }
  return { ...drawn, before, opened, peak, after };
}

/**
 * The widget's rows: the web process's memory around one cat, then `runs`
 * interleaved rounds of the window and chromium, each with xterm.js's WebGL
 * and DOM renderers, and of the window with the cat's tab in the background,
 * printed as median (min–max).
 */
export async function widgetRows({ session, driver, label, file, uiDir, dist, figure, runs }) {
  await session.navigate("zevrol://app/index.html");
  const first = await catInWindow(session, driver, { label, file, dom: false, memory: true });
  const mib = (m) => `${m.rss.toFixed(0)} RSS / ${m.pss.toFixed(0)} PSS`;
  figure(`window: web process before the cat (${first.renderer})`, mib(first.before), "MiB");
  figure("window: web process peak during the cat", mib(first.peak), "MiB");
  figure("window: web process 30 s after the tab closed", mib(first.after), "MiB");
  figure("window: web process peak above before (RSS)", (first.peak.rss - first.before.rss).toFixed(0), "MiB");
  figure("window: web process kept 30 s after close above before (RSS)", (first.after.rss - first.before.rss).toFixed(0), "MiB");
  // The same two against the page with its terminal open, just before the cat is typed: what the
  // cat itself costs, without what the first terminal brings in once (xterm.js's code, its
  // compiled code, the GL context's shaders).
  figure("window: web process with the terminal open, before the cat", mib(first.opened), "MiB");
  figure("window: web process peak above the terminal open (RSS)", (first.peak.rss - first.opened.rss).toFixed(0), "MiB");
  figure("window: web process kept 30 s after close above the terminal open (RSS)", (first.after.rss - first.opened.rss).toFixed(0), "MiB");

  const chromium = await startChromiumPage(uiDir, dist, file);
  const rates = new Map();
  const add = (name, result) => {
    if (!rates.has(name)) rates.set(name, { ms: [], renderer: result.renderer });
    rates.get(name).ms.push(result.ms);
  };
  try {
    for (let i = 0; i < runs; i++) {
      for (const dom of [false, true]) {
        await session.navigate("zevrol://app/index.html");
        add(`window, ${dom ? "DOM renderer asked" : "default renderer"}`, await catInWindow(session, driver, { label, file, dom }));
        add(`chromium, ${dom ? "DOM renderer asked" : "default renderer"}`, await chromium.cat({ dom }));
      }
      await session.navigate("zevrol://app/index.html");
      const parked = await catInWindow(session, driver, { label, file, dom: false, background: true });
      add("window, the cat's tab in the background", { ...parked, renderer: "parked, nothing drawn" });
    }
  } finally {
    await chromium.stop();
  }
  for (const [name, { ms, renderer }] of rates) {
    figure(`widget: cat of 64 MiB drawn, ${name} (${renderer}; median (min–max) of ${ms.length})`, spread(ms.map(mibPerSecond)), "MiB/s");
  }
  for (const dom of [false, true]) {
    const kind = dom ? "DOM renderer asked" : "default renderer";
    const w = rates.get(`window, ${kind}`).ms;
    const c = rates.get(`chromium, ${kind}`).ms;
    figure(`widget: window / chromium rate, ${kind} (pairs)`, spread(w.map((x, i) => c[i] / x), 2), "×");
  }
}
