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
  ];
}
