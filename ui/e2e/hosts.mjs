// Hosts in chromium: several connected at once, the host editor's Enter and
// refusals, labels that carry bidirectional controls, and a view whose script
// failed to load.

async function waitUntil(what, test) {
  for (let i = 0; i < 100; i++) {
    const value = await test();
    if (value) return value;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`no ${what}`);
}

/** Checks for run.mjs: each { name, fn({ browser, backend }) }. */
export function hostChecks({ openPage, status, storedHost }) {
  return [
    {
      name: "Connect to 3 hosts opens all three at once; the hidden tabs keep their output and show the new-output dot",
      fn: async ({ browser, backend }) => {
        backend.calls.length = 0;
        backend.state.hosts = ["alpha", "beta", "gamma"].map((label) => storedHost(label, label, null));
        const { context, page, consoleErrors } = await openPage(browser, backend, { stored: null, scheme: "dark", vault: status(true) });
        try {
          const tree = page.getByRole("tree", { name: "Hosts and groups" });
          await tree.getByRole("treeitem", { name: "alpha", exact: true }).click();
          await tree.getByRole("treeitem", { name: "gamma", exact: true }).click({ modifiers: ["Shift"] });
          await tree.getByRole("treeitem", { name: "gamma", exact: true }).click({ button: "right" });
          await page.getByRole("menuitem", { name: "Connect to 3 hosts" }).click();
          const opened = await waitUntil("three terminal_open", () => {
            const ids = backend.calls.filter((c) => c.name === "terminal_open").map((c) => c.args.target.hostId);
            return ids.length === 3 && ids;
          });
          if (opened.join() !== "alpha,beta,gamma") throw new Error(`opened ${opened}`);
          // The two hidden tabs got their greeting while hidden: each shows the dot, in the chart colour.
          const dots = page.getByRole("tab").getByRole("img", { name: "New output" });
          await waitUntil("two new-output dots", async () => (await dots.count()) === 2);
          const colours = await dots.evaluateAll((all) => {
            const want = getComputedStyle(document.documentElement).getPropertyValue("--chart-1").trim();
            const probe = document.createElement("span");
            probe.style.color = want;
            document.body.append(probe);
            const chart = getComputedStyle(probe).color;
            probe.remove();
            return all.map((dot) => getComputedStyle(dot).backgroundColor === chart);
          });
          if (!colours.every(Boolean)) throw new Error("a new-output dot is not in --chart-1");
          // Shown later, a hidden tab has its output, with no second open.
          await page.getByRole("tab", { name: "alpha" }).click();
          // Read back through a copy: the shown terminal may draw on a canvas.
          await page.locator("main .xterm-screen").waitFor({ timeout: 5000 });
          const text = await waitUntil("alpha's screen copied", async () => {
            const before = backend.calls.length;
            await page.locator("main .terminal-host").click({ button: "right", position: { x: 60, y: 60 } });
            await page.getByRole("menuitem", { name: "Select all" }).click();
            await page.keyboard.press("Control+Shift+KeyC");
            const copied = await waitUntil("a copy", () => backend.calls.slice(before).find((c) => c.name === "plugin:clipboard_write"));
            return copied.args.text.includes("hello from the stand-in") && copied.args.text;
          });
          if (!text) throw new Error("no output");
          if (backend.calls.filter((c) => c.name === "terminal_open").length !== 3) throw new Error("a tab opened its session again");
          if (consoleErrors.length) throw new Error(`console errors: ${consoleErrors.join(" | ")}`);
        } finally {
          backend.state.hosts = [];
          await context.close();
        }
      },
    },
    {
      name: "Enter in the host editor's address splits user@host:port; a refusal comes into view with the focus",
      fn: async ({ browser, backend }) => {
        backend.calls.length = 0;
        const { context, page, consoleErrors } = await openPage(browser, backend, { stored: null, scheme: "dark", vault: status(true) });
        try {
          const open = async () => {
            await page.getByRole("button", { name: "Add host", exact: true }).first().click();
            await page.getByRole("menuitem", { name: "Add host" }).click();
            const dialog = page.getByRole("dialog", { name: "Add host" });
            await dialog.getByLabel("Address").waitFor();
            return dialog;
          };
          // Refused: the error is below the fold of the scrolling dialog until it is brought into view.
          backend.state.refuseCreate = "The user name must not be empty.";
          await page.setViewportSize({ width: 820, height: 520 });
          let dialog = await open();
          await dialog.getByLabel("User name").fill("");
          await dialog.getByLabel("Address").fill("ops@198.51.100.9:2200");
          await dialog.getByLabel("Address").press("Enter");
          const alert = dialog.getByRole("alert");
          await alert.waitFor({ timeout: 5000 });
          const seen = await alert.evaluate((el) => {
            const box = el.getBoundingClientRect();
            let scroller = el.parentElement;
            while (scroller && getComputedStyle(scroller).overflowY !== "auto") scroller = scroller.parentElement;
            const view = scroller.getBoundingClientRect();
            return { focused: document.activeElement === el, inView: box.top >= view.top - 1 && box.bottom <= view.bottom + 1 };
          });
          if (!seen.focused || !seen.inView) throw new Error(`the refusal: ${JSON.stringify(seen)}`);
          const refused = backend.calls.find((c) => c.name === "hosts_create")?.args.input;
          if (refused?.address !== "198.51.100.9" || refused.username !== "ops" || refused.port !== 2200)
            throw new Error(`sent ${JSON.stringify(refused)}`);
          await page.keyboard.press("Escape");
          await dialog.waitFor({ state: "detached" });
          // Accepted: the same Enter saves the parts.
          backend.state.refuseCreate = null;
          backend.calls.length = 0;
          await page.setViewportSize({ width: 1280, height: 820 });
          dialog = await open();
          await dialog.getByLabel("Address").fill("deploy@203.0.113.9:2022");
          await dialog.getByLabel("Address").press("Enter");
          await dialog.waitFor({ state: "detached", timeout: 5000 });
          const input = backend.calls.find((c) => c.name === "hosts_create")?.args.input;
          if (input?.address !== "203.0.113.9" || input.username !== "deploy" || input.port !== 2022)
            throw new Error(`sent ${JSON.stringify(input)}`);
          if (consoleErrors.some((e) => !e.includes("400"))) throw new Error(`console errors: ${consoleErrors.join(" | ")}`);
        } finally {
          backend.state.refuseCreate = null;
          backend.state.hosts = [];
          await context.close();
        }
      },
    },
    {
      name: "a label with a right-to-left override shows the control and reorders neither itself nor what follows",
      fn: async ({ browser, backend }) => {
        backend.state.hosts = [storedHost("evil", "\u202elive", null), storedHost("web", "web", null)];
        const { context, page, consoleErrors } = await openPage(browser, backend, { stored: null, scheme: "dark", vault: status(true) });
        try {
          const row = page.locator('[data-row="evil"]');
          await row.waitFor();
          // Each letter's place on screen, left to right, must be the order of the text.
          const order = await row.evaluate((el) => {
            const island = el.querySelector("bdi");
            const text = island.firstChild;
            const places = [];
            for (let i = 0; i < text.data.length; i++) {
              const range = document.createRange();
              range.setStart(text, i);
              range.setEnd(text, i + 1);
              places.push({ ch: text.data[i], x: range.getBoundingClientRect().left });
            }
            return { text: text.data, visual: places.sort((a, b) => a.x - b.x).map((p) => p.ch).join(""), isolate: getComputedStyle(island).unicodeBidi };
          });
          if (order.text !== "<RLO>live" || order.visual !== "<RLO>live" || order.isolate !== "isolate")
            throw new Error(`the label: ${JSON.stringify(order)}`);
          if (consoleErrors.length) throw new Error(`console errors: ${consoleErrors.join(" | ")}`);
        } finally {
          backend.state.hosts = [];
          await context.close();
        }
      },
    },
    {
      name: "a page whose script failed to load draws after Try again",
      fn: async ({ browser, backend }) => {
        // Every load of the page's script is lost until the view has failed.
        backend.state.failLoads = { pattern: /\/assets\/SettingsPage-[^/]*\.js$/, times: Infinity, seen: 0 };
        const { context, page } = await openPage(browser, backend, { stored: null, scheme: "dark", vault: status(true) });
        try {
          await page.getByRole("tablist", { name: "Open tabs" }).waitFor();
          // The workspace's preload asks first; then the drawing.
          await waitUntil("the preload's request", () => backend.state.failLoads.seen >= 1);
          await page.keyboard.press("Control+Comma");
          await page.getByText("This view stopped working").waitFor({ timeout: 5000 });
          backend.state.failLoads.times = 0;
          await page.getByRole("button", { name: "Try again" }).click();
          await page.getByRole("heading", { name: "Settings", level: 1 }).waitFor({ timeout: 5000 });
        } finally {
          backend.state.failLoads = null;
          await context.close();
        }
      },
    },
  ];
}
