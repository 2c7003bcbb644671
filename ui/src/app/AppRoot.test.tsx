import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setBridge, type Host, type SshKey, type VaultStatus } from "../api";
import { FakeBridge } from "../api/fake";
import { useHostsStore } from "../hosts";
import { Dialog } from "../kit";
import { usePromptQueue } from "../prompts";
import { useKeysStore, useTabsStore, useUiStore, useVaultStore } from "../stores";
import { until } from "../test/until";
import { AppRoot, preloadMainLayout, startFirstLoads } from "./AppRoot";
import { FIRST_SCREEN_MARK } from "./firstScreen";
import { dialogRenderers } from "./dialogs";

const status = (unlocked: boolean): VaultStatus => ({ setUp: true, unlocked, unlockWithKeychain: false, minPasswordChars: 8 });
const host = { id: "h1", label: "web", groupId: null } as Host;
const key: SshKey = {
  id: "k1",
  name: "laptop",
  algorithm: "ssh-ed25519",
  bits: 256,
  publicKey: "ssh-ed25519 AAAA laptop",
  fingerprint: "SHA256:laptop",
  usedBy: [],
  createdAt: 0,
};
const EVENTS = ["zevrol://vault", "zevrol://prompt", "zevrol://prompt-closed"];

let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge();
  setBridge(bridge);
  bridge.on("vault_touch", null);
});
afterEach(() => {
  delete dialogRenderers.changePassword;
});

describe("start-up", () => {
  it("asks settings_all, then vault_status without waiting, and subscribes to the three events once", async () => {
    bridge.on("settings_all", () => new Promise(() => {})); // never answers
    bridge.on("vault_status", status(true));
    bridge.on("hosts_list", { hosts: [host], groups: [] });
    bridge.on("keys_list", [key]);
    const { rerender } = render(<AppRoot />);
    expect(bridge.commands().slice(0, 2)).toEqual(["settings_all", "vault_status"]);
    await until(useVaultStore, (s) => s.phase === "unlocked");
    await until(useKeysStore, (s) => s.keys.length === 1);
    expect(useKeysStore.getState().keys).toEqual([key]);
    expect(bridge.commands()).toEqual(["settings_all", "vault_status", "hosts_list", "keys_list"]);
    rerender(<AppRoot />);
    act(() => useVaultStore.getState().locked());
    act(() => useVaultStore.getState().apply(status(true)));
    expect(bridge.subscriptions).toEqual(EVENTS);
  });

  it("asks each start-up question once when the page asked them before its first render", async () => {
    performance.clearMarks(FIRST_SCREEN_MARK);
    bridge.on("settings_all", {}).on("vault_status", status(false));
    await startFirstLoads();
    expect(useVaultStore.getState().phase).toBe("locked");
    render(<AppRoot loadsStarted />);
    await act(async () => {});
    expect(bridge.commands()).toEqual(["settings_all", "vault_status"]);
    expect(screen.getByRole("button", { name: "Unlock" })).toBeTruthy();
    expect(performance.getEntriesByName(FIRST_SCREEN_MARK, "mark")).toHaveLength(1);
  });

  it("shows the loading state, then the failure with a retry", async () => {
    let fail: (reason: unknown) => void = () => {};
    bridge.on("settings_all", {});
    bridge.on("vault_status", () => new Promise((_resolve, reject) => (fail = reject)));
    render(<AppRoot />);
    expect(screen.getByRole("status").textContent).toContain("Loading…");
    await act(async () => fail({ code: "storage", message: "Database error: unable to open database file" }));
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toContain("Zevrol can’t open its database");
    expect(alert.textContent).toContain("Database error: unable to open database file");
    bridge.on("vault_status", status(false));
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await until(useVaultStore, (s) => s.phase === "locked");
  });

  it("stops all three subscriptions when the root goes away", async () => {
    bridge.on("settings_all", {}).on("vault_status", status(false));
    const { unmount } = render(<AppRoot />);
    await act(async () => {});
    expect(bridge.listenerCount("zevrol://prompt")).toBe(1);
    unmount();
    for (const event of EVENTS) expect(bridge.listenerCount(event)).toBe(0);
  });
});

