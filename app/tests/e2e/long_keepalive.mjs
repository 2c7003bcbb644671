// A check a person runs by hand, never CI (it takes over 10 minutes):
// a host added in the real window's editor, with the keep-alive a new host
// gets, keeps two shells connected for 10 minutes, one idle and one printing
// a line every second. Run it with scripts/long-keepalive-window.sh.
//
//   node long_keepalive.mjs BUILD_DIR [MINUTES]
import fs from "node:fs";
import path from "node:path";
import { Driver, CONTROL, ENTER, ESCAPE, SHIFT, waitFor } from "./webdriver.mjs";
import { callCommand } from "./page_calls.mjs";
import { descendants, processTable } from "./processes.mjs";
import { MASTER_PASSWORD, startSshd } from "./sshd_peer.mjs";
import { isolatedHome } from "./isolated_home.mjs";

const buildDir = path.resolve(process.argv[2] ?? "build");
const minutes = Number(process.argv[3] ?? 10);
// A run of 0 minutes tries the script itself out.
const marginMs = minutes > 0 ? 60000 : 10000;
const { home, env } = isolatedHome("zevrol-keepalive-");
const say = (text) => console.log(`[${new Date().toISOString().slice(11, 19)}] ${text}`);
function expect(condition, message) {
  if (!condition) throw new Error(message);
}

// The pids of the sshd processes under the listener (the helper's child):
// a pair for each connection.
function sshdSessions(root) {
  const table = processTable();
  return descendants(root, table)
    .filter((pid) => table.get(pid)[0] !== root && table.get(pid)[1].startsWith("sshd"))
    .sort((a, b) => a - b);
}

