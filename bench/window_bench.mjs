// Figures of the real window, printed one a line as "name: value unit":
// process start to window shown and first paint (beside an empty page's), a
// command's round trip through the page, typing into a terminal with and
// without 16 calls waiting on a question, a 64 MiB cat drawn by the widget
// (beside the same page in chromium) with the web process's memory around
// it, and bytes per second through one channel into the page.
// ZEVROL_BENCH_WIDGET_RUNS sets the rounds of the widget's pairs (3);
// ZEVROL_BENCH_STARTS the pairs of starts (10); ZEVROL_BENCH_ONLY_STARTS=1
// prints the start-up rows alone.
// Run through bench/window_bench.sh (it provides the X server and the bus).
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { Driver } from "../app/tests/e2e/webdriver.mjs";
import { callCommand, frameReader, readChannel, runTerminal } from "../app/tests/e2e/page_calls.mjs";
import { MASTER_PASSWORD, startSshd, storeHost } from "../app/tests/e2e/sshd_peer.mjs";
import { median, quantile, spread } from "./stats.mjs";
import { writeCatFile } from "./widget_page.mjs";
import { widgetRows } from "./widget_window.mjs";
import { isolatedHome } from "../app/tests/e2e/isolated_home.mjs";

const buildDir = path.resolve(process.argv[2] ?? "build");
const program = path.join(buildDir, "app/zevrol");
const standin = path.join(buildDir, "app/zevrol_standin_window");
const { home, env } = isolatedHome("zevrol-bench-", { db: "zevrol.db", extra: { ZEVROL_LOG: "warn" } });
// The cat's file, readable by the sshd's user, apart from the program's private folders.
const catDir = fs.mkdtempSync(path.join(os.tmpdir(), "zevrol-bench-cat-"));

const figure = (name, value, unit) => console.log(`${name}: ${value} ${unit}`);
// Thrown past the other rows when only the start-up rows were asked for.
const onlyStarts = process.env.ZEVROL_BENCH_ONLY_STARTS === "1" ? new Error("only the start-up rows") : null;

// One start: the monotonic clock before spawn against the marks it prints.
async function startOnce(extra = []) {
  const before = process.hrtime.bigint();
  const child = spawn(program, ["--startup-timing", ...extra], { env, stdio: ["ignore", "pipe", "ignore"] });
  let out = "";
  child.stdout.on("data", (d) => (out += d));
  await new Promise((r) => child.on("exit", r));
  const mark = (name) => {
    const found = out.match(new RegExp(`${name} (\\d+)`));
    if (!found) throw new Error(`zevrol --startup-timing ${extra.join(" ")} printed no ${name}`);
    return BigInt(found[1]);
  };
  const ms = (t) => Number(t - before) / 1e6;
  return { main: ms(mark("main-entered-ns")), shown: ms(mark("window-shown-ns")), painted: ms(mark("first-paint-ns")) };
}

