import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { setBridge, type Host, type KeyInspection, type SshKey } from "../api";
import { FakeBridge } from "../api/fake";
import { DialogHost } from "../app/DialogHost";
import { useHostsStore } from "../hosts";
import { useKeysStore, useToastStore, useUiStore } from "../stores";
import { KeychainPage } from "./KeychainPage";

const key = (id: string, name: string, usedBy: string[] = []): SshKey => ({
  id,
  name,
  algorithm: "ssh-ed25519",
  bits: 256,
  publicKey: `ssh-ed25519 AAAAC3${id} ${name}`,
  fingerprint: `SHA256:fp-${id}`,
  usedBy,
  createdAt: 0,
});

const host = (id: string, label: string): Host => ({
  id, groupId: null, label, address: `${label}.example.net`, port: 22, username: "ada", authMethod: "agent",
  hasPassword: false, keyId: null, jumpHostId: null, startupCommand: "", hasEnv: false, keepaliveSecs: 30,
  color: "none", notes: "", tags: [], recordLog: false, lastConnectedAt: null, createdAt: 0, updatedAt: 0,
});

/** A promise settled from the test, to order answers as a slow back end would. */
function deferred<T>() {
  let resolve: (value: T) => void = () => {};
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

let bridge: FakeBridge;
let stored: SshKey[];
beforeEach(() => {
  bridge = new FakeBridge();
  setBridge(bridge);
  stored = [];
  bridge.on("keys_list", () => stored);
});

async function showPage(keys: SshKey[]) {
  stored = keys;
  await act(() => useKeysStore.getState().load());
  render(
    <>
      <KeychainPage />
      <DialogHost />
    </>,
  );
}

const button = (name: string | RegExp, within_: HTMLElement = document.body) =>
  within(within_).getByRole("button", { name }) as HTMLButtonElement;
const dialog = () => screen.queryByRole("dialog") ?? screen.queryByRole("alertdialog");
const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const toasts = () => useToastStore.getState().toasts.map((t) => [t.variant, t.title, t.description ?? ""]);

describe("the keychain page", () => {
  it("offers both actions in the empty state only, then shows the first key generated with the header's actions", async () => {
    await showPage([]);
    const header = screen.getByRole("banner");
    expect(screen.getByText("No keys yet")).toBeTruthy();
    expect(within(header).queryAllByRole("button")).toEqual([]);
    bridge.on("keys_generate", (args) => {
      stored = [key("k1", String(args.name).trim())];
      return stored[0];
    });
    fireEvent.click(button("Generate key"));
    type("Name", "  deploy ");
    fireEvent.submit(button("Generate").closest("form")!);
    await waitFor(() => expect(dialog()).toBeNull());
    // The blank comment became the trimmed name.
    expect(bridge.callsOf("keys_generate")[0]!.args).toEqual({ name: "  deploy ", kind: "ed25519", comment: "deploy" });
    expect(within(header).getAllByRole("button").map((b) => b.textContent)).toEqual(["Generate key", "Import key"]);
    expect(screen.getByRole("listitem", { name: "deploy" })).toBeTruthy();
  });

  it.each([
    [[], "ssh-ed25519, 256 bits · Not used by any host"],
    [["db", "web"], "ssh-ed25519, 256 bits · Used by db, web"],
  ])("describes a key used by %j", async (usedBy, line) => {
    await showPage([key("k1", "laptop", usedBy)]);
    expect(within(screen.getByRole("listitem", { name: "laptop" })).getByText(line)).toBeTruthy();
  });

  it("shows no keys that were asked for before a lock and answered after it", async () => {
    const answer = deferred<SshKey[]>();
    bridge.on("keys_list", () => answer.promise);
    const loading = useKeysStore.getState().load();
    useKeysStore.getState().reset();
    answer.resolve([key("k1", "laptop")]);
    await loading;
    expect(useKeysStore.getState()).toMatchObject({ status: "idle", keys: [] });
  });

  it("shows a failed load with its message, and retries", async () => {
    bridge.reject("keys_list", { code: "storage", message: "Database error: disk I/O error" });
    await act(() => useKeysStore.getState().load());
    render(<KeychainPage />);
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toContain("The keys could not be loaded");
    expect(alert.textContent).toContain("Database error: disk I/O error");
    bridge.on("keys_list", [key("k1", "laptop")]);
    fireEvent.click(button("Try again"));
    expect(await screen.findByRole("listitem", { name: "laptop" })).toBeTruthy();
  });
});

describe("the generate dialog", () => {
  beforeEach(async () => {
    await showPage([key("k0", "old")]);
    fireEvent.click(button("Generate key"));
  });

  it("stays disabled for a name of spaces, and Enter sends nothing", () => {
    type("Name", "   ");
    expect(button("Generate").disabled).toBe(true);
    fireEvent.submit(button("Generate").closest("form")!);
    expect(bridge.callsOf("keys_generate")).toEqual([]);
    fireEvent.click(screen.getByRole("radio", { name: "RSA 4096" }));
    expect(screen.getByText("For old servers that don’t know Ed25519. Takes a few seconds.")).toBeTruthy();
    expect((screen.getByLabelText("Comment") as HTMLInputElement).placeholder).toBe("   ");
  });

  it("keeps the dialog and what was typed after a failure, and says why", async () => {
    bridge.reject("keys_generate", { code: "invalid", message: "The key could not be generated. Try again." });
    type("Name", "ci");
    fireEvent.click(screen.getByRole("radio", { name: "RSA 4096" }));
    type("Comment", " ci@build ");
    fireEvent.click(button("Generate"));
    const panel = await screen.findByRole("alert");
    expect(panel.textContent).toBe("The key was not generatedThe key could not be generated. Try again.");
    expect(bridge.callsOf("keys_generate")[0]!.args).toEqual({ name: "ci", kind: "rsa4096", comment: "ci@build" });
    expect((screen.getByLabelText("Name") as HTMLInputElement).value).toBe("ci");
    expect(bridge.callsOf("keys_list")).toHaveLength(1);
  });

  it("still reloads after it was closed, and closes nothing opened meanwhile", async () => {
    const answer = deferred<SshKey>();
    bridge.on("keys_generate", () => answer.promise);
    type("Name", "slow");
    fireEvent.click(button("Generate"));
    expect(button("Generating…").disabled).toBe(true);
    fireEvent.click(button("Cancel"));
    act(() => useUiStore.getState().openDialog({ kind: "importKey" }));
    stored = [key("k0", "old"), key("k1", "slow")];
    await act(async () => answer.resolve(stored[1]!));
    expect(await screen.findByRole("listitem", { name: "slow" })).toBeTruthy();
    expect(useUiStore.getState().dialog).toEqual({ kind: "importKey" });
  });
});

describe("the import dialog", () => {
  const inspection = (format: KeyInspection["format"], encrypted = false): KeyInspection => ({ format, encrypted, publicKey: null });

  beforeEach(async () => {
    await showPage([]);
    fireEvent.click(button("Import key"));
  });

  it("warns about a public key, asks for the passphrase of an encrypted one, and names the key after its file", async () => {
    const files = ["/home/ada/.ssh/id_ed25519.pub", "/home/ada/.ssh/id_ed25519"];
    bridge.on("plugin:dialog_open", () => files.shift() ?? null);
    bridge.on("keys_inspect", (args) =>
      (args.source as { path: string }).path.endsWith(".pub") ? inspection("publicKey") : inspection("openSsh", true),
    );
    fireEvent.click(button("Choose file…"));
    const status = await screen.findByRole("status");
    expect(status.textContent).toBe(
      "This is a public keyImport the private key instead: usually the file with the same name without “.pub”.",
    );
    expect(button("Import").disabled).toBe(true);
    expect(screen.queryByLabelText("Name")).toBeNull();

    fireEvent.click(button("Choose file…"));
    await waitFor(() => expect(screen.getByRole("status").textContent).toBe("OpenSSH private key, protected by a passphrase"));
    expect(button("Import").disabled).toBe(true);
    expect((screen.getByLabelText("Name") as HTMLInputElement).placeholder).toBe("id_ed25519");
    type("Passphrase", "hunter2");
    expect(button("Import").disabled).toBe(false);

    bridge.reject("keys_import", { code: "wrong_passphrase", message: "That passphrase does not open this key." });
    fireEvent.click(button("Import"));
    const panel = await screen.findByRole("alert");
    expect(panel.textContent).toBe("The key was not importedThat passphrase does not open this key.");
    expect(bridge.callsOf("keys_import")[0]!.args).toEqual({
      name: "id_ed25519",
      source: { path: "/home/ada/.ssh/id_ed25519" },
      passphrase: "hunter2",
    });
    expect(dialog()).not.toBeNull();
    expect(bridge.callsOf("plugin:dialog_open")[0]!.args).toEqual({
      title: "Choose a private key file",
      directory: false,
    });
  });

  it("shows the picker's refusal of a name it can't use", async () => {
    const refusal = "The chosen name can't be used: it is not valid UTF-8 text. Rename it and choose again.";
    bridge.reject("plugin:dialog_open", refusal);
    fireEvent.click(button("Choose file…"));
    await waitFor(() => expect(toasts()).toEqual([["error", "Choose a private key file", refusal]]));
    expect(bridge.callsOf("keys_inspect")).toEqual([]);
  });

  it("inspects each change of the pasted text and shows only the answer for the current one", async () => {
    const answers = new Map<string, ReturnType<typeof deferred<KeyInspection>>>();
    bridge.on("keys_inspect", (args) => {
      const pending = deferred<KeyInspection>();
      answers.set((args.source as { text: string }).text, pending);
      return pending.promise;
    });
    fireEvent.click(screen.getByRole("radio", { name: "Paste" }));
    type("Private key", "-----BEGIN");
    type("Private key", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
    expect(bridge.callsOf("keys_inspect").map((c) => c.args.source)).toEqual([
      { text: "-----BEGIN" },
      { text: "-----BEGIN OPENSSH PRIVATE KEY-----\n" },
    ]);
    await act(async () => answers.get("-----BEGIN OPENSSH PRIVATE KEY-----\n")!.resolve(inspection("openSsh")));
    await act(async () => answers.get("-----BEGIN")!.resolve(inspection("unknown")));
    expect(screen.getByRole("status").textContent).toBe("OpenSSH private key");
    expect(screen.getByText("Empty = the key’s comment.")).toBeTruthy();

    bridge.on("keys_import", key("k1", "pasted"));
    fireEvent.click(button("Import"));
    await waitFor(() => expect(dialog()).toBeNull());
    expect(bridge.callsOf("keys_import")[0]!.args).toEqual({
      name: "",
      source: { text: "-----BEGIN OPENSSH PRIVATE KEY-----\n" },
      passphrase: null,
    });
  });

  it("hides the outcome and sends nothing when the text becomes white space", async () => {
    bridge.on("keys_inspect", inspection("pem"));
    fireEvent.click(screen.getByRole("radio", { name: "Paste" }));
    type("Private key", "-----BEGIN RSA PRIVATE KEY-----");
    expect(await screen.findByRole("status")).toHaveProperty("textContent", "PEM private key");
    type("Private key", " \n\t");
    expect(screen.queryByRole("status")).toBeNull();
    expect(bridge.callsOf("keys_inspect")).toHaveLength(1);
    expect(button("Import").disabled).toBe(true);
  });

  it("shows a failed inspection as an alert and keeps Import disabled", async () => {
    bridge.on("plugin:dialog_open", "/tmp/huge");
    bridge.reject("keys_inspect", { code: "invalid", message: "Can't read /tmp/huge: it is too large to be a key file." });
    fireEvent.click(button("Choose file…"));
    expect(await screen.findByRole("alert")).toHaveProperty("textContent", "Can't read /tmp/huge: it is too large to be a key file.");
    expect(button("Import").disabled).toBe(true);
  });
});

describe("the install, rename and delete dialogs", () => {
  beforeEach(async () => {
    useHostsStore.setState({ status: "ready", hosts: [host("h1", "db"), host("h2", "web")], groups: [] });
    await showPage([key("k1", "laptop", ["web"])]);
  });

  it.each([
    [true, "laptop can now sign in to web"],
    [false, "web already knows laptop"],
  ])("installs on the chosen host (added %s) and says so in a toast", async (added, toast) => {
    bridge.on("keys_install", added);
    fireEvent.click(button("Copy to host…"));
    const select = screen.getByLabelText("Host") as HTMLSelectElement;
    expect([...select.options].map((o) => o.textContent)).toEqual([
      "Choose a host…",
      "db (ada@db.example.net)",
      "web (ada@web.example.net)",
    ]);
    expect(button("Copy to host").disabled).toBe(true);
    fireEvent.change(select, { target: { value: "h2" } });
    fireEvent.click(button("Copy to host"));
    await waitFor(() => expect(dialog()).toBeNull());
    expect(bridge.callsOf("keys_install")[0]!.args).toEqual({ id: "k1", hostId: "h2" });
    expect(toasts()).toEqual([["info", toast, ""]]);
    expect(bridge.callsOf("keys_list")).toHaveLength(1);
  });

  it("keeps the install dialog open with the back end's reason", async () => {
    bridge.reject("keys_install", { code: "remote", message: "mkdir: cannot create directory: Read-only file system" });
    fireEvent.click(button("Copy to host…"));
    fireEvent.change(screen.getByLabelText("Host"), { target: { value: "h1" } });
    fireEvent.click(button("Copy to host"));
    expect(await screen.findByRole("alert")).toHaveProperty(
      "textContent",
      "The key was not copiedmkdir: cannot create directory: Read-only file system",
    );
  });

  it("renames to the same name and reloads; a refusal shows under the field", async () => {
    bridge.on("keys_rename", (args) => key("k1", String(args.name)));
    fireEvent.click(button("Actions for laptop"));
    fireEvent.click(screen.getByRole("menuitem", { name: "Rename" }));
    expect((screen.getByLabelText("Name") as HTMLInputElement).value).toBe("laptop");
    fireEvent.click(button("Rename"));
    await waitFor(() => expect(dialog()).toBeNull());
    expect(bridge.callsOf("keys_rename")[0]!.args).toEqual({ id: "k1", name: "laptop" });
    expect(bridge.callsOf("keys_list")).toHaveLength(2);

    bridge.reject("keys_rename", { code: "not_found", message: 'Key "k1" not found. It may have been deleted; reload the list.' });
    fireEvent.click(button("Actions for laptop"));
    fireEvent.click(screen.getByRole("menuitem", { name: "Rename" }));
    type("Name", "work");
    fireEvent.submit(button("Rename").closest("form")!);
    expect(await screen.findByRole("alert")).toHaveProperty(
      "textContent",
      'Key "k1" not found. It may have been deleted; reload the list.',
    );
  });

  it("closes the delete confirmation first, then reports the back end's refusal in a toast", async () => {
    const refusal = '"laptop" is used by web. Give those hosts another sign-in method first.';
    bridge.reject("keys_delete", { code: "invalid", message: refusal });
    fireEvent.click(button("Actions for laptop"));
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete" }));
    const confirm = screen.getByRole("alertdialog", { name: "Delete the key laptop?" });
    expect(document.activeElement).toBe(button("Cancel", confirm));
    fireEvent.click(button("Delete", confirm));
    expect(dialog()).toBeNull();
    await waitFor(() => expect(toasts()).toEqual([["error", "The key was not deleted", refusal]]));
    expect(screen.getByRole("listitem", { name: "laptop" })).toBeTruthy();
    expect(bridge.callsOf("keys_list")).toHaveLength(1);
  });

  it("reloads after a delete, and draws no dialog for a key that is gone", async () => {
    bridge.on("keys_delete", () => {
      stored = [];
      return null;
    });
    fireEvent.click(button("Actions for laptop"));
    fireEvent.click(screen.getByRole("menuitem", { name: "Delete" }));
    fireEvent.click(button("Delete", screen.getByRole("alertdialog")));
    expect(await screen.findByText("No keys yet")).toBeTruthy();
    act(() => useUiStore.getState().openDialog({ kind: "renameKey", id: "k1" }));
    expect(dialog()).toBeNull();
  });
});
