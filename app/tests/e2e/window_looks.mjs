// What only the real window shows: menus that take the keyboard in WebKitGTK,
// "Like the system" following the desktop's colour scheme rather than our own
// last choice, check boxes painted in the theme, and texts neither cut nor
// wrapped at the window's default and minimum sizes.
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { cutOrWrapped } from "../../../ui/e2e/looks.mjs";
import { CONTROL, ESCAPE, waitFor } from "./webdriver.mjs";

const ARROW_DOWN = "\uE015";
const END = "\uE010";

const focusedItem = (session) =>
  session.run(`const el = document.activeElement;
    return el && (el.getAttribute("role") || "").startsWith("menuitem") ? el.textContent : "not a menu item: " + (el && el.tagName);`);

export async function checkMenuKeys(session, { expect }) {
  const opener = await waitFor("the Add host button", () => session.find('aside button[aria-label="Add host"]'));
  await session.click(opener);
  await waitFor("the menu", () => session.find('[role="menu"]'));
  const items = await session.run(`return [...document.querySelectorAll('[role="menu"] [data-menu-item]')].map((el) => el.textContent);`);
  const first = await waitFor("the first entry focused", async () => {
    const now = await focusedItem(session);
    return now === items[0] && now;
  }, 5000).catch(async () => focusedItem(session));
  expect(first === items[0], `the menu opened with the focus on ${first}`);
  await session.pressKey(ARROW_DOWN);
  expect((await focusedItem(session)) === items[1], `ArrowDown: ${await focusedItem(session)}`);
  await session.pressKey(END);
  expect((await focusedItem(session)) === items.at(-1), `End: ${await focusedItem(session)}`);
  await session.pressKey(ESCAPE);
  await waitFor("the menu closed", async () => !(await session.run(`return !!document.querySelector('[role="menu"]');`)));
}

const theme = (session) =>
  session.run(`return { page: document.documentElement.getAttribute("data-theme"),
    dark: matchMedia("(prefers-color-scheme: dark)").matches };`);

/** A stand-in desktop portal on the session bus; `set` changes its colour scheme and announces it. */
async function startPortal(buildDir, scheme) {
  const child = spawn(path.join(buildDir, "app/zevrol_e2e_portal"), [String(scheme)], { stdio: ["pipe", "pipe", "inherit"] });
  let output = "";
  child.stdout.on("data", (bytes) => (output += bytes));
  await waitFor("the portal's name", () => output.includes("ready\n"), 5000);
  return {
    set: async (next) => {
      const before = output.split("changed").length;
      child.stdin.write(`${next}\n`);
      await waitFor("the portal's announcement", () => output.split("changed").length > before, 5000);
    },
    stop: () => new Promise((resolve) => {
      child.on("exit", resolve);
      child.stdin.end();
    }),
  };
}

/**
 * On this light desktop (no dark preference anywhere), "Like the system" is
 * light, whatever was chosen before; a portal's colour scheme, and its
 * changes, then rule.
 */
export async function checkSystemTheme(session, { expect, buildDir }) {
  await session.pressKey(",", [CONTROL]);
  const radio = (name) => session.element(`//*[@role='radio' and normalize-space()='${name}']`, `the ${name} choice`);
  const reaches = async (what, want) => {
    const now = await waitFor(what, async () => {
      const seen = await theme(session);
      return seen.page === want && seen.dark === (want === "dark") && seen;
    }, 5000).catch(async () => theme(session));
    expect(now.page === want && now.dark === (want === "dark"), `${what}: ${JSON.stringify(now)}`);
  };
  await session.click(await radio("Dark"));
  await reaches("Dark chosen", "dark");
  await session.click(await radio("Like the system"));
  await reaches("Like the system after Dark, on a light desktop", "light");
  const portal = await startPortal(buildDir, 0);
  try {
    await portal.set(1);
    await reaches("the portal's dark scheme", "dark");
    await portal.set(2);
    await reaches("the portal's light scheme", "light");
    await portal.set(1);
    await reaches("the portal's dark scheme again", "dark");
    await portal.set(0);
    await reaches("no preference: GTK's own light", "light");
  } finally {
    await portal.stop();
  }
  await session.click(await radio("Dark"));
  await reaches("Dark chosen again", "dark");
}

