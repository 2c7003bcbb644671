// End-to-end checks of the real window, driven by WebKitWebDriver. Run under
// `dbus-run-session -- xvfb-run -a` (scripts/test-steps/40-window.sh):
//
//   node window_e2e.mjs BUILD_DIR
import { spawn, spawnSync, execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { isDeepStrictEqual } from "node:util";
import { Driver, waitFor } from "./webdriver.mjs";
import { callCommand, readChannel, runTerminal } from "./page_calls.mjs";
import { checkKeychainPage, checkPastedImport } from "./keychain_page.mjs";
import { checkSettingsPage } from "./settings_page.mjs";
import { checkCheckBoxes, checkChooserStart, checkMenuKeys, checkNothingCut, checkSystemTheme } from "./window_looks.mjs";
import { checkClosedTerminalGl, checkTerminalFind } from "./terminal_page.mjs";
import { checkPageDeath } from "./page_death.mjs";
import { MASTER_PASSWORD, startSshd, storeHost } from "./sshd_peer.mjs";
import { PROJECT_VERSION } from "./project.mjs";
import { isolatedHome } from "./isolated_home.mjs";

const buildDir = path.resolve(process.argv[2] ?? "build");
const program = path.join(buildDir, "app/zevrol");
const standin = path.join(buildDir, "app/zevrol_standin_window");


const { home, env } = isolatedHome("zevrol-e2e-");
const stateFile = path.join(env.XDG_CONFIG_HOME, "org.zevrol.Zevrol", ".window-state.json");

let passed = 0;
let failed = 0;
class Skip extends Error {}
async function check(name, fn) {
  try {
    await fn();
    passed++;
    console.log(`ok - ${name}`);
  } catch (error) {
    if (error instanceof Skip) {
      console.log(`skip - ${name}: ${error.message}`);
      return;
    }
    failed++;
    console.log(`not ok - ${name}: ${error?.stack ?? error}`);
  }
}
function expect(condition, message) {
  if (!condition) throw new Error(message);
}
const same = (a, b) => isDeepStrictEqual(a, b);

const driver = await Driver.start({ env, log: (t) => process.env.ZEVROL_E2E_VERBOSE && process.stderr.write(t) });
const launch = async (binary) => {
  const session = await driver.newSession(binary, ["--automation"]);
  await session.setTimeouts({ script: 30000 });
  await waitFor("the page", () => session.run("return document.readyState === 'complete'"));
  return session;
};
const command = (session, name, args = {}) => session.runAsync(callCommand, name, args);

try {
  let session = await launch(program);

  await check("the window is titled Zevrol", async () => {
    expect((await session.title()) === "Zevrol", `title ${await session.title()}`);
  });

  await check("a first start opens at 1280x820", async () => {
    const rect = await session.windowRect();
    expect(rect.width === 1280 && rect.height === 820, JSON.stringify(rect));
  });

  await check("the screenshot is not blank", async () => {
    const file = path.join(home, "shot.png");
    // The page may still be drawing its first frame: wait until it shows something.
    await waitFor("a drawn page", async () => {
      fs.writeFileSync(file, Buffer.from(await session.screenshot(), "base64"));
      const colours = Number(execFileSync("identify", ["-format", "%k", file]).toString());
      return colours > 16;
    });
  });

  await check("app_info and vault_status answer on a fresh database", async () => {
    const [infoStatus, info] = await command(session, "app_info");
    expect(infoStatus === 200, `app_info ${infoStatus} ${JSON.stringify(info)}`);
    expect(info.version === PROJECT_VERSION, `version ${info.version}`);
    expect(info.dbPath === env.ZEVROL_DB, `dbPath ${info.dbPath}`);
    const [vaultStatus, vault] = await command(session, "vault_status");
    expect(vaultStatus === 200, `vault_status ${vaultStatus}`);
    expect(
      same(vault, { setUp: false, unlocked: false, unlockWithKeychain: false, minPasswordChars: 8 }),
      JSON.stringify(vault),
    );
  });

  await check("an inline script is blocked and eval refused", async () => {
    const result = await session.runAsync(`
      const done = arguments[arguments.length - 1];
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => {
        violations.push(e.violatedDirective);
        done({ ran: window.__inlineRan === true, violations, evalError });
      });
      let evalError = null;
      try { eval('1 + 1'); } catch (e) { evalError = e.name; }
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true;';
      document.head.append(script);`);
    expect(!result.ran, "the inline script ran");
    expect(result.violations.some((v) => v.startsWith("script-src")), JSON.stringify(result.violations));
    expect(result.evalError === "EvalError", `eval: ${result.evalError}`);
  });

  // The refusals the program has logged so far.
  const refusals = () => driver.output.split("refused a navigation").length - 1;

  await check("an empty frame the page adds and removes is no navigation to refuse", async () => {
    const before = refusals();
    // What the page does when a terminal closes, to have WebKit collect soon.
    await session.run(`const f = document.createElement('iframe'); f.hidden = true; document.body.append(f);
      void f.contentWindow.document; f.remove(); return true;`);
    // A refused navigation after it: once that one is logged, the frame's has been dealt with.
    await session.run(`location.href = arguments[0]; return true;`, "http://127.0.0.1:61999/");
    await waitFor("the refusal", () => refusals() > before);
    const refused = refusals() - before;
    expect(refused === 1, `${refused} navigations refused`);
    expect(await session.run("return document.readyState === 'complete' && !!document.getElementById('root')"),
      "the page is still ours");
  });

  await check("a navigation to another origin is refused", async () => {
    let hits = 0;
    const server = http.createServer((req, res) => {
      hits++;
      res.end("elsewhere");
    });
    await new Promise((r) => server.listen(0, "127.0.0.1", r));
    const before = refusals();
    try {
      // The file:// address a dropped file asks for (WebKit itself may refuse
      // it before asking us), then a web address: once the second is refused,
      // the first one has been dealt with too.
      await session.run(`location.href = arguments[0]; return true;`, "file:///etc/hostname");
      await session.run(`location.href = arguments[0]; return true;`, `http://127.0.0.1:${server.address().port}/`);
      await waitFor("the refusal", () => refusals() > before);
      expect((await session.url()).startsWith("zevrol://app/"), `url ${await session.url()}`);
      expect(await session.run("return document.readyState === 'complete' && !!document.getElementById('root')"),
        "the page is still ours");
      expect(hits === 0, `the other origin got ${hits} requests`);
    } finally {
      server.close();
    }
  });

  await check("an unknown command is answered: Command x not found", async () => {
    const [status, body] = await command(session, "x");
    expect(status === 400 && body === "Command x not found", `${status} ${JSON.stringify(body)}`);
  });

  await check("a platform helper outside the granted set is not found", async () => {
    const [status, body] = await command(session, "plugin:fs_read_file", { path: "/etc/passwd" });
    expect(status === 400 && body === "Command plugin:fs_read_file not found", `${status} ${JSON.stringify(body)}`);
  });

  await check("a platform helper's wrong argument is refused and the program lives", async () => {
    const [status, body] = await command(session, "plugin:dialog_open", { directory: "yes" });
    expect(status === 400 && body === 'The "directory" argument must be true or false.', `${status} ${JSON.stringify(body)}`);
    expect((await command(session, "app_info"))[0] === 200, "app_info after the refusal");
  });

  await check("a body nested 100,000 levels deep is refused unread and the program lives", async () => {
    const [status, body] = await session.runAsync(`const [body, done] = arguments;
      fetch('/ipc/settings_set', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body })
        .then(async (r) => done([r.status, JSON.parse(await r.text())]), (e) => done([0, String(e)]));`,
      '{"key":' + "[".repeat(100000) + "]".repeat(100000) + "}");
    expect(status === 400 && body === "invalid args `key` for command `settings_set`: command settings_set got arguments nested deeper than 256 levels",
      `${status} ${JSON.stringify(body)}`);
    expect((await command(session, "vault_status"))[0] === 200, "vault_status after the refusal");
  });

  await check("without a display the program says it cannot run and exits", async () => {
    const { DISPLAY, WAYLAND_DISPLAY, ...noDisplay } = env;
    const run = spawnSync(program, [], { env: noDisplay, encoding: "utf8", timeout: 20000 });
    expect(run.status === 1, `exit ${run.status} signal ${run.signal}`);
    expect(/^error while running Zevrol: no display could be opened/m.test(run.stderr), run.stderr);
  });

  await check("a call from a second, non-main view is refused", async () => {
    const main = await session.handle();
    const { handle } = await session.newWindow();
    try {
      await session.switchTo(handle);
      await session.navigate("zevrol://app/index.html");
      const [status, body] = await command(session, "app_info");
      expect(status === 400 && /not allowed/.test(body), `${status} ${JSON.stringify(body)}`);
      const events = await session.runAsync(`const done = arguments[0];
        fetch('/events').then((r) => done(r.status), (e) => done(String(e)));`);
      expect(events === 403, `events ${events}`);
    } finally {
      await session.closeWindow();
      await session.switchTo(main);
    }
  });

  await check("a second launch exits within about 2 s and one window remains", async () => {
    const before = driver.output.split("brought the main window to the front").length;
    const started = Date.now();
    const second = spawn(program, [], { env, stdio: "ignore" });
    const [code] = await new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        second.kill("SIGKILL");
        reject(new Error("the second launch was still running after 5 s"));
      }, 5000);
      second.on("exit", (c, signal) => {
        clearTimeout(timer);
        resolve([c, signal]);
      });
    });
    const ms = Date.now() - started;
    expect(code === 0, `exit status ${code}`);
    expect(ms < 2500, `took ${ms} ms`);
    await waitFor("the first window to come forward", () =>
      driver.output.split("brought the main window to the front").length > before);
    expect((await session.handles()).length === 1, "window count");
    expect((await session.title()) === "Zevrol", "the first window still answers");
  });

  const [openStatus, openBody] = await command(session, "terminal_open", {});
  if (openStatus === 400 && openBody === "Command terminal_open not found") {
    console.log("skip - a terminal channel carries a real sshd's bytes in order: no terminal commands in this build");
  } else {
    await check("a terminal channel carries a real sshd's bytes in order", async () => {
      const sshd = await startSshd(buildDir);
      try {
        const host = await storeHost((name, args) => command(session, name, args), sshd);
        const result = await session.runAsync(runTerminal, host.id, "echo zv-start; seq 1 20000; echo zv-done", "\nzv-done", true);
        if (/not part of this build/.test(result.error ?? "")) throw new Skip("no terminal sessions in this build");
        expect(!result.error, `${result.error} states ${result.states} prompts ${result.prompts}`);
        expect(result.states[0] === "connecting" && result.states.includes("connected"), `${result.states}`);
        // The shell's prompt may share a line with the first output: take what
        // follows the start marker's own line (the typed command has it mid-line).
        const text = result.output.replace(/\x1b\[[0-9;?]*[A-Za-z]/g, "");
        const after = text.slice(text.indexOf("zv-start\r\n") + "zv-start\r\n".length);
        expect(text.includes("zv-start\r\n"), "no start marker in the output");
        const numbers = after.slice(0, after.indexOf("zv-done")).split(/\r\n/).filter(Boolean).map(Number);
        expect(numbers.length === 20000 && numbers.every((n, i) => n === i + 1),
          `got ${numbers.length} lines, first out of order at ${numbers.findIndex((n, i) => n !== i + 1)}`);
      } finally {
        await sshd.stop();
      }
    });
  }

  await check("the sidebar and the host editor store a group and a host in the real back end", async () => {
    const [, vault] = await command(session, "vault_status");
    const password = { password: MASTER_PASSWORD };
    if (!vault.setUp) expect((await command(session, "vault_set_up", password))[0] === 200, "vault_set_up");
    else if (!vault.unlocked) expect((await command(session, "vault_unlock", password))[0] === 200, "vault_unlock");
    // The page reads the vault's state when it starts.
    await session.navigate("zevrol://app/index.html");
    const element = (css) => waitFor(css, () => session.find(css));
    const click = async (css) => session.click(await element(css));
    const menuItem = (label) => click(`[role="menu"] [role="menuitem"]:nth-child(${label})`);
    const stored = async () => (await command(session, "hosts_list"))[1];

    await click('aside button[aria-label="Add host"]');
    await menuItem(2); // New group
    await session.type(await element('[role="dialog"] input'), "Servers\uE007");
    const group = await waitFor("the new group", async () => (await stored()).groups.find((g) => g.name === "Servers"));
    await element(`[role="tree"] [data-row="${group.id}"]`);

    await click('aside button[aria-label="Add host"]');
    await menuItem(1); // Add host
    const address = await element('[role="dialog"] input[data-autofocus]');
    await session.type(address, "root@127.0.0.2:2200");
    await click(`[role="dialog"] select option[value="${group.id}"]`);
    await click('[role="dialog"] button.btn-primary[type="submit"]');
    const host = await waitFor("the new host", async () => (await stored()).hosts.find((h) => h.address === "127.0.0.2"));

    // What only the back end checks comes back as its sentence, and the editor stays open.
    await click('aside button[aria-label="Add host"]');
    await menuItem(1);
    await session.type(await element('[role="dialog"] input[data-autofocus]'), "bad/host");
    const inputs = await session.run(`return [...document.querySelectorAll('[role="dialog"] input')].map((el) => el.id);`);
    await session.type(await element(`[id="${inputs[1]}"]`), "root");
    await click('[role="dialog"] button.btn-primary[type="submit"]');
    const refusal = await waitFor("the refusal", () =>
      session.run(`return document.querySelector('[role="dialog"] [role="alert"]')?.textContent;`));
    expect(refusal.includes('"bad/host" is not an address.'), refusal);
    await click('[role="dialog"] button[aria-label="Close"]');
    expect(host.username === "root" && host.port === 2200 && host.groupId === group.id && host.label === "127.0.0.2",
      JSON.stringify(host));
    // Stored hosts and the quick target both answer a search for the address.
    await session.type(await element('aside input[type="text"]'), "127.0.0.2");
    await element(`[role="tree"] [data-row="${host.id}"]`);
    const quick = await session.run(`return [...document.querySelectorAll("aside button")].some((b) => b.textContent.startsWith("Connect to "));`);
    expect(quick === false, "no default user, so the bare address is no quick target");
  });

  await check("the import dialog adds the hosts of ~/.ssh/config with their jump host", async () => {
    fs.mkdirSync(path.join(home, ".ssh"), { recursive: true, mode: 0o700 });
    fs.writeFileSync(path.join(home, ".ssh", "config"),
      "Host alpha\n  HostName 127.0.0.3\n  User deploy\n  Port 2201\n\nHost beta\n  HostName 127.0.0.4\n  User ops\n  ProxyJump alpha\n");
    const element = (css) => waitFor(css, () => session.find(css));
    await session.click(await element('aside button[aria-label="Add host"]'));
    await session.click(await element('[role="menu"] [role="menuitem"]:nth-child(3)'));
    await element('[role="dialog"] input[type="checkbox"][aria-label="beta"]');
    const button = await session.run(`return document.querySelector('[role="dialog"] button.btn-primary').textContent;`);
    expect(button === "Import 2 hosts", button);
    await session.click(await element('[role="dialog"] button.btn-primary'));
    const hosts = await waitFor("the imported hosts", async () => {
      const [, list] = await command(session, "hosts_list");
      const alpha = list.hosts.find((h) => h.label === "alpha");
      const beta = list.hosts.find((h) => h.label === "beta");
      return alpha && beta && { alpha, beta };
    });
    expect(hosts.alpha.address === "127.0.0.3" && hosts.alpha.port === 2201 && hosts.alpha.username === "deploy",
      JSON.stringify(hosts.alpha));
    expect(hosts.beta.jumpHostId === hosts.alpha.id && hosts.beta.authMethod === "agent", JSON.stringify(hosts.beta));
    await waitFor("the toast", () => session.run(`return document.body.textContent.includes("Imported 2 hosts");`));
  });

  await check("a menu takes the keyboard: its first entry has the focus, arrows and End move it, Escape closes it", () =>
    checkMenuKeys(session, { expect }));
  await check("check boxes are painted in the accent and the surface, not the platform's colours", () =>
    checkCheckBoxes(session, { expect, home }));
  await check("the SSH-config file chooser starts in ~/.ssh, where a hidden file is found by its name", () =>
    checkChooserStart(session, { expect, home }));
  await check("no text of the home screen or of a menu is cut or wrapped at 1280x820 and 820x520", () =>
    checkNothingCut(session, { expect }));

  await check("the window cannot be made smaller than 820x520", async () => {
    await session.setWindowRect({ width: 500, height: 300 });
    const rect = await session.windowRect();
    expect(rect.width >= 820 && rect.height >= 520, JSON.stringify(rect));
  });

  await check("the window's size is restored after a restart", async () => {
    await session.setWindowRect({ width: 1000, height: 700 });
    await waitFor("the saved state", () => {
      const saved = JSON.parse(fs.readFileSync(stateFile, "utf8"));
      return saved.width === 1000 && saved.height === 700;
    });
    await session.end();
    session = await launch(program);
    const rect = await session.windowRect();
    expect(rect.width === 1000 && rect.height === 700, JSON.stringify(rect));
  });

  await check("the settings page shows the back end's facts and stores what is changed", () =>
    checkSettingsPage(session, (name, args) => command(session, name, args), {
      dbPath: env.ZEVROL_DB,
      password: MASTER_PASSWORD,
      expect,
    }),
  );

  await check("Like the system follows the desktop after Dark was chosen: GTK's light, then the portal's schemes as they change", () =>
    checkSystemTheme(session, { expect, buildDir }));

  await check("the keychain page generates a key and copies it to a real sshd's account", () =>
    checkKeychainPage(session, (name, args) => command(session, name, args), { buildDir, expect }),
  );
  await check("a pasted passphrase-protected key is imported once its passphrase opens it", () =>
    checkPastedImport(session, (name, args) => command(session, name, args), { expect }),
  );
  await check("a stored host's shell is drawn by xterm.js, and Ctrl+Shift+F finds in its output", () =>
    checkTerminalFind(session, (name, args) => command(session, name, args), { buildDir, expect }),
  );
  await check("a closed terminal's WebGL context is lost at once", () =>
    checkClosedTerminalGl(session, (name, args) => command(session, name, args), { buildDir, expect }),
  );
  await check("when the page's web process dies, its shell on the server ends and the page loads again", () =>
    checkPageDeath(session, (name, args) => command(session, name, args), { buildDir, expect }),
  );
  await session.end().catch(() => {});  // the check above ended the program

  await check("SIGTERM saves the window's state and exits 0", async () => {
    fs.rmSync(stateFile, { force: true });
    const own = spawn(program, [], { env, stdio: "ignore" });
    const exited = new Promise((resolve) => own.on("exit", (code, signal) => resolve([code, signal])));
    try {
      // The first placement is saved shortly after the window shows.
      await waitFor("the first saved state", () => fs.existsSync(stateFile));
      fs.rmSync(stateFile);
      own.kill("SIGTERM");
      const [code, signal] = await Promise.race([
        exited,
        new Promise((_, reject) => setTimeout(() => reject(new Error("still running 10 s after SIGTERM")), 10000)),
      ]);
      expect(code === 0 && signal === null, `exit ${code} signal ${signal}`);
      expect(fs.existsSync(stateFile), "no window state written on the way out");
    } finally {
      if (own.exitCode === null && own.signalCode === null) own.kill("SIGKILL");
    }
  });

  await check("a window that can't be set up ends the program with the error, not a crash", async () => {
    const run = spawnSync(standin, [], { env: { ...env, ZEVROL_STANDIN_HOST_FAILS: "1" }, encoding: "utf8", timeout: 30000 });
    expect(run.status === 1 && run.signal === null, `exit ${run.status} signal ${run.signal}`);
    expect(run.stderr.includes("the stand-in host could not start"), run.stderr);
    expect(run.stderr.includes("error while running Zevrol"), run.stderr);
  });

  // The channel and event plumbing, over the stand-in command host.
  session = await launch(standin);
  await check("a channel carries frames in order and ends when released", async () => {
    const seen = await session.runAsync(readChannel, "standin_channel_burst", { count: 5000, size: 1000 });
    expect(!seen.error, seen.error);
    expect(seen.binary === 5000 && seen.outOfOrder === 0, JSON.stringify(seen));
    expect(same(seen.json, [{ state: "ended" }]) && seen.ended, JSON.stringify(seen.json));
  });
  await check("a command host that throws while taking a call is answered and the window lives", async () => {
    // The call was handed over with its answer: letting go of it answers.
    const [status, body] = await command(session, "standin_throw");
    expect(status === 400 && body === "The command ended without an answer.", `${status} ${JSON.stringify(body)}`);
    expect(driver.output.includes("the stand-in host failed on purpose"), "the failure is logged");
    expect((await command(session, "app_info"))[0] === 200, "app_info after the failure");
  });
  await check("a stream's response reaches the page before its first message", async () => {
    const opened = await session.runAsync(`const done = arguments[0];
      const timer = setTimeout(() => done('no response'), 5000);
      fetch('/events').then((r) => { clearTimeout(timer); done(r.status); }, (e) => done(String(e)));`);
    expect(opened === 200, `events: ${opened}`);
  });
  await check("a channel id is refused a second stream", async () => {
    const statuses = await session.runAsync(`const done = arguments[0];
      const id = crypto.randomUUID();
      const first = fetch('/channel/' + id);
      (async () => {
        const second = await fetch('/channel/' + id);
        const bad = await fetch('/channel/not-a-uuid');
        // The first stream is still open; it has sent nothing yet.
        done([second.status, bad.status]);
      })().catch((e) => done(String(e)));`);
    expect(same(statuses, [409, 404]), JSON.stringify(statuses));
  });
  await check("events reach the page's events stream", async () => {
    const frame = await session.runAsync(`const done = arguments[0];
      (async () => {
        const opened = fetch('/events');
        await fetch('/ipc/standin_emit', { method: 'POST', body: '{}' });
        const reader = (await opened).body.getReader();
        let bytes = new Uint8Array(0);
        for (;;) {
          const { value } = await reader.read();
          const joined = new Uint8Array(bytes.length + value.length);
          joined.set(bytes); joined.set(value, bytes.length);
          bytes = joined;
          if (bytes.length >= 10 && bytes.length >= 10 + new DataView(bytes.buffer, 6, 4).getUint32(0)) break;
        }
        // After the opening frame (kind 0, no payload), the event.
        done([bytes[0], bytes[5], new TextDecoder().decode(bytes.subarray(10))]);
      })().catch((e) => done(String(e)));`);
    expect(frame[0] === 0 && frame[1] === 2, `kinds ${frame[0]} ${frame[1]}`);
    expect(same(JSON.parse(frame[2]), { event: "zevrol://prompt-closed", payload: { id: "standin" } }), frame[2]);
  });
  await session.end();
} catch (error) {
  failed++;
  console.log(`not ok - the run stopped: ${error?.stack ?? error}`);
  if (driver.output) console.log(driver.output.split("\n").slice(-30).join("\n"));
} finally {
  await driver.stop();
  // The web view's helper processes may still be writing their caches.
  try {
    fs.rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  } catch (error) {
    console.log(`(left ${home}: ${error.code})`);
  }
}

console.log(`window e2e: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
