// The keychain and settings pages, the home screen and the palette, in
// chromium against the stand-in back end.
import path from "node:path";

const known = (address, port, keyType) => ({ address, port, keyType, fingerprint: `SHA256:${address}/${keyType}`, addedAt: 0 });

/** Checks for run.mjs: each { name, fn({ browser, backend }) }. */
export function pageChecks({ openPage, status, shots }) {
  return [
    {
      name: "Ctrl+, opens the settings, which save a clamped text size, switch the theme and forget a server",
      fn: async ({ browser, backend }) => {
        backend.calls.length = 0;
        backend.state.settings = {};
        backend.state.knownHosts = [known("db.example.net", 2222, "ssh-ed25519"), known("web.example.net", 22, "ssh-ed25519")];
        const { context, page, consoleErrors } = await openPage(browser, backend, { stored: null, scheme: "dark", vault: status(true) });
        try {
          await page.getByRole("tablist", { name: "Open tabs" }).waitFor();
          await page.keyboard.press("Control+Comma");
          await page.getByRole("heading", { name: "Settings", level: 1 }).waitFor({ timeout: 5000 });
          const sections = await page.getByRole("region").evaluateAll((all) => all.map((s) => s.querySelector("h2")?.textContent));
          const want = ["Appearance", "Terminal", "Connections", "Security", "Known servers", "About"];
          if (JSON.stringify(sections) !== JSON.stringify(want)) throw new Error(`sections ${JSON.stringify(sections)}`);

          const size = page.getByRole("spinbutton", { name: "Terminal text size" });
          await size.fill("40");
          await size.press("Enter");
          await size.press("Tab");
          if ((await size.inputValue()) !== "32") throw new Error(`the field shows ${await size.inputValue()}`);
          const sets = backend.calls.filter((c) => c.name === "settings_set");
          if (sets.length !== 1 || sets[0].args.key !== "fontSize" || sets[0].args.value !== "32")
            throw new Error(`settings_set: ${JSON.stringify(sets.map((c) => c.args))}`);

          const forgetDb = page.getByRole("button", { name: "Forget db.example.net:2222" });
          await forgetDb.click();
          await forgetDb.waitFor({ state: "detached", timeout: 5000 });
          await page.getByRole("button", { name: "Forget web.example.net" }).waitFor();

          await page.getByText("This computer has no system keychain Zevrol can use.").waitFor();
          if (!(await page.getByRole("switch", { name: "Unlock with the system keychain" }).isDisabled()))
            throw new Error("the keychain switch is enabled without a keychain");
          await page.screenshot({ path: path.join(shots, "settings-dark.png"), animations: "disabled" });

          await page.getByRole("radio", { name: "Light" }).click();
          const seen = await page.evaluate(() => ({
            theme: document.documentElement.getAttribute("data-theme"),
            stored: localStorage.getItem("zevrol.theme"),
          }));
          if (seen.theme !== "light" || seen.stored !== "light") throw new Error(`theme ${JSON.stringify(seen)}`);
          await page.screenshot({ path: path.join(shots, "settings-light.png"), animations: "disabled" });
          if (consoleErrors.length) throw new Error(`console errors: ${consoleErrors.join(" | ")}`);
        } finally {
          await context.close();
        }
      },
    },
    {
      name: "the home screen greets with no tab open; Ctrl+K opens the palette, which finds and runs a command",
      fn: async ({ browser, backend }) => {
        const { context, page, consoleErrors } = await openPage(browser, backend, { stored: null, scheme: "dark", vault: status(true) });
        try {
          await page.getByRole("heading", { name: "What do you want to do?" }).waitFor({ timeout: 5000 });
          await page.getByText("Press Ctrl+K for every command").waitFor();
          await page.keyboard.press("Control+KeyK");
          const palette = page.getByRole("dialog", { name: "Command palette" });
          await palette.waitFor({ timeout: 5000 });
          await page.keyboard.type("sett");
          await palette.getByRole("option", { name: "Open settings Ctrl+," }).waitFor();
          await page.screenshot({ path: path.join(shots, "palette-dark.png"), animations: "disabled" });
          await page.keyboard.press("Enter");
          await palette.waitFor({ state: "detached", timeout: 5000 });
          await page.getByRole("heading", { name: "Settings", level: 1 }).waitFor({ timeout: 5000 });
          if (consoleErrors.length) throw new Error(`console errors: ${consoleErrors.join(" | ")}`);
        } finally {
          await context.close();
        }
      },
    },
    {
      name: "the keychain link shows the empty keychain; a generated key gets its card and copies its public line",
      fn: async ({ browser, backend }) => {
        backend.calls.length = 0;
        backend.state.keys = [];
        const { context, page, consoleErrors } = await openPage(browser, backend, { stored: null, scheme: "dark", vault: status(true) });
        try {
          await page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name: "Keychain" }).click();
          await page.getByText("No keys yet").waitFor({ timeout: 5000 });
          await page.getByRole("button", { name: "Generate key" }).click();
          const dialog = page.getByRole("dialog", { name: "Generate key pair" });
          await dialog.getByLabel("Name").fill("deploy");
          await dialog.getByLabel("Name").press("Enter");
          await dialog.waitFor({ state: "detached", timeout: 5000 });
          const card = page.getByRole("listitem", { name: "deploy" });
          await card.getByText("ssh-ed25519, 256 bits · Not used by any host").waitFor();
          const generated = backend.calls.find((c) => c.name === "keys_generate")?.args;
          if (JSON.stringify(generated) !== JSON.stringify({ name: "deploy", kind: "ed25519", comment: "deploy" }))
            throw new Error(`keys_generate ${JSON.stringify(generated)}`);
          await card.getByRole("button", { name: "Copy public key" }).click();
          await card.getByRole("button", { name: "Copied" }).waitFor({ timeout: 5000 });
          const copied = backend.calls.find((c) => c.name === "plugin:clipboard_write")?.args.text;
          if (copied !== backend.state.keys[0].publicKey) throw new Error(`copied ${JSON.stringify(copied)}`);
          await page.screenshot({ path: path.join(shots, "keychain-dark.png"), animations: "disabled" });
          if (consoleErrors.length) throw new Error(`console errors: ${consoleErrors.join(" | ")}`);
        } finally {
          backend.state.keys = [];
          await context.close();
        }
      },
    },
  ];
}
