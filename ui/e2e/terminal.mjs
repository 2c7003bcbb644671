// The terminal's find bar in chromium, on xterm.js and its search add-on,
// against the stand-in back end's echoing terminal.
import path from "node:path";

/** Checks for run.mjs: each { name, fn({ browser, backend }) }. */
export function terminalChecks({ openPage, status, shots, quickConnect }) {
  return [
    {
      name: "Ctrl+Shift+F finds in the terminal: counts, steps, options, Escape gives the keys back; the pane's menu opens it again",
      fn: async ({ browser, backend }) => {
        backend.calls.length = 0;
        const { context, page, consoleErrors } = await openPage(browser, backend, { stored: null, scheme: "dark", vault: status(true) });
        try {
          await quickConnect(page, "root@192.0.2.7");
          await page.getByRole("status").filter({ hasText: "Connecting…" }).waitFor({ state: "detached", timeout: 5000 });
          await page.locator(".xterm-helper-textarea").focus();
          await page.keyboard.type("one two One");
          // The echo comes back through the channel; wait until the widget has parsed it.
          const written = () => Buffer.concat(backend.calls.filter((c) => c.name === "terminal_write").map((c) => c.body)).toString();
          for (let i = 0; i < 50 && written() !== "one two One"; i++) await page.waitForTimeout(50);
          await page.keyboard.press("Control+Shift+KeyF");
          const bar = page.getByRole("search", { name: "Find in terminal" });
          const field = bar.getByRole("textbox", { name: "Find in terminal" });
          await field.waitFor({ timeout: 5000 });
          if (!(await field.evaluate((el) => el === document.activeElement))) throw new Error("the field has no focus");
          const result = bar.getByRole("status");
          const reads = async (pattern) => {
            for (let i = 0; i < 50; i++) {
              const text = (await result.textContent()) ?? "";
              if (pattern.test(text)) return text;
              await page.waitForTimeout(50);
            }
            throw new Error(`the bar reads ${JSON.stringify(await result.textContent())}, not ${pattern}`);
          };
          await field.pressSequentially("one");
          const first = await reads(/^[12] of 2$/);
          // Decorations are drawn on the next frame after the count is reported.
          const highlighted = await page.locator(".xterm-find-result-decoration").first()
            .waitFor({ state: "attached", timeout: 5000 }).then(() => true, () => false);
          if (!highlighted) throw new Error("no match is highlighted");
          await field.press("Enter");
          await reads(first.startsWith("1") ? /^2 of 2$/ : /^1 of 2$/);
          await page.screenshot({ path: path.join(shots, "terminal-find-dark.png") });
          await bar.getByRole("button", { name: "Match case" }).click();
          await reads(/^1 of 1$/);
          await bar.getByRole("button", { name: "Regular expression" }).click();
          await field.fill("(one");
          await reads(/^No matches$/);
          await field.press("Escape");
          await bar.waitFor({ state: "detached", timeout: 5000 });
          const after = await page.evaluate(() => ({
            focus: document.activeElement?.className ?? "",
            highlights: document.querySelectorAll(".xterm-find-result-decoration").length,
          }));
          if (!after.focus.includes("xterm-helper-textarea") || after.highlights !== 0) throw new Error(`after Escape: ${JSON.stringify(after)}`);
          // The right button opens the pane's menu over xterm.js, and its Find item the bar again.
          const screenBox = await page.locator(".xterm-screen").boundingBox();
          await page.mouse.click(screenBox.x + 40, screenBox.y + 40, { button: "right" });
          const menu = page.getByRole("menu", { name: "More actions" });
          await menu.getByRole("menuitem", { name: /Find in terminal/ }).click();
          await field.waitFor({ timeout: 5000 });
          if ((await field.inputValue()) !== "") throw new Error("the bar did not start afresh");
          if (consoleErrors.length) throw new Error(`console errors: ${consoleErrors.join(" | ")}`);
        } finally {
          await context.close();
        }
      },
    },
    {
      name: "a long cat runs to its end through the built page, drawing screens on the way, and a key typed meanwhile reaches the back end first",
      fn: async ({ browser, backend }) => {
        backend.calls.length = 0;
        backend.state.catBytes = numberedLines(16 * 1048576);
        const { context, page, consoleErrors } = await openPage(browser, backend, { stored: null, scheme: "dark", vault: status(true) });
        try {
          await connectDrawnAsText(page, quickConnect);
          // Each animation frame notes the screen's first row when it changed.
          await page.evaluate(() => {
            window.__firstRows = [];
            const note = () => {
              const row = document.querySelector(".xterm-rows")?.firstElementChild?.textContent ?? "";
              if (window.__firstRows.at(-1) !== row) window.__firstRows.push(row);
              if (!window.__stopRows) requestAnimationFrame(note);
            };
            requestAnimationFrame(note);
          });
          await page.keyboard.press("Enter");
          await page.waitForFunction(() => window.__firstRows.some((row) => /^\d{9}\s/.test(row)), null, { timeout: 30000 });
          await page.keyboard.type("z");
          const writes = () => backend.calls.filter((c) => c.name === "terminal_write").map((c) => c.body.toString("latin1"));
          // The widget answers the question after the cat only once it has parsed every byte.
          const isReport = (text) => text.includes("\x1b[") && /\[\d+;\d+R/.test(text);
          for (let i = 0; i < 600 && !writes().some(isReport); i++) await page.waitForTimeout(50);
          const sent = writes();
          const key = sent.indexOf("z");
          const report = sent.findIndex(isReport);
          if (report < 0) throw new Error("the cat never ended");
          if (key < 0 || key > report) throw new Error(`the key came after the cat's end: ${JSON.stringify(sent)}`);
          const rows = await page.evaluate(() => {
            window.__stopRows = true;
            return window.__firstRows;
          });
          const catScreens = rows.filter((row) => /^\d{9}\s/.test(row));
          if (catScreens.length < 2) throw new Error(`screens of the cat drawn: ${JSON.stringify(rows)}`);
          if (consoleErrors.length) throw new Error(`console errors: ${consoleErrors.join(" | ")}`);
        } finally {
          endCat(backend);
          await context.close();
        }
      },
    },
    {
      name: "a terminal in a tab in the background rebuilds no rows while its cat runs on, and shows the cat's end when its tab comes back",
      fn: async ({ browser, backend }) => {
        backend.calls.length = 0;
        backend.state.catBytes = numberedLines(32 * 1048576);
        // The cat's second half waits until its terminal is watched out of sight.
        backend.state.catHoldAt = 16 * 1048576;
        // The number of the cat's last whole line.
        const lastLine = /(\d{9}) [^\n]*\n\.*$/.exec(backend.state.catBytes.subarray(-200).toString("latin1"))[1];
        const { context, page, consoleErrors } = await openPage(browser, backend, { stored: null, scheme: "dark", vault: status(true) });
        try {
          // A terminal out of sight uses the DOM renderer anyway.
          await connectDrawnAsText(page, quickConnect);
          await page.keyboard.press("Enter");
          await awaitCatOnScreen(page);
          // A second tab takes the pane; the cat's terminal goes out of sight.
          await quickConnect(page, "root@192.0.2.7");
          await page.waitForFunction(() => !!document.querySelector("[data-terminal-parking] .xterm-rows"), null, { timeout: 5000 });
          // Once the page sees it out of sight, plus two frames for a redraw asked before,
          // each frame notes whether its rows changed.
          await page.evaluate(() => {
            const rows = document.querySelector("[data-terminal-parking] .xterm-rows");
            window.__parked = { frames: 0, changed: 0, dirty: false, watching: false, stop: false };
            const watch = () => {
              new MutationObserver(() => (window.__parked.dirty = true)).observe(rows, { subtree: true, childList: true, characterData: true });
              window.__parked.watching = true;
              const frame = () => {
                const parked = window.__parked;
                parked.frames++;
                if (parked.dirty) parked.changed++;
                parked.dirty = false;
                if (!parked.stop) requestAnimationFrame(frame);
              };
              requestAnimationFrame(frame);
            };
            new IntersectionObserver((entries, observer) => {
              if (entries.at(-1).isIntersecting) return;
              observer.disconnect();
              requestAnimationFrame(() => requestAnimationFrame(watch));
            }).observe(rows.closest(".xterm-screen"));
          });
          await page.waitForFunction(() => window.__parked.watching, null, { timeout: 5000 });
          await awaitCatHold(page, backend);
          backend.state.releaseCat();
          await awaitCatEnd(page, backend);
          const parked = await page.evaluate(() => ((window.__parked.stop = true), window.__parked));
          // A blur or focus may redraw it once; a redraw every frame is the fault.
          if (parked.changed > 2) throw new Error(`rows rebuilt out of sight in ${parked.changed} of ${parked.frames} frames`);
          await page.getByRole("tab", { name: "root@192.0.2.7" }).first().click();
          await page.waitForFunction(
            (last) => [...(document.querySelector("#root .xterm-rows")?.children ?? [])].some((row) => row.textContent.startsWith(last)),
            lastLine,
            { timeout: 5000 },
          );
          if (consoleErrors.length) throw new Error(`console errors: ${consoleErrors.join(" | ")}`);
        } finally {
          endCat(backend);
          await context.close();
        }
      },
    },
    {
      name: "a reader scrolled up in a full scrollback keeps the lines in view while output runs on, and the wheel moves on from them",
      fn: async ({ browser, backend }) => {
        backend.calls.length = 0;
        // 16,180 lines fill the 10,000 of scrollback before the hold; 3,230 more come while the reader is up.
        backend.state.catBytes = numberedLines(24 * 65536);
        backend.state.catHoldAt = 20 * 65536;
        // The default font, whatever the checks before stored: a wheel step is a few lines of it.
        const stored = backend.state.settings;
        backend.state.settings = {};
        const { context, page, consoleErrors } = await openPage(browser, backend, { stored: null, scheme: "dark", vault: status(true) });
        // The number of the first line that begins in view (a narrow terminal wraps the lines).
        const firstRow = () =>
          page.evaluate(() => {
            const rows = [...(document.querySelector(".xterm-rows")?.children ?? [])].map((row) => row.textContent);
            return Number.parseInt(rows.find((row) => /^\d{9}\s/.test(row)) ?? "", 10);
          });
        // That number once two frames apart agree.
        const settled = async () => {
          let last = NaN;
          for (let i = 0; i < 100; i++) {
            await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
            const now = await firstRow();
            if (now === last) return now;
            last = now;
          }
          throw new Error(`the screen never settled (${last})`);
        };
        try {
          await connectDrawnAsText(page, quickConnect);
          await page.keyboard.press("Enter");
          await awaitCatHold(page, backend);
          await awaitCatOnScreen(page);
          const following = await settled();
          const screen = await page.locator(".xterm-screen").boundingBox();
          await page.mouse.move(screen.x + screen.width / 2, screen.y + screen.height / 2);
          for (let i = 0; i < 5; i++) await page.mouse.wheel(0, -600);
          const reading = await settled();
          if (!(reading < following - 2)) throw new Error(`the wheel did not scroll up: ${following} -> ${reading}`);
          backend.state.releaseCat();
          await awaitCatEnd(page, backend);
          const kept = await settled();
          if (kept !== reading) throw new Error(`the lines in view moved while output ran on: ${reading} -> ${kept}`);
          // A step of the wheel goes on from the lines in view, not from where the scroll bar was before the output.
          await page.mouse.wheel(0, -600);
          const stepped = await settled();
          if (!(stepped < reading && stepped > reading - 40)) throw new Error(`one step of the wheel from line ${reading} went to ${stepped}`);
          if (consoleErrors.length) throw new Error(`console errors: ${consoleErrors.join(" | ")}`);
        } finally {
          endCat(backend);
          backend.state.settings = stored;
          await context.close();
        }
      },
    },
  ];
}

/** Waits until the widget has answered the cursor question the cat ends with: it has parsed every byte before it. */
async function awaitCatEnd(page, backend) {
  const isReport = (text) => text.includes("\x1b[") && /\[\d+;\d+R/.test(text);
  const writes = () => backend.calls.filter((c) => c.name === "terminal_write").map((c) => c.body.toString("latin1"));
  for (let i = 0; i < 600 && !writes().some(isReport); i++) await page.waitForTimeout(50);
  if (!writes().some(isReport)) throw new Error("the cat never ended");
}

/** Waits until the stand-in back end holds the cat at `state.catHoldAt`. */
async function awaitCatHold(page, backend) {
  for (let i = 0; i < 200 && !backend.state.releaseCat; i++) await page.waitForTimeout(50);
  if (!backend.state.releaseCat) throw new Error("the cat never reached its hold");
}

/** Waits until the screen's first row is one of the cat's numbered lines. */
async function awaitCatOnScreen(page) {
  await page.waitForFunction(() => /^\d{9}\s/.test(document.querySelector(".xterm-rows")?.firstElementChild?.textContent ?? ""), null, { timeout: 30000 });
}

/** Leaves the stand-in back end with no cat for the next check. */
function endCat(backend) {
  backend.state.catBytes = undefined;
  backend.state.catHoldAt = undefined;
  backend.state.releaseCat = undefined;
}

/**
 * Opens a terminal drawn by xterm.js's DOM renderer (WebGL refused), whose
 * rows can be read back as text, and gives it the keyboard.
 */
async function connectDrawnAsText(page, quickConnect) {
  await page.evaluate(() => {
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
      return kind === "webgl2" || kind === "webgl" ? null : getContext.call(this, kind, ...rest);
    };
  });
  await quickConnect(page, "root@192.0.2.7");
  await page.getByRole("status").filter({ hasText: "Connecting…" }).waitFor({ state: "detached", timeout: 5000 });
  await page.locator(".xterm-helper-textarea").focus();
}

/** `size` bytes of numbered lines as a pty gives them (CR LF), no two screens alike. */
function numberedLines(size) {
  const out = Buffer.alloc(size, 0x2e);
  let at = 0;
  for (let i = 0; at + 81 <= size; i++) at += out.write(`${String(i).padStart(9, "0")} ${"-".repeat(68)}\r\n`, at, "latin1");
  return out;
}
