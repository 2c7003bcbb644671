import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { setBridge, type KnownHost, type VaultStatus } from "../api";
import { FakeBridge } from "../api/fake";
import { useSettingsStore, useToastStore, useUiStore, useVaultStore } from "../stores";
import { SettingsPage } from "./SettingsPage";

const vault = (unlockWithKeychain: boolean): VaultStatus => ({ setUp: true, unlocked: true, unlockWithKeychain, minPasswordChars: 8 });
const known = (address: string, port: number, keyType: string): KnownHost => ({
  address,
  port,
  keyType,
  fingerprint: `SHA256:${address}-${keyType}`,
  addedAt: 0,
});

let bridge: FakeBridge;
let servers: KnownHost[];
beforeEach(() => {
  bridge = new FakeBridge();
  setBridge(bridge);
  servers = [];
  bridge
    .on("app_info", { version: "0.1.0", dbPath: "/home/ada/.local/share/zevrol.db", platform: "linux", logDir: "/home/ada/logs" })
    .on("vault_keychain_available", true)
    .on("known_hosts_list", () => servers)
    .on("settings_set", null);
  useVaultStore.getState().apply(vault(false));
});

const settle = () => act(async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
});
const field = (name: string) => screen.getByRole("textbox", { name }) as HTMLInputElement;
const numberField = (name: string) => screen.getByRole("spinbutton", { name }) as HTMLInputElement;
const saved = () => bridge.callsOf("settings_set").map((c) => [c.args.key, c.args.value]);
const toasts = () => useToastStore.getState().toasts.map((t) => [t.title, t.description ?? ""]);
const section = (name: string) => screen.getByRole("region", { name });

async function showPage() {
  render(<SettingsPage />);
  await settle();
}

