// A real sshd on 127.0.0.1 (the zevrol_e2e_sshd helper of the build);
// resolves to its connection facts and a stop.
import { spawn } from "node:child_process";
import path from "node:path";

// `home`, when given, is a folder that becomes the sessions' HOME.
export async function startSshd(buildDir, { home } = {}) {
  const child = spawn(path.join(buildDir, "app/zevrol_e2e_sshd"), home ? [home] : [], { stdio: ["pipe", "pipe", "inherit"] });
  const line = await new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      if (out.includes("\n")) resolve(out.split("\n")[0]);
    });
    child.on("exit", (code) => reject(new Error(`the sshd helper ended (${code})`)));
  });
  const stopped = new Promise((r) => child.on("exit", r));
  return { ...JSON.parse(line), pid: child.pid, stop: () => (child.stdin.end(), stopped) };
}

export const MASTER_PASSWORD = "e2e master password";

// Stores the sshd as a host with password sign-in, labelled `label`;
// `command` runs a command in the page ([status, body]).
export async function addSshdHost(command, sshd, label) {
  const [created, host] = await command("hosts_create", {
    input: { label, address: "127.0.0.1", port: sshd.port, username: sshd.user,
             authMethod: "password", password: sshd.password },
  });
  if (created !== 200) throw new Error(`hosts_create ${created} ${JSON.stringify(host)}`);
  return host;
}

// Sets up the vault, then stores the sshd as the host "e2e".
export async function storeHost(command, sshd) {
  const [setUp, vault] = await command("vault_set_up", { password: MASTER_PASSWORD });
  if (setUp !== 200 || !vault.unlocked) throw new Error(`vault_set_up ${setUp} ${JSON.stringify(vault)}`);
  return addSshdHost(command, sshd, "e2e");
}