const xpathText = (s) => `normalize-space()='${s}'`;
const driver = await Driver.start({ env, log: () => {} });
const sshd = await startSshd(buildDir);
let ok = false;
try {
  const session = await driver.newSession(path.join(buildDir, "app/zevrol"), ["--automation"]);
  await session.setTimeouts({ script: 30000 });
  await waitFor("the page", () => session.run("return document.readyState === 'complete'"));
  const command = (name, args = {}) => session.runAsync(callCommand, name, args);
  const element = (css) => waitFor(css, () => session.find(css));
  const click = async (css) => session.click(await element(css));

  const [setUp] = await command("vault_set_up", { password: MASTER_PASSWORD });
  expect(setUp === 200, `vault_set_up ${setUp}`);
  await session.navigate("zevrol://app/index.html");

  // The host as a person adds it: the editor's fields, its keep-alive untouched.
  await click('aside button[aria-label="Add host"]');
  await click('[role="menu"] [role="menuitem"]:nth-child(1)');
  await session.type(await element('[role="dialog"] input[data-autofocus]'), `${sshd.user}@127.0.0.1:${sshd.port}`);
  await session.type(await element('[role="dialog"] input[id^="host-label-"]'), "keep-alive target");
  await session.type(await element('[role="dialog"] input[id^="host-password-"]'), sshd.password);
  await click('[role="dialog"] button.btn-primary[type="submit"]');
  const host = await waitFor("the stored host", async () =>
    (await command("hosts_list"))[1].hosts.find((h) => h.label === "keep-alive target"));
  expect(host.keepaliveSecs === 30, `stored keep-alive ${host.keepaliveSecs}`);
  say(`host stored: keepaliveSecs ${host.keepaliveSecs}, port ${sshd.port}`);

  const row = await session.element("//*[@role='treeitem' and @aria-label='keep-alive target']", "the host's row");
  const connected = () =>
    waitFor("the connected state", () =>
      session.run("return !document.querySelector('[data-state]') && !!document.querySelector('.xterm-screen');"), 30000);
  const activeInput = () =>
    waitFor("the terminal's input", async () => {
      const focused = await session.run("return document.activeElement?.classList.contains('xterm-helper-textarea');");
      return focused && Object.values(await session.call("GET", "/element/active"))[0];
    });
  const tabs = async () => (await session.call("POST", "/elements", { using: "css selector", value: "[role=tab]" })).map((e) => Object.values(e)[0]);

  // The first shell stays idle; the second prints a line every second.
  await session.click(row);
  await session.type(row, ENTER);
  await session.click(await session.element(`//button[${xpathText("Trust and connect")}]`, "the host-key question"));
  await connected();
  await waitFor("the first connection on the server", () => sshdSessions(sshd.pid).length > 0);
  await session.click(row);
  await session.type(row, ENTER);
  await waitFor("a second tab", async () => (await tabs()).length === 2);
  await connected();
  await session.type(await activeInput(), `while true; do date +"zv-tick %s"; sleep 1; done${ENTER}`);
  const startedAt = Date.now();
  const startEpoch = Math.floor(startedAt / 1000);
  // Both connections stand (the count is taken once the second is up).
  const sessions = await waitFor("both connections on the server", () => {
    const now = sshdSessions(sshd.pid);
    return now.length >= 4 && now;
  });
  say(`two shells connected; sshd session processes ${JSON.stringify(sessions)}; waiting ${minutes} min + ${marginMs / 1000} s`);

  const problems = [];
  const badState = () =>
    session.run(`const bar = document.querySelector('[data-state]');
      const text = document.body.textContent;
      return bar ? bar.getAttribute('data-state') + ': ' + bar.textContent
        : /Connection lost|stopped answering/.test(text) ? 'status text: ' + text.slice(0, 200) : null;`);
  while (Date.now() - startedAt < minutes * 60000 + marginMs) {
    await new Promise((r) => setTimeout(r, 10000));
    const state = await badState();
    const now = sshdSessions(sshd.pid);
    if (state) problems.push(`${Math.round((Date.now() - startedAt) / 1000)} s: ${state}`);
    if (JSON.stringify(now) !== JSON.stringify(sessions)) problems.push(`${Math.round((Date.now() - startedAt) / 1000)} s: sshd sessions ${JSON.stringify(now)}`);
    if (problems.length > 0) break;
    if (Math.round((Date.now() - startedAt) / 1000) % 60 < 10) say(`${Math.round((Date.now() - startedAt) / 1000)} s: both connected`);
  }
  expect(problems.length === 0, problems.join("; "));
  const waited = Math.round((Date.now() - startedAt) / 1000);

  // What a shell shows, read through its find bar: opened afresh for each
  // text, and read once the count stays the same over two looks (the bar
  // counts again with every key typed into it).
  const find = async (query) => {
    await activeInput();
    await session.pressKey("f", [CONTROL, SHIFT]);
    const field = await session.element("//*[@role='search']//input[@aria-label='Find in terminal']", "the find bar");
    await session.type(field, query);
    let last = null;
    const count = await waitFor(`the count of ${query}`, async () => {
      const now = await session.run("return document.querySelector('[role=search] [role=status]')?.textContent || null;");
      const settled = now !== null && now === last;
      last = now;
      if (!settled) await new Promise((r) => setTimeout(r, 400));
      return settled && now;
    });
    await session.type(field, ESCAPE);
    await waitFor("the bar closed", () => session.run("return !document.querySelector('[role=search]');"));
    return count;
  };
  const lines = await find("zv-tick ");
  const endEpoch = Math.floor(Date.now() / 1000);
  const recent = [];
  for (let t = endEpoch; t >= endEpoch - 3; t--) recent.push([t, await find(`zv-tick ${t}`)]);
  const banner = await find("connected again at");
  say(`output shell: "zv-tick " ${lines}; last seconds ${JSON.stringify(recent)}; reconnect banner: ${banner}`);
  expect(recent.some(([, count]) => count === "1 of 1"), "no line from the last 3 seconds");
  expect(banner === "No matches", `reconnect banner: ${banner}`);
  await session.type(await activeInput(), "\u0003");

  // The idle shell answers a command typed now.
  const [first] = await tabs();
  await session.click(first);
  const idle = await activeInput();
  await session.type(idle, `echo zv-idle-$((6*7))${ENTER}`);
  const answer = await waitFor("the idle shell's answer", async () => {
    const t = await find("zv-idle-42");
    return t !== "No matches" && t;
  });
  const idleBanner = await find("connected again at");
  say(`idle shell: zv-idle-42 ${answer}; reconnect banner: ${idleBanner}`);
  expect(idleBanner === "No matches", `reconnect banner in the idle shell: ${idleBanner}`);
  expect(JSON.stringify(sshdSessions(sshd.pid)) === JSON.stringify(sessions), "sshd sessions changed at the end");

  const log = fs.existsSync(sshd.log) ? fs.readFileSync(sshd.log, "utf8") : "";
  const keepalives = log.split("\n").filter((l) => /rtype keepalive@openssh\.com/.test(l)).length;
  say(`RESULT ok: ${waited} s connected, ${endEpoch - startEpoch} s of output ("zv-tick " ${lines}), ` +
    `sshd sessions unchanged ${JSON.stringify(sessions)}, keep-alives answered in the sshd log: ${keepalives}`);
  ok = true;
  await session.end().catch(() => {});
} catch (error) {
  say(`RESULT failed: ${error?.stack ?? error}`);
  if (driver.output) console.log(driver.output.split("\n").slice(-30).join("\n"));
} finally {
  await sshd.stop();
  await driver.stop();
  try {
    fs.rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  } catch {
    // the web view's helpers may still write their caches
  }
}
process.exit(ok ? 0 : 1);
