// The keychain page of the real window: a key generated through the page by
// the back end, then copied to a real sshd's account through the install
// dialog, answering the host-key question the page shows; and a key made by
// ssh-keygen, pasted into the import dialog and opened with its passphrase.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { addSshdHost, startSshd } from "./sshd_peer.mjs";
import { ENTER, waitFor } from "./webdriver.mjs";

const text = (s) => `normalize-space()='${s}'`;

export async function checkKeychainPage(session, command, { buildDir, expect }) {
  // The account's HOME for this check only, so authorized_keys starts empty.
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "zevrol-e2e-home-"));
  const sshd = await startSshd(buildDir, { home });
  try {
    await addSshdHost(command, sshd, "install target");
    // The page reads the hosts when it opens unlocked.
    await session.navigate("zevrol://app/index.html");
    await session.click(await session.element(`//nav[@aria-label='Main navigation']//button[${text("Keychain")}]`, "the Keychain link"));
    await session.click(await session.element(`(//button[${text("Generate key")}])[1]`));
    const name = await session.element("//*[@role='dialog']//input", "the generate dialog");
    await session.type(name, `page key${ENTER}`);
    const card = "//li[@aria-label='page key']";
    await session.element(`${card}[.//*[${text("ssh-ed25519, 256 bits · Not used by any host")}]]`, "the new key's card");

    await session.click(await session.element(`${card}//button[${text("Copy to host…")}]`));
    await session.click(await session.element(`//select/option[${text(`install target (${sshd.user}@127.0.0.1)`)}]`, "the host entry"));
    await session.click(await session.element(`//*[@role='dialog']//button[${text("Copy to host")}]`));
    await session.click(await session.element(`//button[${text("Trust and connect")}]`, "the host-key question"));
    await session.element(`//*[${text("page key can now sign in to install target")}]`, "the installed toast");

    const [, keys] = await command("keys_list");
    const key = keys.find((k) => k.name === "page key");
    const file = path.join(home, ".ssh", "authorized_keys");
    const lines = await waitFor("authorized_keys", () => fs.existsSync(file) && fs.readFileSync(file, "utf8").split("\n").filter(Boolean));
    expect(lines.length === 1 && lines[0] === key.publicKey, `authorized_keys holds ${JSON.stringify(lines)}, the key is ${key.publicKey}`);
  } finally {
    await sshd.stop();
    fs.rmSync(home, { recursive: true, force: true });
  }
}

export async function checkPastedImport(session, command, { expect }) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zevrol-e2e-key-"));
  try {
    const file = path.join(dir, "id_ed25519");
    execFileSync("ssh-keygen", ["-q", "-t", "ed25519", "-N", "right phrase", "-C", "pasted@e2e", "-f", file]);
    await session.click(await session.element(`(//button[${text("Import key")}])[1]`));
    await session.click(await session.element(`//*[@role='dialog']//*[@role='radio' and ${text("Paste")}]`));
    await session.type(await session.element("//*[@role='dialog']//textarea"), fs.readFileSync(file, "utf8"));
    await session.element(`//*[@role='status' and .//*[${text("OpenSSH private key, protected by a passphrase")}]]`, "the inspection");
    const passphrase = await session.element("//*[@role='dialog']//input[@type='password']");
    await session.type(passphrase, `wrong phrase${ENTER}`);
    await session.element(`//*[@role='alert' and .//*[${text("That passphrase does not open this key.")}]]`, "the refusal");
    await session.clear(passphrase);
    await session.type(passphrase, `right phrase${ENTER}`);
    // No name typed: the back end names the key after its comment.
    await session.element(`//li[@aria-label='pasted@e2e']`, "the imported key's card");
    const [, keys] = await command("keys_list");
    const want = fs.readFileSync(`${file}.pub`, "utf8").trim();
    expect(keys.some((k) => k.name === "pasted@e2e" && k.publicKey === want), `keys ${JSON.stringify(keys.map((k) => [k.name, k.publicKey]))}`);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}
