import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { setBridge, type ImportCandidate, type ImportPreview } from "../../api";
import { FakeBridge } from "../../api/fake";
import { DialogHost } from "../../app/DialogHost";
import { useToastStore, useUiStore } from "../../stores";
import { group } from "../fixtures";
import { useHostsStore } from "../store";
import { placeWarnings } from "./ImportConfigDialog";

const candidate = (alias: string, fields: Partial<ImportCandidate> = {}): ImportCandidate => ({
  alias,
  address: `${alias}.example.com`,
  port: 22,
  username: "ops",
  identityFile: null,
  identityState: null,
  proxyJump: null,
  keepaliveSecs: null,
  exists: false,
  ...fields,
});

const config: ImportPreview = {
  path: "/home/u/.ssh/config",
  hosts: [
    candidate("web", { identityFile: "/home/u/.ssh/id_shared", identityState: "encrypted", port: 2222 }),
    candidate("db", { identityFile: "/home/u/.ssh/id_shared", identityState: "encrypted", proxyJump: "web" }),
    candidate("old", { exists: true, identityFile: "/home/u/.ssh/gone", identityState: "missing" }),
  ],
  warnings: ['"Match host *" was skipped: what it applies to is only known when connecting.'],
};

let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge();
  setBridge(bridge);
  bridge.on("hosts_import_preview", (args) =>
    args.path === null ? config : { path: args.path, hosts: [candidate("other")], warnings: [] },
  );
  bridge.on("hosts_list", { hosts: [], groups: [group("g", null, "Imported")] });
  bridge.on("keys_list", []);
  useHostsStore.setState({ groups: [group("g", null, "Imported")] });
});

async function openImport() {
  render(<DialogHost />);
  await act(async () => useUiStore.getState().openDialog({ kind: "importConfig" }));
  return screen.getByRole("dialog", { name: "Import from SSH config" });
}
const box = (dialog: HTMLElement, name: string) => within(dialog).getByRole("checkbox", { name }) as HTMLInputElement;
const passphraseFields = (dialog: HTMLElement) => within(dialog).queryAllByText(/^Passphrase of /).map((el) => el.textContent);
const primary = (dialog: HTMLElement) => within(dialog).getByRole("button", { name: /^Import/ }) as HTMLButtonElement;