// In the page: opens a terminal on `hostId` (its key is trusted already),
// then times `n` one-byte terminal_write calls; again while 16 keys_install
// calls to `blockedHostId` wait (the first on its question, which nobody
// answers; the others for their turn). The installs answer only when
// the program quits.
const typeWhileBlocked = `
  const [hostId, blockedHostId, keyId, n, done] = arguments;
  const post = (name, args) => fetch('/ipc/' + name, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(args),
  });
${frameReader}  // A step that does not come within 20 s ends the run with its name.
  const within = (promise, stage) => Promise.race([promise, new Promise((_, fail) =>
    setTimeout(() => fail(new Error('no ' + stage + ' within 20 s')), 20000))]);
  (async () => {
    const id = crypto.randomUUID();
    const channel = crypto.randomUUID();
    let installAsked;
    const asked = new Promise((r) => (installAsked = r));
    fetch('/events').then(async (response) => {
      const reader = response.body.getReader();
      const push = frames((kind, payload) => {
        if (kind !== 2) return;  // only the JSON frames are events
        const event = JSON.parse(new TextDecoder().decode(payload));
        if (event.event === 'zevrol://prompt' && event.payload.terminalId == null) installAsked();
      });
      for (;;) { const { done: end, value } = await reader.read(); if (end) break; push(value); }
    });
    let connected;
    const ready = new Promise((r) => (connected = r));
    fetch('/channel/' + channel).then(async (response) => {
      const reader = response.body.getReader();
      const push = frames((kind, payload) => {
        if (kind === 2 && JSON.parse(new TextDecoder().decode(payload)).state === 'connected') connected();
        if (kind === 1) post('terminal_ack', { id, bytes: payload.length });
      });
      for (;;) { const { done: end, value } = await reader.read(); if (end) break; push(value); }
    });
    const opened = await post('terminal_open', { id, target: { kind: 'host', hostId }, size: { cols: 80, rows: 24 },
                                                 firstCommand: null, channel });
    if (opened.status !== 200) throw new Error('terminal_open ' + opened.status + ' ' + (await opened.text()));
    await within(ready, 'connected status');
    const byte = new TextEncoder().encode('a');
    const round = async () => {
      const out = [];
      const started = performance.now();
      for (let i = 0; i < n; i++) {
        const t = performance.now();
        const r = await fetch('/ipc/terminal_write', {
          method: 'POST', headers: { 'Content-Type': 'application/octet-stream', 'x-zevrol-terminal': id }, body: byte,
        });
        await r.text();
        out.push(performance.now() - t);
      }
      return { out, mean: (performance.now() - started) / n };
    };
    const alone = await round();
    const installs = [];
    for (let i = 0; i < 16; i++) installs.push(post('keys_install', { id: keyId, hostId: blockedHostId }).then(async (r) => r.status + ' ' + (await r.text())));
    await within(Promise.race([asked, Promise.race(installs).then((r) => { throw new Error('keys_install answered: ' + r); })]), 'install question');
    const blocked = await round();
    done({ alone, blocked });
  })().catch((e) => done({ error: String(e) }));
`;