describe("the settings fields", () => {
  it.each([
    ["40", "32", [["fontSize", "32"]]],
    ["13.5", "13.5", [["fontSize", "13.5"]]],
    ["7", "8", [["fontSize", "8"]]],
    ["", "14", []],
    ["-", "14", []],
  ])("text size typed %j shows %j after leaving the field", async (typed, shown, sent) => {
    await showPage();
    const input = numberField("Terminal text size");
    fireEvent.change(input, { target: { value: typed } });
    fireEvent.blur(input);
    expect(input.value).toBe(shown);
    expect(saved()).toEqual(sent);
  });

  it.each([
    ["5000.5", "5000.5", true, []],
    ["5000", "5000", false, [["scrollback", "5000"]]],
    ["99.5", "99.5", true, []],
    ["50", "100", false, [["scrollback", "100"]]],
  ])("scroll-back lines typed %j show %j, refused as not whole: %s", async (typed, shown, refused, sent) => {
    await showPage();
    const input = numberField("Lines kept for scrolling back");
    fireEvent.change(input, { target: { value: typed } });
    fireEvent.blur(input);
    expect(input.value).toBe(shown);
    expect(saved()).toEqual(sent);
    expect(screen.queryByRole("alert")?.textContent ?? null).toBe(refused ? "Enter a whole number." : null);
    expect(input.getAttribute("aria-invalid")).toBe(refused ? "true" : null);
    expect(input.validationMessage).toBe(refused ? "Enter a whole number." : "");
  });

  it("sends one request for Enter followed by leaving the field, and starts over when the value changes elsewhere", async () => {
    await showPage();
    const input = numberField("Lines kept for scrolling back");
    fireEvent.change(input, { target: { value: "5000" } });
    fireEvent.keyDown(input, { key: "Enter" });
    fireEvent.blur(input);
    expect(saved()).toEqual([["scrollback", "5000"]]);
    act(() => useSettingsStore.setState({ scrollback: 300 }));
    expect(input.value).toBe("300");
  });

  it("saves a font name trimmed, and puts the stored one back when the save fails", async () => {
    await showPage();
    const input = field("Terminal font");
    fireEvent.change(input, { target: { value: "  Fira Code " } });
    fireEvent.blur(input);
    expect(saved()).toEqual([["fontFamily", "Fira Code"]]);
    expect(input.value).toBe("Fira Code");

    bridge.reject("settings_set", { code: "locked", message: "Zevrol is locked. Unlock it with your master password first." });
    fireEvent.change(input, { target: { value: "Hack" } });
    fireEvent.keyDown(input, { key: "Enter" });
    await settle();
    expect(input.value).toBe("Fira Code");
    expect(toasts()).toEqual([["The setting was not saved", "Zevrol is locked. Unlock it with your master password first."]]);
  });

  it("saves a switch and a segment at the click", async () => {
    await showPage();
    fireEvent.click(screen.getByRole("switch", { name: "Blinking cursor" }));
    fireEvent.click(screen.getByRole("switch", { name: "Sound when a program rings the bell" }));
    fireEvent.click(screen.getByRole("radio", { name: "Underline" }));
    expect(saved()).toEqual([["cursorBlink", "false"], ["bell", "true"], ["cursorStyle", "underline"]]);
    expect(screen.getByRole("switch", { name: "Blinking cursor" }).getAttribute("aria-checked")).toBe("false");
  });

  it("saves a picked log folder as returned, ignores a cancelled picker and reports a failed one", async () => {
    await showPage();
    const row = section("Connections");
    expect(within(row).getByText("For hosts with recording switched on. Empty = /home/ada/logs")).toBeTruthy();
    bridge.on("plugin:dialog_open", " /mnt/logs ");
    fireEvent.click(within(row).getByRole("button", { name: "Choose…" }));
    await settle();
    expect(bridge.callsOf("plugin:dialog_open")[0]!.args).toEqual({ title: "Choose the folder for session logs", directory: true });
    bridge.on("plugin:dialog_open", null);
    fireEvent.click(within(row).getByRole("button", { name: "Choose…" }));
    await settle();
    bridge.reject("plugin:dialog_open", "the portal is not running");
    fireEvent.click(within(row).getByRole("button", { name: "Choose…" }));
    await settle();
    expect(saved()).toEqual([["sessionLogDir", " /mnt/logs "]]);
    expect(field("Session log folder").value).toBe(" /mnt/logs ");
    expect(toasts()).toEqual([["Session log folder", "the portal is not running"]]);
  });

  it("chooses the lock delay from the list, and shows a stored number that is none of its choices", async () => {
    act(() => useSettingsStore.setState({ autoLockMinutes: 7 }));
    await showPage();
    const select = screen.getByRole("combobox", { name: "Lock after" }) as HTMLSelectElement;
    expect([...select.options].map((o) => o.textContent)).toEqual([
      "Never", "5 minutes", "7 minutes", "15 minutes", "30 minutes", "1 hour", "4 hours",
    ]);
    expect(select.value).toBe("7");
    fireEvent.change(select, { target: { value: "60" } });
    expect(saved()).toEqual([["autoLockMinutes", "60"]]);
  });

  it("leaves out what needs app_info when it fails", async () => {
    bridge.reject("app_info", "no answer");
    await showPage();
    expect(within(section("About")).queryByText("Database")).toBeNull();
    expect(within(section("Connections")).queryByText(/Empty = /)).toBeNull();
  });
});

describe("the keychain switch", () => {
  const keychainSwitch = () => screen.getByRole("switch", { name: "Unlock with the system keychain" }) as HTMLButtonElement;
  const hint = () => document.getElementById(keychainSwitch().getAttribute("aria-describedby")!)!.textContent;

  it("stays disabled with the ordinary hint while the check runs, and says why once it answers false", async () => {
    let answer: (available: boolean) => void = () => {};
    bridge.on("vault_keychain_available", () => new Promise((resolve) => (answer = resolve)));
    await showPage();
    expect(keychainSwitch().disabled).toBe(true);
    expect(hint()).toMatch(/^Zevrol then opens without asking/);
    await act(async () => answer(false));
    expect(keychainSwitch().disabled).toBe(true);
    expect(hint()).toBe("This computer has no system keychain Zevrol can use.");
  });

  it("opens the password dialog to switch on, and moves only with the vault's status", async () => {
    await showPage();
    fireEvent.click(keychainSwitch());
    expect(useUiStore.getState().dialog).toEqual({ kind: "keychainUnlock" });
    expect(keychainSwitch().getAttribute("aria-checked")).toBe("false");
    act(() => useVaultStore.getState().apply(vault(true)));
    expect(keychainSwitch().getAttribute("aria-checked")).toBe("true");
  });

  it("can always be switched off; a refusal leaves it on with a toast", async () => {
    bridge.on("vault_keychain_available", false);
    useVaultStore.getState().apply(vault(true));
    bridge.reject("vault_set_keychain", { code: "keychain", message: "The system keychain can't be used: the keychain did not answer. Unlock Zevrol with your master password." });
    await showPage();
    expect(keychainSwitch().disabled).toBe(false);
    fireEvent.click(keychainSwitch());
    await settle();
    expect(bridge.callsOf("vault_set_keychain")[0]!.args).toEqual({ enabled: false, password: null });
    expect(keychainSwitch().getAttribute("aria-checked")).toBe("true");
    expect(toasts()[0]![0]).toBe("The setting was not saved");

    bridge.on("vault_set_keychain", vault(false));
    fireEvent.click(keychainSwitch());
    await waitFor(() => expect(keychainSwitch().getAttribute("aria-checked")).toBe("false"));
  });
});

