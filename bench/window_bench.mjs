// Figures of the real window, printed one a line as "name: value unit":
// process start to window shown and first paint, a command's round trip
// through the page, and bytes per second through one channel into the page.
// Run through bench/window_bench.sh (it provides the X server and the bus).
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { Driver } from "../app/tests/e2e/webdriver.mjs";
import { callCommand, readChannel, runTerminal } from "../app/tests/e2e/page_calls.mjs";
import { startSshd, storeHost } from "../app/tests/e2e/sshd_peer.mjs";

const buildDir = path.resolve(process.argv[2] ?? "build");
const program = path.join(buildDir, "app/zevrol");
const standin = path.join(buildDir, "app/zevrol_standin_window");
const home = fs.mkdtempSync(path.join(os.tmpdir(), "zevrol-bench-"));
const env = {
  ...process.env,
  HOME: home,
  XDG_CONFIG_HOME: path.join(home, "config"),
  XDG_DATA_HOME: path.join(home, "data"),
  XDG_CACHE_HOME: path.join(home, "cache"),
  ZEVROL_DB: path.join(home, "zevrol.db"),
  NO_AT_BRIDGE: "1",
  ZEVROL_LOG: "warn",
};

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const quantile = (xs, q) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(q * xs.length))];
const figure = (name, value, unit) => console.log(`${name}: ${value} ${unit}`);

// One start: the monotonic clock before spawn against the marks it prints.
async function startOnce() {
  const before = process.hrtime.bigint();
  const child = spawn(program, ["--startup-timing"], { env, stdio: ["ignore", "pipe", "ignore"] });
  let out = "";
  child.stdout.on("data", (d) => (out += d));
  await new Promise((r) => child.on("exit", r));
  const mark = (name) => BigInt(out.match(new RegExp(`${name} (\\d+)`))?.[1] ?? 0n);
  const ms = (t) => Number(t - before) / 1e6;
  return { main: ms(mark("main-entered-ns")), shown: ms(mark("window-shown-ns")), painted: ms(mark("first-paint-ns")) };
}

try {
  await startOnce(); // the first start fills the disk cache and the page's data folder
  const starts = [];
  for (let i = 0; i < 10; i++) starts.push(await startOnce());
  figure("window: process start to main (median of 10; loading the libraries)", median(starts.map((s) => s.main)).toFixed(1), "ms");
  figure("window: process start to window shown (median of 10)", median(starts.map((s) => s.shown)).toFixed(1), "ms");
  figure("window: process start to first paint (median of 10)", median(starts.map((s) => s.painted)).toFixed(1), "ms");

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
      } finally {
        await sshd.stop();
      }
    }
    await session.end();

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
} finally {
  // The web view's helper processes may still be writing their caches.
  try {
    fs.rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  } catch (error) {
    console.log(`(left ${home}: ${error.code})`);
  }
}
