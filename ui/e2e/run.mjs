// The built page in Debian's chromium against the stand-in back end: the
// policy holds while the page starts, eval is refused, the theme is set
// before the first paint, and the root draws in both themes.
import { existsSync, mkdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { startBackend } from "./backend.mjs";
import { hostChecks } from "./hosts.mjs";
import { lookChecks } from "./looks.mjs";
import { menuChecks } from "./menus.mjs";
import { pageChecks } from "./pages.mjs";
import { terminalChecks } from "./terminal.mjs";
import { workspaceChecks } from "./workspace.mjs";

const ui = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const dist = path.join(ui, "dist");
const shots = path.join(ui, "test-results");

function findChromium() {
  if (process.env.CHROMIUM && existsSync(process.env.CHROMIUM)) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH ?? "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = path.join(dir, name);
      if (existsSync(candidate)) return candidate;
    }
  }
  return "/usr/bin/chromium";
}

const status = (unlocked) => ({ setUp: true, unlocked, unlockWithKeychain: false, minPasswordChars: 8 });

// Runs before any script of the page: records policy violations and every
// change of data-theme with the moment it happened.
function watchPage() {
  // WebKit carries a MessageChannel's messages through another process: the
  // page's renders must not wait on one (src/kit/nextTask.ts).
  window.__messageChannels = 0;
  const Channel = window.MessageChannel;
  window.MessageChannel = class extends Channel {
    constructor() {
      super();
      window.__messageChannels++;
    }
  };
  window.__violations = [];
  document.addEventListener("securitypolicyviolation", (e) =>
    window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`),
  );
  window.__themeChanges = [];
  new MutationObserver((records) => {
    for (let i = 0; i < records.length; i++)
      window.__themeChanges.push({
        theme: document.documentElement.getAttribute("data-theme"),
        bodyParsed: document.body !== null,
        appStarted: document.getElementById("root")?.childElementCount > 0,
      });
  }).observe(document, { attributes: true, subtree: true, attributeFilter: ["data-theme"] });
}

/** Types a target into the sidebar's search or quick-connect field and presses Enter. */
async function quickConnect(page, target) {
  const box = page.getByRole("textbox", { name: "Search hosts or quick connect" });
  await box.fill(target);
  await box.press("Enter");
}

const checks = [];
const check = (name, fn) => checks.push({ name, fn });

// `onRequest` sees every request of the page from its first.
async function openPage(browser, backend, { stored, scheme, vault, onRequest }) {
  backend.state.vault = vault;
  const context = await browser.newContext({ colorScheme: scheme, viewport: { width: 1280, height: 820 } });
  if (onRequest) context.on("request", onRequest);
  if (stored !== null) {
    await context.addInitScript((value) => {
      try {
        window.localStorage.setItem("zevrol.theme", value);
      } catch {
        /* a page without storage */
      }
    }, stored);
  }
  await context.addInitScript(watchPage);
  const page = await context.newPage();
  const consoleErrors = [];
  page.on("console", (m) => {
    // Failed loads are judged by their addresses below.
    if (m.type() === "error" && !m.text().startsWith("Failed to load resource")) consoleErrors.push(m.text());
  });
  page.on("pageerror", (e) => consoleErrors.push(String(e)));
  page.on("response", (r) => {
    if (r.status() >= 400 && !r.url().endsWith("/favicon.ico")) consoleErrors.push(`${r.status()} ${r.url()}`);
  });
  await page.goto(`${backend.url}/index.html`);
  return { context, page, consoleErrors };
}

check("React renders on the page's own tasks: no MessageChannel is made from the start through the palette and the settings", async ({ browser, backend }) => {
  const { context, page, consoleErrors } = await openPage(browser, backend, { stored: null, scheme: "dark", vault: status(true) });
  try {
    await page.getByRole("tablist", { name: "Open tabs" }).waitFor();
    await page.keyboard.press("Control+KeyK");
    await page.getByRole("dialog", { name: "Command palette" }).waitFor({ timeout: 5000 });
    await page.keyboard.type("settings");
    await page.keyboard.press("Enter");
    await page.getByRole("heading", { name: "Settings", level: 1 }).waitFor({ timeout: 5000 });
    const made = await page.evaluate(() => window.__messageChannels);
    if (made !== 0) throw new Error(`${made} MessageChannel(s) made`);
    if (consoleErrors.length) throw new Error(`console errors: ${consoleErrors.join(" | ")}`);
  } finally {
    await context.close();
  }
});

for (const [theme, stored, scheme, canvas] of [
  ["dark", null, "light", "rgb(1, 1, 2)"],
  ["light", "light", "dark", "rgb(255, 255, 255)"],
  ["light", "system", "light", "rgb(255, 255, 255)"],
]) {
  check(`the root draws in the ${theme} theme (stored ${stored}, system ${scheme})`, async ({ browser, backend }) => {
    const { context, page, consoleErrors } = await openPage(browser, backend, { stored, scheme, vault: status(true) });
    try {
      await page.getByRole("tablist", { name: "Open tabs" }).waitFor();
      const seen = await page.evaluate(() => ({
        theme: document.documentElement.getAttribute("data-theme"),
        canvas: getComputedStyle(document.body).backgroundColor,
        violations: window.__violations,
        changes: window.__themeChanges,
        font: getComputedStyle(document.body).fontFamily,
        primary: getComputedStyle(document.documentElement).getPropertyValue("--primary").trim(),
        primaryLine: getComputedStyle(document.documentElement).getPropertyValue("--primary-line").trim(),
        radius: getComputedStyle(document.documentElement).getPropertyValue("--radius-lg").trim(),
      }));
      // The light palette overrides only its own column: primary stays coral.
      const line = theme === "light" ? "#c2452a" : "#ff7a59";
      if (seen.primary !== "#ff7a59" || seen.primaryLine !== line || seen.radius !== "12px")
        throw new Error(`tokens: ${seen.primary} ${seen.primaryLine} ${seen.radius}`);
      if (seen.theme !== theme) throw new Error(`data-theme is ${seen.theme}`);
      if (seen.canvas !== canvas) throw new Error(`the canvas is ${seen.canvas}`);
      if (!seen.font.startsWith("Inter")) throw new Error(`the font is ${seen.font}`);
      if (seen.violations.length) throw new Error(`policy violations: ${seen.violations.join(", ")}`);
      if (consoleErrors.length) throw new Error(`console errors: ${consoleErrors.join(" | ")}`);
      // The first change comes from the head's blocking script, before the body exists.
      const first = seen.changes[0];
      if (theme === "light" && (!first || first.theme !== "light" || first.bodyParsed))
        throw new Error(`theme set late: ${JSON.stringify(seen.changes)}`);
      if (seen.changes.some((c) => c.theme !== theme)) throw new Error(`the theme flickered: ${JSON.stringify(seen.changes)}`);
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: path.join(shots, `root-${theme}-${stored ?? "none"}.png`) });
    } finally {
      await context.close();
    }
  });
}

check("with 'system' chosen, the page follows the system's colour scheme as it changes", async ({ browser, backend }) => {
  const { context, page } = await openPage(browser, backend, { stored: "system", scheme: "dark", vault: status(true) });
  try {
    await page.getByRole("tablist", { name: "Open tabs" }).waitFor();
    const theme = () => page.evaluate(() => document.documentElement.getAttribute("data-theme"));
    if ((await theme()) !== "dark") throw new Error("not dark at first");
    await page.emulateMedia({ colorScheme: "light" });
    await page.waitForFunction(() => document.documentElement.getAttribute("data-theme") === "light", null, { timeout: 5000 });
    await page.emulateMedia({ colorScheme: "dark" });
    await page.waitForFunction(() => document.documentElement.getAttribute("data-theme") === "dark", null, { timeout: 5000 });
  } finally {
    await context.close();
  }
});

check("eval and new Function throw, and an inline script does not run", async ({ browser, backend }) => {
  const { context, page } = await openPage(browser, backend, { stored: null, scheme: "dark", vault: status(false) });
  try {
    await page.getByRole("heading", { name: "Zevrol is locked" }).waitFor();
    // Code run by the driver itself may evaluate; a listener of the page runs
    // as the page's own code, under the policy.
    await page.evaluate(() => {
      window.__tried = null;
      document.addEventListener("click", () => {
        const out = {};
        for (const [name, attempt] of [
          ["eval", () => window.eval("1 + 1")],
          ["Function", () => new Function("return 1")()],
        ]) {
          try {
            attempt();
            out[name] = "ran";
          } catch (e) {
            out[name] = e.name;
          }
        }
        window.__tried = out;
      }, { once: true });
    });
    await page.mouse.click(5, 5);
    await page.waitForFunction(() => window.__tried !== null);
    const tried = await page.evaluate(() => window.__tried);
    if (tried.eval !== "EvalError" || tried.Function !== "EvalError") throw new Error(`not refused: ${JSON.stringify(tried)}`);
    await page.addScriptTag({ content: "window.__inline = true;" }).catch(() => {});
    const inline = await page.evaluate(() => ({ ran: window.__inline === true, violations: window.__violations }));
    if (inline.ran) throw new Error("an inline script ran");
    if (!inline.violations.some((v) => v.startsWith("script-src"))) throw new Error(`no violation reported: ${inline.violations}`);
  } finally {
    await context.close();
  }
});

check("start-up order, one events stream, and a lock event shows the unlock screen", async ({ browser, backend }) => {
  backend.calls.length = 0;
  const opened = backend.eventStreamsOpened();
  const { context, page } = await openPage(browser, backend, { stored: null, scheme: "dark", vault: status(true) });
  try {
    await page.getByRole("tablist", { name: "Open tabs" }).waitFor();
    await page.waitForFunction(() => true);
    const names = backend.calls.map((c) => c.name);
    if (names[0] !== "settings_all" || names[1] !== "vault_status") throw new Error(`start-up calls: ${names.join(", ")}`);
    // The page's first script asks both; the application takes those answers instead of asking again.
    for (const first of ["settings_all", "vault_status"]) {
      if (names.filter((n) => n === first).length !== 1) throw new Error(`${first} asked more than once: ${names.join(", ")}`);
    }
    if (!names.includes("hosts_list") || !names.includes("keys_list")) throw new Error(`no loads: ${names.join(", ")}`);
    if (backend.eventStreamsOpened() - opened !== 1) throw new Error("the events stream was not opened once");
    backend.emit("zevrol://vault", { unlocked: false });
    await page.getByRole("heading", { name: "Zevrol is locked" }).waitFor({ timeout: 5000 });
    await page.screenshot({ path: path.join(shots, "locked-dark.png") });
  } finally {
    await context.close();
  }
});

check("the first screen leaves its mark once, and each preloaded font is fetched once and used", async ({ browser, backend }) => {
  const fetched = new Map();
  const count = (request) => fetched.set(request.url(), (fetched.get(request.url()) ?? 0) + 1);
  const { context, page } = await openPage(browser, backend, { stored: null, scheme: "dark", vault: status(false), onRequest: count });
  try {
    await page.getByRole("heading", { name: "Zevrol is locked" }).waitFor();
    const seen = await page.evaluate(async () => {
      await document.fonts.ready;
      const loaded = [...document.fonts].filter((face) => face.status === "loaded").map((face) => `${face.family} ${face.weight}`);
      return {
        marks: performance.getEntriesByName("zevrol-first-screen", "mark").length,
        preloaded: [...document.querySelectorAll('link[rel="preload"][as="font"]')].map((link) => link.href),
        loaded,
      };
    });
    if (seen.marks !== 1) throw new Error(`the first screen left ${seen.marks} marks`);
    if (seen.preloaded.length === 0) throw new Error("no font is preloaded");
    for (const href of seen.preloaded) {
      if (fetched.get(href) !== 1) throw new Error(`${href} was fetched ${fetched.get(href) ?? 0} times`);
    }
    for (const weight of ["400", "500", "600"]) {
      if (!seen.loaded.includes(`Inter ${weight}`)) throw new Error(`Inter ${weight} is not in use: ${seen.loaded.join(", ")}`);
    }
  } finally {
    await context.close();
  }
});

check("a quick-connect terminal shows its output and sends what is typed", async ({ browser, backend }) => {
  backend.calls.length = 0;
  const { context, page, consoleErrors } = await openPage(browser, backend, { stored: null, scheme: "dark", vault: status(true) });
  try {
    await quickConnect(page, "root@192.0.2.7");
    await page.getByRole("tab", { name: "root@192.0.2.7" }).waitFor({ timeout: 5000 });
    // The renderer may draw on a canvas, so the screen is read back through a
    // copy: select the first two lines with the pointer, then Ctrl+Shift+C.
    await page.getByRole("status").filter({ hasText: "Connecting…" }).waitFor({ state: "detached", timeout: 5000 });
    await page.keyboard.type("ls -l");
    const copied = async () => {
      const before = backend.calls.length;
      const screen = await page.locator(".xterm-screen").boundingBox();
      await page.mouse.move(screen.x + 2, screen.y + 4);
      await page.mouse.down();
      await page.mouse.move(screen.x + screen.width - 4, screen.y + 30, { steps: 4 });
      await page.mouse.up();
      await page.keyboard.press("Control+Shift+KeyC");
      await page.waitForFunction(() => true);
      for (let i = 0; i < 50 && !backend.calls.slice(before).some((c) => c.name === "plugin:clipboard_write"); i++)
        await new Promise((resolve) => setTimeout(resolve, 100));
      return backend.calls.slice(before).find((c) => c.name === "plugin:clipboard_write")?.args.text ?? "";
    };
    let text = "";
    for (let attempt = 0; attempt < 20 && !text.includes("$ ls -l"); attempt++) text = await copied();
    if (!text.includes("hello from the stand-in") || !text.includes("$ ls -l")) throw new Error(`the screen holds ${JSON.stringify(text)}`);
    const open = backend.calls.find((c) => c.name === "terminal_open");
    if (!open || open.args.size.cols < 20 || open.args.size.rows < 5) throw new Error(`terminal_open: ${JSON.stringify(open?.args)}`);
    const written = Buffer.concat(backend.calls.filter((c) => c.name === "terminal_write").map((c) => c.body)).toString();
    if (written !== "ls -l") throw new Error(`sent ${JSON.stringify(written)}`);
    if (consoleErrors.length) throw new Error(`console errors: ${consoleErrors.join(" | ")}`);
    await page.screenshot({ path: path.join(shots, "terminal-dark.png") });
  } finally {
    await context.close();
  }
});

const storedHost = (id, label, groupId) => ({
  id, groupId, label, address: `${label}.example.com`, port: 22, username: "admin", authMethod: "agent",
  hasPassword: false, keyId: null, jumpHostId: null, startupCommand: "", hasEnv: false, keepaliveSecs: 30,
  color: label === "web" ? "teal" : "none", notes: "", tags: [], recordLog: false, lastConnectedAt: null, createdAt: 0, updatedAt: 0,
});

check("hosts and groups move by dragging in the tree", async ({ browser, backend }) => {
  backend.calls.length = 0;
  backend.state.groups = [
    { id: "prod", parentId: null, name: "Production" },
    { id: "eu", parentId: "prod", name: "Europe" },
  ];
  backend.state.hosts = [storedHost("db1", "db1", "eu"), storedHost("mail", "mail", null), storedHost("web", "web", null)];
  const { context, page, consoleErrors } = await openPage(browser, backend, { stored: null, scheme: "dark", vault: status(true) });
  try {
    const tree = page.getByRole("tree", { name: "Hosts and groups" });
    const row = (name) => tree.getByRole("treeitem", { name, exact: true });
    await row("web").waitFor();
    await page.screenshot({ path: path.join(shots, "sidebar-dark.png") });
    const drag = async (from, to, during = async () => {}) => {
      const a = await from.boundingBox();
      const b = await to.boundingBox();
      await page.mouse.move(a.x + 40, a.y + a.height / 2);
      await page.mouse.down();
      await page.mouse.move(a.x + 44, a.y + a.height / 2 + 4, { steps: 2 });
      await page.mouse.move(b.x + 60, b.y + b.height / 2, { steps: 8 });
      await during();
      await page.mouse.up();
    };
    const waitCall = async (name) => {
      for (let i = 0; i < 50; i++) {
        const call = backend.calls.find((c) => c.name === name);
        if (call) return call.args;
        await page.waitForTimeout(50);
      }
      throw new Error(`no ${name}: ${backend.calls.map((c) => c.name).join(", ")}`);
    };
    // Two selected hosts (a Shift+click range) onto a group's row move together, at once.
    await row("mail").click();
    await row("web").click({ modifiers: ["Shift"] });
    await drag(row("web"), row("Production"), () => page.getByText("2 hosts", { exact: true }).waitFor({ timeout: 5000 }));
    const moved = await waitCall("hosts_move");
    if (JSON.stringify(moved) !== JSON.stringify({ ids: ["mail", "web"], groupId: "prod" })) throw new Error(`hosts_move ${JSON.stringify(moved)}`);
    await page.getByText("Moved 2 hosts to Production").waitFor({ timeout: 5000 });
    // A group onto the free area below the rows goes to the top level.
    const free = await tree.boundingBox();
    const europe = await row("Europe").boundingBox();
    await page.mouse.move(europe.x + 40, europe.y + europe.height / 2);
    await page.mouse.down();
    await page.mouse.move(europe.x + 50, europe.y + europe.height / 2 + 6, { steps: 3 });
    await page.getByText("Drop here to take it out of its group").waitFor({ timeout: 5000 });
    await page.mouse.move(free.x + 60, free.y + free.height - 20, { steps: 8 });
    await page.screenshot({ path: path.join(shots, "sidebar-drag.png") });
    await page.mouse.up();
    const regrouped = await waitCall("groups_move");
    if (JSON.stringify(regrouped) !== JSON.stringify({ id: "eu", parentId: null })) throw new Error(`groups_move ${JSON.stringify(regrouped)}`);
    await page.waitForFunction(() => document.querySelector('[data-row="eu"]')?.getAttribute("aria-level") === "1");
    // A short movement is a click: it selects, and nothing moves.
    const before = backend.calls.length;
    await row("db1").click();
    const mail = await row("mail").boundingBox();
    await page.mouse.move(mail.x + 40, mail.y + 10);
    await page.mouse.down();
    await page.mouse.move(mail.x + 43, mail.y + 12);
    await page.mouse.up();
    await page.waitForFunction(() =>
      document.querySelector('[data-row="mail"]')?.getAttribute("aria-selected") === "true" &&
      document.querySelector('[data-row="db1"]')?.getAttribute("aria-selected") === "false");
    if (backend.calls.slice(before).some((c) => c.name.endsWith("_move"))) throw new Error("a click moved something");
    if (consoleErrors.length) throw new Error(`console errors: ${consoleErrors.join(" | ")}`);
  } finally {
    backend.state.hosts = [];
    backend.state.groups = [];
    await context.close();
  }
});

check("the host editor checks the form, splits user@host:port, and Enter saves and connects", async ({ browser, backend }) => {
  backend.calls.length = 0;
  const { context, page, consoleErrors } = await openPage(browser, backend, { stored: null, scheme: "dark", vault: status(true) });
  try {
    await page.getByRole("button", { name: "Add host", exact: true }).first().click();
    await page.getByRole("menuitem", { name: "Add host" }).click();
    const dialog = page.getByRole("dialog", { name: "Add host" });
    const address = dialog.getByLabel("Address");
    await address.waitFor();
    // The browser's own check: an empty address is not sent.
    await dialog.getByRole("button", { name: "Add host" }).click();
    if (!(await address.evaluate((el) => el.matches(":invalid")))) throw new Error("an empty address passed the form's check");
    if (backend.calls.some((c) => c.name === "hosts_create")) throw new Error("an invalid form was sent");
    await address.fill("root@203.0.113.7:2222");
    await dialog.getByLabel("User name").focus();
    const split = [await address.inputValue(), await dialog.getByLabel("User name").inputValue(), await dialog.getByLabel("Port").inputValue()];
    if (split.join(" ") !== "203.0.113.7 root 2222") throw new Error(`split into ${split}`);
    await dialog.getByLabel("Tags").fill(" #web , db ,, #web");
    await dialog.getByRole("radio", { name: "Teal" }).click();
    await page.screenshot({ path: path.join(shots, "host-editor-dark.png") });
    await address.press("Enter");
    await page.getByRole("tab", { name: "203.0.113.7" }).waitFor({ timeout: 5000 });
    const input = backend.calls.find((c) => c.name === "hosts_create")?.args.input;
    const want = { address: "203.0.113.7", username: "root", port: 2222, tags: ["web", "db", "web"], color: "teal", keepaliveSecs: 30 };
    for (const [k, v] of Object.entries(want))
      if (JSON.stringify(input?.[k]) !== JSON.stringify(v)) throw new Error(`${k}: ${JSON.stringify(input?.[k])}`);
    if ("password" in input || JSON.stringify(input.env) !== "[]") throw new Error(`sent ${JSON.stringify(input)}`);
    let open;
    for (let i = 0; i < 50 && !open; i++) {
      open = backend.calls.find((c) => c.name === "terminal_open");
      if (!open) await page.waitForTimeout(50);
    }
    if (JSON.stringify(open?.args.target) !== JSON.stringify({ kind: "host", hostId: "host-1" })) throw new Error(`opened ${JSON.stringify(open?.args.target)}`);
    if (consoleErrors.length) throw new Error(`console errors: ${consoleErrors.join(" | ")}`);
  } finally {
    backend.state.hosts = [];
    await context.close();
  }
});

for (const { name, fn } of pageChecks({ openPage, status, shots })) check(name, fn);
for (const { name, fn } of terminalChecks({ openPage, status, shots, quickConnect })) check(name, fn);
for (const { name, fn } of workspaceChecks({ openPage, status, quickConnect })) check(name, fn);
for (const { name, fn } of hostChecks({ openPage, status, storedHost })) check(name, fn);
for (const { name, fn } of menuChecks({ openPage, status, storedHost, quickConnect })) check(name, fn);
for (const { name, fn } of lookChecks({ openPage, status, storedHost, quickConnect })) check(name, fn);

async function main() {
  mkdirSync(shots, { recursive: true });
  const state = { settings: {}, vault: status(true) };
  const backend = await startBackend(dist, state);
  backend.state = state;
  const browser = await chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  let passed = 0;
  let failed = 0;
  try {
    // ZEVROL_E2E_ONLY (a pattern) runs the checks whose names match it, when working on them.
    const only = process.env.ZEVROL_E2E_ONLY ? new RegExp(process.env.ZEVROL_E2E_ONLY) : null;
    for (const { name, fn } of checks.filter((c) => !only || only.test(c.name))) {
      try {
        await fn({ browser, backend });
        passed++;
        console.log(`  ok   ${name}`);
      } catch (error) {
        failed++;
        console.log(`  FAIL ${name}\n       ${error instanceof Error ? error.message : String(error)}`);
      }
    }
  } finally {
    await browser.close();
    await backend.close();
  }
  console.log(`chromium: ${passed} passed, ${failed} failed`);
  process.exit(failed === 0 && passed > 0 ? 0 : 1);
}

await main();
