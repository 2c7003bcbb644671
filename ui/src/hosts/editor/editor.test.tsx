import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { setBridge, type SshKey } from "../../api";
import { FakeBridge } from "../../api/fake";
import { DialogHost } from "../../app/DialogHost";
import { useKeysStore, useSessionsStore, useSettingsStore, useTabsStore, useToastStore, useUiStore } from "../../stores";
import { group, host } from "../fixtures";
import { useHostsStore } from "../store";
import { buildInput, initialFields, parseTags, splitAddress } from "./fields";

describe("the working copy", () => {
  it.each([
    ["user@host:port", "root@203.0.113.7:2222", "", "22", ["203.0.113.7", "root", "2222"]],
    ["user@host keeps the port", "root@203.0.113.7", "", "2200", ["203.0.113.7", "root", "2200"]],
    ["host:port stays as typed", "203.0.113.7:2222", "admin", "22", ["203.0.113.7:2222", "admin", "22"]],
    ["an IPv6 address loses its brackets", "ops@[2001:db8::1]:2022", "admin", "22", ["2001:db8::1", "ops", "2022"]],
    ["text parseTarget refuses", "root@web/x", "admin", "22", ["root@web/x", "admin", "22"]],
  ])("%s", (_name, address, username, port, want) => {
    const fields = { ...initialFields(null, null, ""), address, username, port };
    const after = splitAddress(fields);
    expect([after.address, after.username, after.port]).toEqual(want);
  });

  it("cuts tags at commas, trims them, drops one # and empty pieces, keeps duplicates", () => {
    expect(parseTags(" #web , db ,, #web")).toEqual(["web", "db", "web"]);
  });

  it("sends 0 for an empty keep-alive, no key unless signing in with one, and no password or variables unless changed", () => {
    const fields = { ...initialFields(null, null, "admin"), address: "a", keepaliveSecs: " ", authMethod: "agent" as const, keyId: "k1" };
    const input = buildInput(fields, { kind: "unchanged" }, null);
    expect(input).toMatchObject({ keepaliveSecs: 0, keyId: null, port: 22, username: "admin" });
    expect("password" in input || "env" in input).toBe(false);
    const rows = [
      { name: "", value: "" },
      { name: " ", value: "x" },
      { name: "LANG", value: "C" },
    ];
    expect(buildInput(fields, { kind: "remove" }, rows)).toMatchObject({
      password: "",
      env: [
        { name: " ", value: "x" },
        { name: "LANG", value: "C" },
      ],
    });
  });
});

let bridge: FakeBridge;
const key = (id: string, name: string): SshKey => ({
  id,
  name,
  algorithm: "ssh-ed25519",
  bits: 256,
  publicKey: "",
  fingerprint: "",
  usedBy: [],
  createdAt: 0,
});
const web = host("web", { label: "Web", hasPassword: true, hasEnv: true, groupId: "g", tags: ["a", "b"] });

beforeEach(() => {
  bridge = new FakeBridge();
  setBridge(bridge);
  bridge.on("hosts_list", () => ({ hosts: useHostsStore.getState().hosts, groups: useHostsStore.getState().groups }));
  bridge.on("hosts_update", (args) => ({ ...web, id: args.id }));
  bridge.on("hosts_create", () => host("new-id", { label: "new" }));
  bridge.on("hosts_env", [{ name: "LANG", value: "C.UTF-8" }]);
  useHostsStore.setState({ status: "ready", hosts: [web, host("db")], groups: [group("g", null, "Prod"), group("h", "g", "Eu")] });
});

function openEditor(request: { id: string | null; groupId?: string | null }) {
  render(<DialogHost />);
  act(() => useUiStore.getState().openDialog({ kind: "host", ...request }));
  return screen.getByRole("dialog");
}
const field = (dialog: HTMLElement, name: string) => within(dialog).getByLabelText(name) as HTMLInputElement;
const sentInput = (command = "hosts_update") => bridge.callsOf(command)[0]?.args.input as Record<string, unknown>;
async function save(dialog: HTMLElement, name = "Save") {
  await act(async () => fireEvent.click(within(dialog).getByRole("button", { name })));
}

