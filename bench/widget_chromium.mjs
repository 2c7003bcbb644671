// The same built page in Debian's chromium (playwright-core from ui/), against
// the page checks' stand-in back end, which answers the typed line with the
// same 64 MiB a pty gives (line ends as CR LF) under the same flow control.
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { startBackend } from "../ui/e2e/backend.mjs";
import { awaitDrawn, instrumentPage } from "./widget_page.mjs";

export async function startChromiumPage(uiDir, dist, file) {
  const { chromium } = createRequire(path.join(uiDir, "package.json"))("playwright-core");
  const catBytes = Buffer.from(fs.readFileSync(file, "latin1").replaceAll("\n", "\r\n"), "latin1");
  const state = { settings: {}, vault: { setUp: true, unlocked: true, unlockWithKeychain: false, minPasswordChars: 8 }, catBytes };
  const backend = await startBackend(dist, state);
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: ["--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
  const page = await context.newPage();

  async function cat({ dom }) {
    await page.goto(`${backend.url}/index.html`);
    await page.evaluate(instrumentPage, dom);
    const box = page.getByRole("textbox", { name: "Search hosts or quick connect" });
    await box.fill("root@192.0.2.7");
    await box.press("Enter");
    await page.getByRole("status").filter({ hasText: "Connecting…" }).waitFor({ state: "detached", timeout: 10000 });
    await page.locator(".xterm-helper-textarea").last().focus();
    await page.keyboard.press("Enter");
    return page.evaluate(awaitDrawn);
  }

  return {
    cat,
    async stop() {
      await browser.close();
      await backend.close();
    },
  };
}
