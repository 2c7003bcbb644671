// What the widget rows share between the real window and chromium: the
// file that is cat'ed, the command that cats it, the page-side clock and the
// web process's memory as /proc shows it.
import fs from "node:fs";
import path from "node:path";

const CAT_BYTES = 64 * 1048576;

// 64 MiB of text in 80-column lines, numbered so no two screens look alike;
// readable by the server's user, whoever that is.
export function writeCatFile(folder) {
  const file = path.join(folder, "cat-64MiB.txt");
  fs.chmodSync(folder, 0o755);
  const line = (i) => `${String(i).padStart(9, "0")} the quick brown fox jumps over the lazy dog; pack my box with ...`.slice(0, 79) + "\n";
  const out = Buffer.alloc(CAT_BYTES, 0x2e);
  let at = 0;
  for (let i = 0; at + 80 <= CAT_BYTES; i++) at += out.write(line(i), at, "latin1");
  out.fill("\n", CAT_BYTES - 1);
  fs.writeFileSync(file, out, { mode: 0o644 });
  return file;
}

// The shell cats the file, then asks the terminal where its cursor is: the
// widget answers only once it has parsed every byte before the question.
export const catCommand = (file) => `cat ${file}; printf '\\033[6n'`;

// Runs in the page before the terminal opens: watches the page's own
// terminal_write calls (the command's Enter starts the clock, the widget's
// cursor report stops it). `dom` keeps WebGL from starting, so xterm.js
// draws with its DOM renderer.
export function instrumentPage(dom) {
  if (dom && !window.__noWebgl) {
    window.__noWebgl = true;
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
      return kind === "webgl2" || kind === "webgl" ? null : getContext.call(this, kind, ...rest);
    };
  }
  if (!window.__bench) {
    const original = window.fetch.bind(window);
    const decoder = new TextDecoder();
    window.__bench = { armed: false, sentAt: 0, drawnAt: 0, onDrawn: null };
    window.fetch = (input, init) => {
      const bench = window.__bench;
      const url = typeof input === "string" ? input : input.url;
      if (url.endsWith("/ipc/terminal_write") && init?.body instanceof Uint8Array) {
        const text = decoder.decode(init.body);
        if (bench.armed && text.includes("\r")) {
          bench.armed = false;
          bench.sentAt = performance.now();
        } else if (bench.sentAt && !bench.drawnAt && /\x1b\[\d+;\d+R/.test(text)) {
          // The report comes from the parser; the frame after it shows the bytes.
          requestAnimationFrame(() =>
            requestAnimationFrame(() => {
              bench.drawnAt = performance.now();
              bench.onDrawn?.();
            }),
          );
        }
      }
      return original(input, init);
    };
  }
  Object.assign(window.__bench, { armed: true, sentAt: 0, drawnAt: 0, onDrawn: null });
}

// Resolves (in the page) once the cat is drawn, with its time and the renderer that drew it.
export function awaitDrawn() {
  return new Promise((resolve) => {
    const bench = window.__bench;
    const finish = () => {
      const screen = document.querySelectorAll(".xterm-screen");
      const last = screen[screen.length - 1];
      const renderer = last?.querySelector("canvas") ? "webgl" : "dom";
      resolve({ ms: bench.drawnAt - bench.sentAt, renderer });
    };
    if (bench.drawnAt) finish();
    else bench.onDrawn = finish;
  });
}

// For WebDriver: the function's source run with the script's arguments.
export const asScript = (fn, isAsync = false) =>
  isAsync
    ? `const done = arguments[arguments.length - 1]; (${fn})(...[...arguments].slice(0, -1)).then(done, (e) => done({ error: String(e) }));`
    : `return (${fn})(...arguments);`;

// Resident and proportional set size of a process in MiB.
export function memoryOf(pid) {
  const kib = (text, key) => Number(text.match(new RegExp(`^${key}:\\s+(\\d+) kB`, "m"))?.[1] ?? NaN);
  try {
    const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
    const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    return { rss: kib(status, "VmRSS") / 1024, pss: kib(rollup, "Pss") / 1024 };
  } catch {
    return { rss: NaN, pss: NaN };
  }
}

// Samples a process's memory until stopped; gives the highest figures seen.
export function watchMemory(pid, everyMs = 50) {
  const peak = { rss: 0, pss: 0 };
  const sample = () => {
    const now = memoryOf(pid);
    peak.rss = Math.max(peak.rss, now.rss || 0);
    peak.pss = Math.max(peak.pss, now.pss || 0);
  };
  sample();
  const timer = setInterval(sample, everyMs);
  return () => {
    clearInterval(timer);
    sample();
    return peak;
  };
}

export const mibPerSecond = (ms) => CAT_BYTES / 1048576 / (ms / 1000);
