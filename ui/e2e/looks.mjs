// The built style sheet in chromium: the named sizes give their measures,
// check boxes and the active pane wear the theme, and no text of the page is
// cut or wrapped at the window's default and minimum sizes.

// [class, property, value]: what the design's names must measure.
const SIZES = [
  ["size-icon-sm", "width", "14px"],
  ["size-icon", "width", "16px"],
  ["size-icon-lg", "width", "20px"],
  ["size-icon-xl", "width", "32px"],
  ["h-control", "height", "36px"],
  ["h-control-sm", "height", "28px"],
  ["h-tabbar", "height", "40px"],
  ["min-h-row", "minHeight", "32px"],
  ["w-sidebar", "width", "264px"],
  ["w-field", "width", "240px"],
  ["w-field-sm", "width", "112px"],
  ["min-w-menu", "minWidth", "200px"],
  ["max-w-menu", "maxWidth", "400px"],
  ["max-h-menu", "maxHeight", "320px"],
  ["max-h-list", "maxHeight", "46vh"],
  ["max-w-dialog-sm", "maxWidth", "400px"],
  ["max-w-dialog", "maxWidth", "560px"],
  ["max-w-dialog-lg", "maxWidth", "820px"],
  ["w-dialog-sm", "width", "400px"],
  ["max-w-page", "maxWidth", "1080px"],
  ["max-w-prose", "maxWidth", "640px"],
  ["min-w-field", "minWidth", "160px"],
  ["text-display", "fontSize", "22px"],
  ["text-display", "lineHeight", "28px"],
  ["text-title-lg", "fontSize", "16px"],
  ["text-title-lg", "lineHeight", "24px"],
  ["text-title", "fontSize", "15px"],
  ["text-title", "lineHeight", "20px"],
  ["text-body", "fontSize", "14px"],
  ["text-meta", "fontSize", "12px"],
  ["text-meta", "lineHeight", "16px"],
];

/** Texts of the page cut with an ellipsis, and rows of buttons that wrapped, inside `root` (a selector). */
export function cutOrWrapped(root) {
  const out = [];
  for (const scope of document.querySelectorAll(root)) {
    for (const el of scope.querySelectorAll("*")) {
      const style = getComputedStyle(el);
      if (style.textOverflow === "ellipsis" && el.scrollWidth > el.clientWidth + 1 && el.textContent.trim() !== "")
        out.push(`cut: ${el.textContent.trim()}`);
    }
    for (const row of scope.querySelectorAll("*")) {
      const buttons = [...row.children].filter((c) => c.matches(".btn"));
      if (buttons.length > 1 && new Set(buttons.map((b) => Math.round(b.getBoundingClientRect().top))).size > 1)
        out.push(`wrapped: ${buttons.map((b) => b.textContent.trim()).join(" | ")}`);
    }
    for (const button of scope.querySelectorAll(".btn")) {
      if (button.getBoundingClientRect().height > 40) out.push(`two lines: ${button.textContent.trim()}`);
    }
  }
  return out;
}

