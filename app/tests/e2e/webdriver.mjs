// A small client of the W3C WebDriver protocol, enough to drive the real
// window through WebKitWebDriver on 127.0.0.1.
import { spawn } from "node:child_process";
import net from "node:net";

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export async function waitFor(what, fn, timeoutMs = 15000, everyMs = 50) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      const value = await fn();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ""}`);
    await new Promise((r) => setTimeout(r, everyMs));
  }
}

export class WebDriverError extends Error {
  constructor(status, value) {
    super(`${status}: ${value?.error ?? ""} ${value?.message ?? JSON.stringify(value)}`);
    this.status = status;
    this.value = value;
  }
}

export class Driver {
  static async start({ env, log = () => {} } = {}) {
    const port = await freePort();
    const child = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
      env,
      stdio: ["ignore", "pipe", "pipe"],
    });
    const driver = new Driver(port, child);
    child.stdout.on("data", (d) => driver.onOutput(d, log));
    child.stderr.on("data", (d) => driver.onOutput(d, log));
    await waitFor("WebKitWebDriver", async () => (await driver.raw("GET", "/status")).value?.ready);
    return driver;
  }

  constructor(port, child) {
    this.base = `http://127.0.0.1:${port}`;
    this.child = child;
    this.output = "";
  }

  onOutput(data, log) {
    const text = data.toString();
    this.output += text;
    log(text);
  }

  async raw(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: body === undefined ? {} : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    return { status: response.status, value: json.value };
  }

  async call(method, path, body) {
    const { status, value } = await this.raw(method, path, body);
    if (status >= 400) throw new WebDriverError(status, value);
    return value;
  }

  async newSession(binary, args) {
    const value = await this.call("POST", "/session", {
      capabilities: {
        alwaysMatch: { "webkitgtk:browserOptions": { binary, args } },
      },
    });
    return new Session(this, value.sessionId);
  }

  async stop() {
    if (this.child.exitCode !== null) return;
    const ended = new Promise((r) => this.child.once("exit", r));
    this.child.kill("SIGTERM");
    await ended;
  }
}

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }
  call(method, path, body) {
    return this.driver.call(method, `/session/${this.id}${path}`, body);
  }
  title() {
    return this.call("GET", "/title");
  }
  url() {
    return this.call("GET", "/url");
  }
  navigate(url) {
    return this.call("POST", "/url", { url });
  }
  // Runs `fn` (a function's source) in the page; its arguments follow.
  run(script, ...args) {
    return this.call("POST", "/execute/sync", { script, args });
  }
  // `script`'s last argument is the callback that ends it.
  runAsync(script, ...args) {
    return this.call("POST", "/execute/async", { script, args });
  }
  screenshot() {
    return this.call("GET", "/screenshot");
  }
  windowRect() {
    return this.call("GET", "/window/rect");
  }
  setWindowRect(rect) {
    return this.call("POST", "/window/rect", rect);
  }
  handles() {
    return this.call("GET", "/window/handles");
  }
  handle() {
    return this.call("GET", "/window");
  }
  newWindow() {
    return this.call("POST", "/window/new", { type: "window" });
  }
  switchTo(handle) {
    return this.call("POST", "/window", { handle });
  }
  closeWindow() {
    return this.call("DELETE", "/window");
  }
  end() {
    return this.driver.call("DELETE", `/session/${this.id}`);
  }
  setTimeouts(t) {
    return this.call("POST", "/timeouts", t);
  }
  // Elements by CSS selector; an element is the id WebDriver gives it.
  async find(css) {
    const found = await this.call("POST", "/element", { using: "css selector", value: css });
    return Object.values(found)[0];
  }
  click(element) {
    return this.call("POST", `/element/${element}/click`, {});
  }
  type(element, text) {
    return this.call("POST", `/element/${element}/value`, { text });
  }
  // The element an XPath names, waiting until it exists.
  async element(xpath, what = xpath) {
    return waitFor(what, async () => Object.values(await this.call("POST", "/element", { using: "xpath", value: xpath }))[0]);
  }
  clear(element) {
    return this.call("POST", `/element/${element}/clear`, {});
  }
  // Presses one key with the modifiers held, as real key events.
  pressKey(key, modifiers = []) {
    const down = modifiers.map((value) => ({ type: "keyDown", value }));
    const up = modifiers.map((value) => ({ type: "keyUp", value })).reverse();
    return this.call("POST", "/actions", {
      actions: [{ type: "key", id: "keyboard", actions: [...down, { type: "keyDown", value: key }, { type: "keyUp", value: key }, ...up] }],
    });
  }
}

export const CONTROL = "\uE009";
export const ENTER = "\uE007";
export const ESCAPE = "\uE00C";
export const SHIFT = "\uE008";