try {
  await startOnce(); // the first start fills the disk cache and the page's data folder
  // Pairs: the page, then an empty page in the same web view (the floor).
  const starts = [];
  const bare = [];
  const pairs = Number(process.env.ZEVROL_BENCH_STARTS ?? 10);
  for (let i = 0; i < pairs; i++) {
    starts.push(await startOnce());
    bare.push(await startOnce(["--startup-bare-page"]));
  }
  const ms = (xs) => spread(xs, 1);
  figure(`window: process start to main (median (min–max) of ${pairs}; loading the libraries)`, ms(starts.map((s) => s.main)), "ms");
  figure(`window: process start to window shown (median (min–max) of ${pairs})`, ms(starts.map((s) => s.shown)), "ms");
  figure(`window: process start to first paint of the first screen (median (min–max) of ${pairs})`, ms(starts.map((s) => s.painted)), "ms");
  figure(`window: process start to first paint of an empty page, the floor (median (min–max) of ${pairs})`, ms(bare.map((s) => s.painted)), "ms");
  figure("window: first paint above the floor (pairs)", ms(starts.map((s, i) => s.painted - bare[i].painted)), "ms");
  if (onlyStarts) throw onlyStarts;

  const driver = await Driver.start({ env });
  try {
    let session = await driver.newSession(program, ["--automation"]);
    await session.setTimeouts({ script: 120000 });
    await session.runAsync(callCommand, "app_info", {});
    const times = await session.runAsync(`const [n, done] = arguments;
      (async () => {
        const out = [];
        const started = performance.now();
        for (let i = 0; i < n; i++) {
          const t = performance.now();
          const r = await fetch('/ipc/app_info', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' });
          await r.text();
          out.push(performance.now() - t);
        }
        done({ out, mean: (performance.now() - started) / n });
      })();`, 1000);
    // The page's clock counts whole milliseconds: the mean over the run is the finer figure.
    figure("window: app_info round trip through the page (median of 1000, page clock in whole ms)", median(times.out).toFixed(0), "ms");
    figure("window: app_info round trip through the page (mean of 1000)", times.mean.toFixed(3), "ms");
    figure("window: app_info round trip, 99th percentile", quantile(times.out, 0.99).toFixed(3), "ms");

    // A real shell's output through one terminal channel into the page.
    const [openStatus, openBody] = await session.runAsync(callCommand, "terminal_open", {});
    if (openStatus === 400 && openBody === "Command terminal_open not found") {
      console.log("window: terminal channel: skipped, no terminal commands in this build");
    } else {
      const sshd = await startSshd(buildDir);
      try {
        const host = await storeHost((name, args) => session.runAsync(callCommand, name, args), sshd);
        const run = await session.runAsync(runTerminal, host.id, "seq 1 4000000; echo zv-done", "\nzv-done", false);
        if (run.error) throw new Error(`terminal: ${run.error}`);
        figure("window: one terminal channel into the page, seq 1 4000000 from sshd",
          ((run.bytes / (run.ms / 1000)) / 1048576).toFixed(1), `MiB/s (${(run.bytes / 1048576).toFixed(1)} MiB)`);

        const unknown = await startSshd(buildDir);
        try {
          const command = (name, args) => session.runAsync(callCommand, name, args);
          // No stored password: every install's sign-in asks for one, and nobody answers.
          const [created, blocked] = await command("hosts_create", {
            input: { label: "asks", address: "127.0.0.1", port: unknown.port, username: unknown.user, authMethod: "password" },
          });
          if (created !== 200) throw new Error(`hosts_create ${created} ${JSON.stringify(blocked)}`);
          const [made, key] = await command("keys_generate", { name: "bench", kind: "ed25519", comment: "bench" });
          if (made !== 200) throw new Error(`keys_generate ${made} ${JSON.stringify(key)}`);
          const typed = await session.runAsync(typeWhileBlocked, host.id, blocked.id, key.id, 500);
          if (typed.error) throw new Error(`typing: ${typed.error}`);
          for (const [name, t] of [["alone", typed.alone], ["while 16 keys_install calls wait", typed.blocked]]) {
            figure(`window: terminal_write round trip, ${name} (median of 500, page clock)`, median(t.out).toFixed(3), "ms");
            figure(`window: terminal_write round trip, ${name}, 99th percentile`, quantile(t.out, 0.99).toFixed(3), "ms");
            figure(`window: terminal_write round trip, ${name} (mean of 500)`, t.mean.toFixed(3), "ms");
          }
          // Quitting with the installs' question open must not hang.
          const before = process.hrtime.bigint();
          await session.end();
          session = null;
          figure("window: quit with 16 installs waiting on a question (session end)", (Number(process.hrtime.bigint() - before) / 1e6).toFixed(0), "ms");

          // The widget's rows in a program of their own, so the web process holds the page alone at first.
          session = await driver.newSession(program, ["--automation"]);
          await session.setTimeouts({ script: 300000 });
          const [unlocked] = await session.runAsync(callCommand, "vault_unlock", { password: MASTER_PASSWORD });
          if (unlocked !== 200) throw new Error(`vault_unlock ${unlocked}`);
          await widgetRows({
            session, driver, label: "e2e", file: writeCatFile(catDir), uiDir: path.resolve("ui"),
            dist: path.join(buildDir, "app/ui-dist"), figure, runs: Number(process.env.ZEVROL_BENCH_WIDGET_RUNS ?? 3),
          });
          await session.end();
          session = null;
        } finally {
          await unknown.stop();
        }
      } finally {
        await sshd.stop();
      }
    }
    if (session) await session.end();

    session = await driver.newSession(standin, ["--automation"]);
    await session.setTimeouts({ script: 120000 });
    const size = 65536, count = 1024; // 64 MiB in 64 KiB messages, as a busy terminal sends them
    const seen = await session.runAsync(readChannel, "standin_channel_burst", { count, size });
    if (seen.error || seen.binary !== count) throw new Error(`channel: ${JSON.stringify(seen)}`);
    figure("window: one channel into the page, 64 KiB messages", ((seen.bytes / (seen.ms / 1000)) / 1048576).toFixed(1), "MiB/s");
    await session.end();
  } finally {
    await driver.stop();
  }
} catch (error) {
  if (error !== onlyStarts) throw error;
} finally {
  fs.rmSync(catDir, { recursive: true, force: true });
  // The web view's helper processes may still be writing their caches.
  try {
    fs.rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  } catch (error) {
    console.log(`(left ${home}: ${error.code})`);
  }
}