/** Checks for run.mjs: each { name, fn({ browser, backend }) }. */
export function lookChecks({ openPage, status, quickConnect }) {
  return [
    {
      name: "the built sheet's named sizes measure what the design says, the palette's field too",
      fn: async ({ browser, backend }) => {
        const { context, page } = await openPage(browser, backend, { stored: null, scheme: "dark", vault: status(true) });
        try {
          await page.getByRole("tablist", { name: "Open tabs" }).waitFor();
          const wrong = await page.evaluate((sizes) => {
            const out = [];
            for (const [name, property, want] of sizes) {
              const probe = document.createElement("div");
              probe.className = name;
              document.body.append(probe);
              const got = getComputedStyle(probe)[property];
              probe.remove();
              // A share of the window's height computes to pixels.
              const same = want.endsWith("vh")
                ? Math.abs(parseFloat(got) - (parseFloat(want) / 100) * innerHeight) < 0.05
                : got === want;
              if (!same) out.push(`${name} ${property} ${got}, not ${want}`);
            }
            return out;
          }, SIZES);
          await page.keyboard.press("Control+KeyK");
          const field = page.getByRole("combobox").first();
          await field.waitFor({ timeout: 5000 });
          const search = await field.evaluate((el) => getComputedStyle(el).fontSize);
          if (search !== "16px") wrong.push(`the palette's search field is ${search}, not 16px`);
          if (wrong.length) throw new Error(wrong.join("; "));
        } finally {
          await context.close();
        }
      },
    },
    {
      name: "check boxes wear the theme's accent and surface; the active split pane carries the accent line",
      fn: async ({ browser, backend }) => {
        const candidate = (alias) => ({
          alias, address: `${alias}.example.com`, port: 22, username: "ops", identityFile: null, identityState: null,
          proxyJump: null, keepaliveSecs: null, exists: alias === "old",
        });
        backend.state.importPreview = { path: "/home/u/.ssh/config", hosts: [candidate("web"), candidate("old")], warnings: [] };
        const { context, page, consoleErrors } = await openPage(browser, backend, { stored: null, scheme: "dark", vault: status(true) });
        try {
          await page.getByRole("button", { name: "Add host", exact: true }).first().click();
          await page.getByRole("menuitem", { name: "Import from SSH config" }).click();
          const dialog = page.getByRole("dialog");
          await dialog.getByRole("checkbox", { name: "old" }).waitFor({ timeout: 5000 });
          const boxes = await dialog.evaluate((el) => {
            const colour = (name) => {
              const probe = document.createElement("span");
              probe.style.color = `var(${name})`;
              document.body.append(probe);
              const value = getComputedStyle(probe).color;
              probe.remove();
              return value;
            };
            const of = (label) => getComputedStyle(el.querySelector(`input[type=checkbox][aria-label="${label}"]`)).backgroundColor;
            return { ticked: of("web"), unticked: of("old"), accent: colour("--primary-line"), surface: colour("--surface-1") };
          });
          if (boxes.ticked !== boxes.accent || boxes.unticked !== boxes.surface) throw new Error(`check boxes: ${JSON.stringify(boxes)}`);
          await page.keyboard.press("Escape");

          await quickConnect(page, "root@192.0.2.7");
          await page.locator(".xterm-screen").first().waitFor({ timeout: 5000 });
          await page.locator(".xterm-helper-textarea").first().focus();
          await page.keyboard.press("Control+Shift+KeyD");
          await page.locator("section[data-session]").nth(1).waitFor({ timeout: 5000 });
          const headers = await page.evaluate(() =>
            [...document.querySelectorAll("section[data-session]")].map((pane) => ({
              active: pane.dataset.active === "true",
              line: getComputedStyle(pane.firstElementChild).borderBottomColor,
              accent: getComputedStyle(document.documentElement).getPropertyValue("--primary-line").trim(),
            })),
          );
          const active = headers.filter((h) => h.active);
          if (active.length !== 1 || headers.filter((h) => !h.active).some((h) => h.line === active[0].line))
            throw new Error(`pane headers: ${JSON.stringify(headers)}`);
          if (consoleErrors.length) throw new Error(`console errors: ${consoleErrors.join(" | ")}`);
        } finally {
          backend.state.importPreview = null;
          await context.close();
        }
      },
    },
    {
      name: "no text of the home screen or of the pane's menu is cut or wrapped at 1280x820 and 820x520",
      fn: async ({ browser, backend }) => {
        const { context, page } = await openPage(browser, backend, { stored: null, scheme: "dark", vault: status(true) });
        try {
          const found = [];
          for (const size of [{ width: 1280, height: 820 }, { width: 820, height: 520 }]) {
            await page.setViewportSize(size);
            await page.getByRole("heading", { name: "What do you want to do?" }).waitFor({ timeout: 5000 });
            for (const text of await page.evaluate(cutOrWrapped, "main")) found.push(`${size.width}x${size.height} home: ${text}`);
          }
          await quickConnect(page, "root@192.0.2.7");
          await page.locator(".xterm-screen").first().waitFor({ timeout: 5000 });
          for (const size of [{ width: 1280, height: 820 }, { width: 820, height: 520 }]) {
            await page.setViewportSize(size);
            await page.locator(".terminal-host").first().click({ button: "right", position: { x: 60, y: 60 } });
            await page.getByRole("menu").waitFor({ timeout: 5000 });
            for (const text of await page.evaluate(cutOrWrapped, "[role=menu]")) found.push(`${size.width}x${size.height} menu: ${text}`);
            await page.keyboard.press("Escape");
            await page.getByRole("menu").waitFor({ state: "detached", timeout: 5000 });
          }
          if (found.length) throw new Error(found.join("; "));
        } finally {
          await context.close();
        }
      },
    },
  ];
}