/** The colour of one pixel of a screenshot, as "r,g,b". */
function pixel(file, x, y) {
  const text = execFileSync("convert", [file, "-crop", `1x1+${Math.round(x)}+${Math.round(y)}`, "-depth", "8", "txt:-"]).toString();
  const match = /\((\d+),(\d+),(\d+)/.exec(text.split("\n")[1] ?? "");
  return match ? `${match[1]},${match[2]},${match[3]}` : text;
}

export async function checkCheckBoxes(session, { expect, home }) {
  await session.click(await waitFor("Add host", () => session.find('aside button[aria-label="Add host"]')));
  await session.click(await waitFor("Import", () => session.find('[role="menu"] [role="menuitem"]:nth-child(3)')));
  await waitFor("the import table", () => session.find('[role="dialog"] input[type="checkbox"][aria-label="beta"]'));
  // Both hosts are stored already, so both start unticked: tick one.
  await session.click(await session.find('[role="dialog"] input[type="checkbox"][aria-label="alpha"]'));
  const boxes = await session.run(`const colour = (name) => {
      const probe = document.createElement("span");
      probe.style.color = "var(" + name + ")";
      document.body.append(probe);
      const value = getComputedStyle(probe).color.match(/\\d+/g).slice(0, 3).join(",");
      probe.remove();
      return value;
    };
    const box = (label) => document.querySelector('[role="dialog"] input[type="checkbox"][aria-label="' + label + '"]');
    const place = (el) => { const r = el.getBoundingClientRect(); return { x: r.left + 3, y: r.top + 3, checked: el.checked }; };
    return { ticked: place(box("alpha")), unticked: place(box("beta")), accent: colour("--primary-line"), surface: colour("--surface-1"),
      ratio: devicePixelRatio };`);
  expect(boxes.ticked.checked && !boxes.unticked.checked, JSON.stringify(boxes));
  // The dialog fades in and the tick repaints: wait for the frame that shows both.
  const file = path.join(home, "boxes.png");
  const at = (p) => pixel(file, p.x * boxes.ratio, p.y * boxes.ratio);
  const painted = await waitFor("the boxes painted", async () => {
    fs.writeFileSync(file, Buffer.from(await session.screenshot(), "base64"));
    return at(boxes.ticked) === boxes.accent && at(boxes.unticked) === boxes.surface;
  }, 5000).catch(() => false);
  expect(painted, `a ticked box is ${at(boxes.ticked)} (the accent is ${boxes.accent}), an unticked one ${at(boxes.unticked)} (the surface is ${boxes.surface})`);
  await session.click(await session.find('[role="dialog"] button[aria-label="Close"]'));
  await waitFor("the dialog closed", async () => !(await session.run(`return !!document.querySelector('[role="dialog"]');`)));
}

export async function checkNothingCut(session, { expect }) {
  const found = [];
  for (const size of [{ width: 1280, height: 820 }, { width: 820, height: 520 }]) {
    await session.setWindowRect(size);
    await waitFor("the window's size", async () => {
      const rect = await session.windowRect();
      return rect.width === size.width && rect.height === size.height;
    });
    await waitFor("the home screen", () => session.find("main h1"));
    await waitFor("no dialog", async () => !(await session.run(`return !!document.querySelector('[role="dialog"]');`)));
    for (const text of await session.run(`return (${cutOrWrapped})("main");`)) found.push(`${size.width}x${size.height} home: ${text}`);
    await session.click(await session.find('aside button[aria-label="Add host"]'));
    await waitFor("the menu", () => session.find('[role="menu"]'));
    for (const text of await session.run(`return (${cutOrWrapped})("[role=menu]");`)) found.push(`${size.width}x${size.height} menu: ${text}`);
    await session.pressKey(ESCAPE);
    await waitFor("the menu closed", async () => !(await session.run(`return !!document.querySelector('[role="menu"]');`)));
  }
  expect(found.length === 0, found.join("; "));
}

/** Runs xdotool with its arguments; gives its output. */
const xdotool = (...args) => execFileSync("xdotool", args, { timeout: 10000 }).toString().trim();

/**
 * The SSH-config file chooser starts in ~/.ssh: a bare file name typed into
 * its location field (here a hidden one) is found there.
 */
export async function checkChooserStart(session, { expect, home }) {
  const file = path.join(home, ".ssh", ".zv-hidden-config");
  fs.writeFileSync(file, "Host hidden\n  HostName 127.0.0.9\n  User ops\n");
  await session.click(await waitFor("Add host", () => session.find('aside button[aria-label="Add host"]')));
  await session.click(await waitFor("Import", () => session.find('[role="menu"] [role="menuitem"]:nth-child(3)')));
  const choose = await session.element("//*[@role='dialog']//button[normalize-space()='Choose another file…']", "the choose button");
  await session.click(choose);
  // The first chooser of a run loads GTK's file machinery: give it time.
  const chooser = await waitFor("the file chooser", () => {
    try {
      return xdotool("search", "--name", "Choose an SSH configuration file").split("\n")[0];
    } catch {
      return null;
    }
  }, 30000).catch(async (error) => {
    const page = await session.run(`return document.querySelector('[role="dialog"]')?.textContent ?? "no dialog";`);
    throw new Error(`${error.message}; the page shows ${page.slice(0, 160)}`);
  });
  xdotool("windowfocus", "--sync", chooser);
  xdotool("key", "--clearmodifiers", "ctrl+l");
  xdotool("type", "--delay", "20", ".zv-hidden-config");
  xdotool("key", "Return");
  const shown = await waitFor("the chosen file's preview", async () => {
    const text = await session.run(`return document.querySelector('[role="dialog"]')?.textContent ?? "";`);
    return text.includes(file) && text;
  }, 10000).catch(async () => session.run(`return document.querySelector('[role="dialog"]')?.textContent ?? "";`));
  if (!shown.includes(file)) {
    // Leave no chooser open for the checks that follow.
    try {
      xdotool("windowfocus", "--sync", chooser);
      xdotool("key", "Escape", "Escape");
    } catch {
      // already gone
    }
  }
  expect(shown.includes(file) && shown.includes("hidden"), `the chooser did not start in ~/.ssh: ${shown.slice(0, 200)}`);
  await session.click(await session.find('[role="dialog"] button[aria-label="Close"]'));
  await waitFor("the dialog closed", async () => !(await session.run(`return !!document.querySelector('[role="dialog"]');`)));
}