describe("the security buttons", () => {
  it("opens the password dialog, and locks now with a failure in a toast", async () => {
    await showPage();
    fireEvent.click(screen.getByRole("button", { name: "Change master password…" }));
    expect(useUiStore.getState().dialog).toEqual({ kind: "changePassword" });
    bridge.reject("vault_lock", "the window is closing");
    fireEvent.click(screen.getByRole("button", { name: "Lock now" }));
    await settle();
    expect(bridge.callsOf("vault_lock")).toHaveLength(1);
    expect(toasts()).toEqual([["Lock Zevrol", "the window is closing"]]);
    bridge.on("vault_lock", null);
    fireEvent.click(screen.getByRole("button", { name: "Lock now" }));
    await waitFor(() => expect(useVaultStore.getState().phase).toBe("locked"));
  });
});

describe("the known servers", () => {
  const rows = () => within(section("Known servers")).queryAllByRole("listitem").map((li) => li.textContent);

  it("names servers by address, with the port when it is not 22, and forgetting one removes all its keys", async () => {
    servers = [known("db.example.net", 2222, "ecdsa-sha2-nistp256"), known("db.example.net", 2222, "ssh-ed25519"), known("web.example.net", 22, "ssh-ed25519")];
    bridge.on("known_hosts_forget", (args) => {
      servers = servers.filter((s) => s.address !== args.address || s.port !== args.port);
      return null;
    });
    await showPage();
    expect(rows()).toEqual([
      "db.example.net:2222ecdsa-sha2-nistp256  SHA256:db.example.net-ecdsa-sha2-nistp256Forget",
      "db.example.net:2222ssh-ed25519  SHA256:db.example.net-ssh-ed25519Forget",
      "web.example.netssh-ed25519  SHA256:web.example.net-ssh-ed25519Forget",
    ]);
    fireEvent.click(screen.getAllByRole("button", { name: "Forget db.example.net:2222" })[1]!);
    await settle();
    expect(bridge.callsOf("known_hosts_forget")[0]!.args).toEqual({ address: "db.example.net", port: 2222 });
    expect(rows()).toEqual(["web.example.netssh-ed25519  SHA256:web.example.net-ssh-ed25519Forget"]);
  });

  it("keeps the list when forgetting fails, and shows a failed listing in its place", async () => {
    servers = [known("web.example.net", 22, "ssh-ed25519")];
    bridge.reject("known_hosts_forget", { code: "storage", message: "Database error: locked" });
    await showPage();
    fireEvent.click(screen.getByRole("button", { name: "Forget web.example.net" }));
    await settle();
    expect(toasts()).toEqual([["Forget", "Database error: locked"]]);
    expect(rows()).toHaveLength(1);
    expect(bridge.callsOf("known_hosts_list")).toHaveLength(1);

    bridge.reject("known_hosts_list", { code: "locked", message: "Zevrol is locked. Unlock it with your master password first." });
    bridge.on("known_hosts_forget", null);
    fireEvent.click(screen.getByRole("button", { name: "Forget web.example.net" }));
    await settle();
    expect(within(section("Known servers")).getByRole("alert").textContent).toBe(
      "Zevrol is locked. Unlock it with your master password first.",
    );
    expect(rows()).toEqual([]);
  });

  it("says so when no server is confirmed, and asks again each time the page is built", async () => {
    await showPage();
    expect(within(section("Known servers")).getByText("No server has been confirmed yet.")).toBeTruthy();
    servers = [known("new.example.net", 22, "ssh-ed25519")];
    // The page is built anew whenever its tab becomes the active one.
    render(<SettingsPage />);
    await settle();
    expect(screen.getAllByRole("button", { name: "Forget new.example.net" })).toHaveLength(1);
  });
});