describe("locking", () => {
  it("empties hosts and keys and closes the open dialog while tabs and prompts remain", async () => {
    dialogRenderers.changePassword = (_request, close) => <Dialog title="Change master password" onClose={close}>x</Dialog>;
    bridge.on("settings_all", {}).on("vault_status", status(true));
    bridge.on("hosts_list", { hosts: [host], groups: [] }).on("keys_list", [key]);
    useTabsStore.setState({
      tabs: [
        { id: "t1", kind: "terminal", layout: { type: "pane", id: "s1" }, activePane: "s1" },
        { id: "t2", kind: "page", page: "keychain" },
      ],
      active: "t2",
    });
    render(<AppRoot />);
    await until(useHostsStore, (s) => s.hosts.length === 1);
    expect(useHostsStore.getState().hosts).toEqual([host]);
    act(() => {
      useUiStore.getState().setPalette(true);
      useUiStore.getState().setFinding("t1");
      useUiStore.getState().openDialog({ kind: "changePassword" });
    });
    // The main layout is a script of its own: once it is there, it draws at once.
    await act(() => preloadMainLayout());
    expect(screen.getByRole("dialog", { name: "Change master password" })).toBeTruthy();
    act(() =>
      usePromptQueue.getState().add({
        id: "p1",
        terminalId: "t1",
        kind: "secrets",
        question: { host: "web", username: "me", instructions: "", fields: [], canSave: false, retry: false },
      }),
    );

    act(() => bridge.emit("zevrol://vault", { unlocked: false }));

    expect(useVaultStore.getState().phase).toBe("locked");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(useHostsStore.getState()).toMatchObject({ status: "idle", hosts: [], groups: [] });
    expect(useKeysStore.getState()).toMatchObject({ status: "idle", keys: [] });
    expect(useUiStore.getState()).toMatchObject({ dialog: null, palette: false, finding: null });
    expect(useTabsStore.getState().tabs.map((t) => t.id)).toEqual(["t1", "t2"]);
    expect(usePromptQueue.getState().queue.map((p) => p.id)).toEqual(["p1"]);
    expect(screen.getByRole("heading", { name: "Zevrol is locked" })).toBeTruthy();

    act(() => useVaultStore.getState().apply(status(true)));
    await until(useHostsStore, (s) => s.hosts.length === 1);
    expect(useHostsStore.getState().hosts).toEqual([host]);
    expect(useTabsStore.getState().active).toBe("t2");
    expect(useUiStore.getState().dialog).toBeNull();
    expect(bridge.callsOf("hosts_list")).toHaveLength(2);
  });

  it("ignores a lock event while the vault is not open, and one without a payload locks", async () => {
    bridge.on("settings_all", {}).on("vault_status", { setUp: false, unlocked: false, unlockWithKeychain: false, minPasswordChars: 8 });
    render(<AppRoot />);
    await until(useVaultStore, (s) => s.phase === "setUp");
    act(() => bridge.emit("zevrol://vault", { unlocked: false }));
    expect(useVaultStore.getState().phase).toBe("setUp");
    act(() => useVaultStore.getState().apply(status(true)));
    act(() => bridge.emit("zevrol://vault", undefined));
    expect(useVaultStore.getState().phase).toBe("locked");
  });

  it("queues prompts and withdraws them from the events, also while locked", async () => {
    bridge.on("settings_all", {}).on("vault_status", status(false));
    render(<AppRoot />);
    await until(useVaultStore, (s) => s.phase === "locked");
    act(() => bridge.emit("zevrol://prompt", { id: "p1", terminalId: null, kind: "hostKey", question: {} }));
    act(() => bridge.emit("zevrol://prompt", { id: "p2", terminalId: null, kind: "hostKey", question: {} }));
    act(() => bridge.emit("zevrol://prompt-closed", { id: "p1" }));
    expect(usePromptQueue.getState().queue.map((p) => p.id)).toEqual(["p2"]);
  });
});

describe("activity while unlocked", () => {
  it("reports the first input at once and nothing while locked", async () => {
    bridge.on("settings_all", {}).on("vault_status", status(false));
    render(<AppRoot />);
    await until(useVaultStore, (s) => s.phase === "locked");
    fireEvent.keyDown(window, { key: "a" });
    expect(bridge.callsOf("vault_touch")).toHaveLength(0);
    bridge.on("hosts_list", { hosts: [], groups: [] }).on("keys_list", []);
    act(() => useVaultStore.getState().apply(status(true)));
    fireEvent.pointerDown(window);
    fireEvent.keyDown(window, { key: "b" });
    expect(bridge.callsOf("vault_touch")).toHaveLength(1);
  });

  it("shows a prompt that arrived while locked right after unlocking", async () => {
    bridge.on("settings_all", {}).on("vault_status", status(false)).on("hosts_list", { hosts: [], groups: [] }).on("keys_list", []);
    render(<AppRoot />);
    await until(useVaultStore, (s) => s.phase === "locked");
    const question = { address: "192.0.2.10", port: 2222, keyType: "ssh-ed25519", fingerprint: "SHA256:abc", known: [] };
    act(() => bridge.emit("zevrol://prompt", { id: "p1", terminalId: "t1", kind: "hostKey", question }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    act(() => useVaultStore.getState().apply(status(true)));
    expect(screen.getByRole("alertdialog").textContent).toContain("Zevrol connects to 192.0.2.10:2222 for the first time.");
  });
});
