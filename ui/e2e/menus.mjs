// Every menu of the page takes the keyboard in chromium: the first entry has
// the focus once the menu shows, arrows, Home, End and letters move it, and
// Escape closes the menu and gives the focus back.

const key = (id, name) => ({
  id, name, algorithm: "ssh-ed25519", bits: 256, publicKey: `ssh-ed25519 AAAA ${name}`, fingerprint: `SHA256:${name}`,
  usedBy: [], createdAt: 0,
});

/** The focused element's menu item text, or what has the focus instead. */
const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (el?.getAttribute("role")?.startsWith("menuitem")) return el.textContent;
    return `not a menu item: ${el?.tagName} ${el?.getAttribute("aria-label") ?? ""}`;
  });

async function checkMenu(page, name, open) {
  const opener = await open();
  const menu = page.getByRole("menu");
  await menu.waitFor({ timeout: 5000 });
  const items = await menu.locator('[data-menu-item]:not([aria-disabled="true"])').allTextContents();
  const first = await page.waitForFunction(() => document.activeElement?.getAttribute("role")?.startsWith("menuitem"), null, { timeout: 5000 }).then(
    () => focused(page),
    () => focused(page),
  );
  if (first !== items[0]) throw new Error(`${name}: the first entry has no focus (${first})`);
  const steps = [
    ["ArrowDown", items[1 % items.length]],
    ["End", items.at(-1)],
    ["Home", items[0]],
    ["ArrowUp", items.at(-1)],
  ];
  for (const [press, want] of steps) {
    await page.keyboard.press(press);
    const now = await focused(page);
    if (now !== want) throw new Error(`${name}: after ${press} the focus is on ${now}, not ${want}`);
  }
  const letter = items.find((text, i) => i > 0 && text.trim() !== "");
  if (letter) {
    await page.keyboard.press("Home");
    await page.keyboard.press(letter.trim()[0].toLowerCase());
    const now = await focused(page);
    if (!now.trim().toLowerCase().startsWith(letter.trim()[0].toLowerCase())) throw new Error(`${name}: a letter moved the focus to ${now}`);
  }
  await page.keyboard.press("Escape");
  await menu.waitFor({ state: "detached", timeout: 5000 });
  if (opener) {
    const back = await opener.evaluate((el) => el === document.activeElement || el.contains(document.activeElement));
    if (!back) throw new Error(`${name}: the focus did not go back to where the menu was opened`);
  }
}

/** Checks for run.mjs: each { name, fn({ browser, backend }) }. */
export function menuChecks({ openPage, status, storedHost, quickConnect }) {
  return [
    {
      name: "every menu takes the keyboard: sidebar, host tree, tab, pane and key card",
      fn: async ({ browser, backend }) => {
        backend.state.hosts = [storedHost("web", "web", null)];
        backend.state.keys = [key("k1", "laptop")];
        const { context, page, consoleErrors } = await openPage(browser, backend, { stored: null, scheme: "dark", vault: status(true) });
        try {
          const addHost = page.locator('aside button[aria-label="Add host"]');
          await checkMenu(page, "the sidebar's Add host menu", async () => {
            await addHost.focus();
            await page.keyboard.press("Enter");
            return addHost;
          });
          const row = page.getByRole("treeitem", { name: "web", exact: true });
          await checkMenu(page, "the host tree's menu", async () => {
            await row.click({ button: "right" });
            return row;
          });
          await quickConnect(page, "root@192.0.2.7");
          const tab = page.getByRole("tab", { name: "root@192.0.2.7" });
          await tab.waitFor({ timeout: 5000 });
          await checkMenu(page, "a tab's menu", async () => {
            await tab.click({ button: "right" });
            return tab;
          });
          const pane = page.locator(".terminal-host").first();
          await page.locator(".xterm-screen").first().waitFor({ timeout: 5000 });
          await checkMenu(page, "the pane's menu", async () => {
            await pane.click({ button: "right", position: { x: 60, y: 60 } });
            return null;
          });
          await page.getByRole("button", { name: "Keychain" }).click();
          const more = page.getByRole("button", { name: "Actions for laptop" });
          await checkMenu(page, "a key card's menu", async () => {
            await more.click();
            return more;
          });
          if (consoleErrors.length) throw new Error(`console errors: ${consoleErrors.join(" | ")}`);
        } finally {
          backend.state.hosts = [];
          backend.state.keys = [];
          await context.close();
        }
      },
    },
  ];
}