describe("ImportConfigDialog", () => {
  it("ticks the hosts not stored yet and shows one passphrase field per shared key file", async () => {
    const dialog = await openImport();
    expect(bridge.callsOf("hosts_import_preview")[0]?.args).toEqual({ path: null });
    expect([box(dialog, "web").checked, box(dialog, "db").checked, box(dialog, "old").checked]).toEqual([true, true, false]);
    expect(primary(dialog).textContent).toBe("Import 2 hosts");
    expect(passphraseFields(dialog)).toEqual(["Passphrase of /home/u/.ssh/id_shared"]);
    const rows = within(dialog).getAllByRole("row").map((r) => r.textContent);
    expect(rows[1]).toBe("webops@web.example.com:2222/home/u/.ssh/id_sharedKey needs its passphrase");
    expect(rows[3]).toBe("oldAlready addedops@old.example.com/home/u/.ssh/goneKey file is missing: uses the SSH agent");
    expect(within(dialog).getByText(/"Match host \*" was skipped/)).toBeTruthy();
  });

  it("sends only passphrases of files still chosen, then reloads, closes and reports the counts and notes", async () => {
    bridge.on("hosts_import", { hosts: 1, keys: 0, notes: ["db: its key was not imported.", "db: no jump host."], jumpHosts: [] });
    const dialog = await openImport();
    fireEvent.change(within(dialog).getByLabelText("Passphrase of /home/u/.ssh/id_shared"), { target: { value: "pw" } });
    fireEvent.click(box(dialog, "web"));
    fireEvent.click(box(dialog, "db"));
    expect(passphraseFields(dialog)).toEqual([]);
    fireEvent.click(box(dialog, "db"));
    expect((within(dialog).getByLabelText("Passphrase of /home/u/.ssh/id_shared") as HTMLInputElement).value).toBe("pw");
    fireEvent.click(box(dialog, "old"));
    fireEvent.change(within(dialog).getByLabelText("Group"), { target: { value: "g" } });
    await act(async () => fireEvent.click(primary(dialog)));
    expect(bridge.callsOf("hosts_import")[0]?.args).toEqual({
      path: "/home/u/.ssh/config",
      choice: { aliases: ["db", "old"], groupId: "g", passphrases: { "/home/u/.ssh/id_shared": "pw" } },
    });
    expect(bridge.commands().slice(-2).sort()).toEqual(["hosts_list", "keys_list"]);
    expect(useUiStore.getState().dialog).toBeNull();
    expect(useToastStore.getState().toasts.map((x) => [x.title, x.description])).toEqual([
      ["Imported 1 host", "db: its key was not imported. db: no jump host."],
    ]);
  });

  it("names the jump hosts the import created before its notes", async () => {
    bridge.on("hosts_import", { hosts: 3, keys: 0, notes: ["db: no key."], jumpHosts: ["bastion"] });
    const dialog = await openImport();
    await act(async () => fireEvent.click(primary(dialog)));
    expect(useToastStore.getState().toasts.map((x) => [x.title, x.description])).toEqual([
      ["Imported 3 hosts", "Jump host added: bastion. db: no key."],
    ]);
  });

  it("another file keeps the group and passphrases and resets the selection; a cancelled pick keeps the preview", async () => {
    let picked: string | null = null;
    bridge.on("plugin:dialog_open", () => picked);
    const dialog = await openImport();
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Choose another file…" })));
    expect(box(dialog, "web")).toBeTruthy();
    fireEvent.change(within(dialog).getByLabelText("Group"), { target: { value: "g" } });
    picked = "/tmp/other";
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Choose another file…" })));
    expect(bridge.callsOf("hosts_import_preview").map((c) => c.args.path)).toEqual([null, "/tmp/other"]);
    expect(box(dialog, "other").checked).toBe(true);
    expect((within(dialog).getByLabelText("Group") as HTMLSelectElement).value).toBe("g");
  });

  it("shows the picker's refusal of a name it can't use as a file that can't be read", async () => {
    const refusal = "The chosen name can't be used: it is not valid UTF-8 text. Rename it and choose again.";
    const dialog = await openImport();
    bridge.reject("plugin:dialog_open", refusal);
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Choose another file…" })));
    expect(within(dialog).getByRole("alert").textContent).toContain(refusal);
    expect(bridge.callsOf("hosts_import_preview").length).toBe(1);
  });

  it("shows a file that can't be read, and a file without hosts", async () => {
    bridge.reject("hosts_import_preview", { code: "invalid", message: "This computer has no home folder. Pick the file." });
    let dialog = await openImport();
    expect(within(dialog).getByRole("alert").textContent).toContain("This computer has no home folder. Pick the file.");
    expect(primary(dialog).disabled).toBe(true);
    act(() => useUiStore.getState().closeDialog());

    const none = 'No hosts were found: the file has no "Host" line with a plain name.';
    bridge.on("hosts_import_preview", { path: "/c", hosts: [], warnings: [none] });
    await act(async () => useUiStore.getState().openDialog({ kind: "importConfig" }));
    dialog = screen.getByRole("dialog", { name: "Import from SSH config" });
    expect(within(dialog).getByText("This file names no hosts Zevrol can use.")).toBeTruthy();
    expect(within(dialog).queryByLabelText("Group")).toBeNull();
    expect(within(dialog).getByText(none)).toBeTruthy();
    expect([primary(dialog).textContent, primary(dialog).disabled]).toEqual(["Import", true]);
  });

  it("stays open with its choices when the import fails", async () => {
    bridge.reject("hosts_import", { code: "not_found", message: 'Host "web" not found. It may have been deleted; reload the list.' });
    const dialog = await openImport();
    await act(async () => fireEvent.click(primary(dialog)));
    // No passphrase was typed, so none goes out.
    expect(bridge.callsOf("hosts_import")[0]?.args.choice).toEqual({ aliases: ["web", "db"], groupId: null, passphrases: {} });
    expect(within(dialog).getByRole("alert").textContent).toBe(
      'The import failedHost "web" not found. It may have been deleted; reload the list.',
    );
    expect(box(dialog, "web").checked).toBe(true);
  });
});

describe("the preview's warnings", () => {
  const match = '"Match host *" was skipped: what it applies to is only known when connecting.';
  const port = "bastion: its port is not a number; 22 is used.";
  it.each([
    ["a host's own warning goes with the host", [port, match], { bastion: [port] }, [match]],
    ["a name that is no host of the table stays left out", ["gone: its port is not a number; 22 is used."], {}, ["gone: its port is not a number; 22 is used."]],
    ["a sentence without a name stays left out", ["The included file /x does not exist."], {}, ["The included file /x does not exist."]],
  ])("%s", (_name, warnings, byAlias, leftOut) => {
    const placed = placeWarnings({ path: "/c", hosts: [candidate("bastion"), candidate("web", { proxyJump: "bastion" })], warnings });
    expect(Object.fromEntries(placed.byAlias)).toEqual(byAlias);
    expect(placed.leftOut).toEqual(leftOut);
  });

  it("shows a jump host's warning in its row, not under Left out", async () => {
    bridge.on("hosts_import_preview", { path: "/c", hosts: [candidate("bastion"), candidate("web", { proxyJump: "bastion" })], warnings: [port, match] });
    const dialog = await openImport();
    const row = box(dialog, "bastion").closest("tr") as HTMLElement;
    expect(within(row).getByText(port)).toBeTruthy();
    const leftOut = within(dialog).getByRole("heading", { name: "Left out" }).parentElement as HTMLElement;
    expect(within(leftOut).getAllByRole("listitem").map((li) => li.textContent)).toEqual([match]);
  });
});