describe("HostForm", () => {
  it("opens as a new-host editor for an id that names no host, in the group it was opened from", async () => {
    act(() => useSettingsStore.setState({ defaultUser: "ops" }));
    const dialog = openEditor({ id: "gone", groupId: "h" });
    expect(within(dialog).getByRole("heading").textContent).toBe("Add host");
    expect(document.activeElement).toBe(field(dialog, "Address"));
    expect(field(dialog, "User name").value).toBe("ops");
    expect((within(dialog).getByLabelText("Group") as HTMLSelectElement).value).toBe("h");
    fireEvent.change(field(dialog, "Address"), { target: { value: "203.0.113.7" } });
    await save(dialog, "Add host");
    expect(sentInput("hosts_create")).toMatchObject({ address: "203.0.113.7", username: "ops", groupId: "h", port: 22, keepaliveSecs: 30 });
    expect(useUiStore.getState().dialog).toBeNull();
  });

  it("loads the variables, sends no password while the field is left alone, and removes it on request", async () => {
    const dialog = openEditor({ id: "web" });
    expect(within(dialog).getByRole("heading").textContent).toBe("Edit Web");
    await act(async () => {});
    expect(within(dialog).getAllByLabelText("Value").map((el) => (el as HTMLInputElement).value)).toEqual(["C.UTF-8"]);
    const password = field(dialog, "Password");
    expect(password.placeholder).toBe("••••••••");
    fireEvent.change(password, { target: { value: "s" } });
    fireEvent.change(password, { target: { value: "" } });
    expect(within(dialog).getByText("A password is saved. Type to replace it.")).toBeTruthy();
    await save(dialog);
    const first = sentInput();
    expect("password" in first).toBe(false);
    expect(first).toMatchObject({ tags: ["a", "b"], env: [{ name: "LANG", value: "C.UTF-8" }] });
  });

  it("Remove the saved password sends an empty text; Keep it puts the placeholder back", async () => {
    const dialog = openEditor({ id: "web" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Remove the saved password" }));
    expect(within(dialog).getByText("The saved password will be removed.")).toBeTruthy();
    expect(field(dialog, "Password").placeholder).toBe("");
    fireEvent.click(within(dialog).getByRole("button", { name: "Keep it" }));
    expect(field(dialog, "Password").placeholder).toBe("••••••••");
    fireEvent.click(within(dialog).getByRole("button", { name: "Remove the saved password" }));
    // Hidden by another method, the removal still goes out.
    fireEvent.click(within(dialog).getByRole("radio", { name: "SSH agent" }));
    await save(dialog);
    expect(sentInput()).toMatchObject({ password: "", authMethod: "agent" });
  });

  it("keeps the stored variables when they could not be loaded", async () => {
    bridge.reject("hosts_env", { code: "corrupt", message: "A stored secret can’t be decrypted." });
    const dialog = openEditor({ id: "web" });
    await act(async () => {});
    expect((within(dialog).getByRole("button", { name: "Add variable" }) as HTMLButtonElement).disabled).toBe(true);
    expect(useToastStore.getState().toasts.map((x) => [x.title, x.description])).toEqual([
      ["Environment variables", "A stored secret can’t be decrypted."],
    ]);
    await save(dialog);
    expect("env" in sentInput()).toBe(false);
  });

  it("sends no key after switching away from the key method", async () => {
    act(() => useKeysStore.setState({ keys: [key("k1", "laptop")] }));
    const dialog = openEditor({ id: "db" });
    fireEvent.click(within(dialog).getByRole("radio", { name: "Key" }));
    const select = within(dialog).getByLabelText("Key") as HTMLSelectElement;
    expect([...select.options].map((o) => o.text)).toEqual(["Choose a key…", "laptop (ssh-ed25519)"]);
    fireEvent.change(select, { target: { value: "k1" } });
    fireEvent.click(within(dialog).getByRole("radio", { name: "SSH agent" }));
    expect(within(dialog).getByText("Uses the keys of the agent at SSH_AUTH_SOCK.")).toBeTruthy();
    await save(dialog);
    expect(sentInput()).toMatchObject({ authMethod: "agent", keyId: null });
  });

  it("cannot be submitted with the key method and an empty keychain, and offers the keychain", () => {
    const again = openEditor({ id: "db" });
    fireEvent.click(within(again).getByRole("radio", { name: "Key" }));
    expect((again.querySelector("form") as HTMLFormElement).checkValidity()).toBe(false);
    fireEvent.click(within(again).getByRole("button", { name: "Open the keychain" }));
    expect(useUiStore.getState().dialog).toBeNull();
    expect(useTabsStore.getState().tabs).toMatchObject([{ kind: "page", page: "keychain" }]);
  });

  it("never offers the host itself as its jump host", () => {
    const dialog = openEditor({ id: "web" });
    const jump = within(dialog).getByLabelText("Jump host") as HTMLSelectElement;
    expect([...jump.options].map((o) => o.text)).toEqual(["None: connect directly", "db"]);
  });

  it("shows the back end's refusal and keeps every field; Save and connect opens a terminal once saved", async () => {
    bridge.reject("hosts_update", { code: "invalid", message: "The port must be between 1 and 65535." });
    const dialog = openEditor({ id: "db" });
    fireEvent.change(field(dialog, "Notes"), { target: { value: "rack 4" } });
    await save(dialog, "Save and connect");
    expect(within(dialog).getByRole("alert").textContent).toBe("The host was not savedThe port must be between 1 and 65535.");
    expect(field(dialog, "Notes").value).toBe("rack 4");
    expect(Object.keys(useSessionsStore.getState().sessions)).toEqual([]);
    bridge.on("hosts_update", (args) => host(args.id as string, { label: "db" }));
    await save(dialog, "Save and connect");
    expect(Object.values(useSessionsStore.getState().sessions).map((s) => s.target)).toEqual([{ kind: "host", hostId: "db" }]);
  });

  it.each([
    ["the form submitted with the address field focused", "submit"],
    ["Enter in the address field", "enter"],
  ])("splits user@host:port before saving: %s", async (_name, how) => {
    const dialog = openEditor({ id: null });
    const address = field(dialog, "Address");
    fireEvent.change(address, { target: { value: "ops@198.51.100.9:2200" } });
    await act(async () => {
      if (how === "enter") fireEvent.keyDown(address, { key: "Enter" });
      fireEvent.submit(dialog.querySelector("form") as HTMLFormElement);
    });
    expect(sentInput("hosts_create")).toMatchObject({ address: "198.51.100.9", username: "ops", port: 2200 });
  });

  it("sends the start-up command as typed, not normalised", async () => {
    const dialog = openEditor({ id: "db" });
    const decomposed = "echo caf\u0065\u0301";
    fireEvent.change(field(dialog, "Startup command"), { target: { value: decomposed } });
    await save(dialog);
    expect(sentInput().startupCommand).toBe(decomposed);
  });

  it("brings a refusal into view and gives it the focus", async () => {
    bridge.reject("hosts_update", { code: "invalid", message: "The port must be between 1 and 65535." });
    const scrolled: Element[] = [];
    const original = Element.prototype.scrollIntoView;
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push(this);
    };
    try {
      const dialog = openEditor({ id: "db" });
      await save(dialog);
      const alert = within(dialog).getByRole("alert");
      expect(document.activeElement).toBe(alert);
      expect(scrolled).toContain(alert);
    } finally {
      Element.prototype.scrollIntoView = original;
    }
  });
});
