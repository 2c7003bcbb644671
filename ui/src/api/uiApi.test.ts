import { beforeEach, describe, expect, it, vi } from "vitest";
import { setBridge } from "./bridge";
import { FakeBridge, type FakeChannel } from "./fake";
import { UiApi } from "./uiApi";

const NFD = "e\u0301";
const NFC = "\u00e9";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge();
  setBridge(bridge);
});

describe("UiApi commands", () => {
  it("has the 43 command methods", () => {
    const commands = new Set<string>();
    const noop = () => undefined;
    for (const [name, method] of Object.entries(UiApi)) {
      if (/^(on[A-Z]|is|clipboard|open|pick|setWindow)/.test(name)) continue;
      if (name === "terminalOpen") {
        void (method as typeof UiApi.terminalOpen)("t", { kind: "host", hostId: "h" }, { cols: 80, rows: 24 }, null, noop, noop).catch(noop);
      } else if (name === "terminalWrite") {
        void UiApi.terminalWrite("t", new Uint8Array()).catch(noop);
      } else {
        void (method as (...a: unknown[]) => Promise<unknown>)("a", "b", "c").catch(noop);
      }
    }
    for (const call of bridge.calls) commands.add(call.command);
    expect(commands.size).toBe(43);
  });

  it.each([
    ["vaultStatus", () => UiApi.vaultStatus(), "vault_status", {}],
    ["hostsImportPreview", () => UiApi.hostsImportPreview(), "hosts_import_preview", { path: null }],
    ["keysImport", () => UiApi.keysImport("k", { text: "x" }), "keys_import", { name: "k", source: { text: "x" }, passphrase: null }],
    ["vaultChangePassword", () => UiApi.vaultChangePassword("a", "b"), "vault_change_password", { current: "a", new: "b" }],
    ["hostsMove", () => UiApi.hostsMove(["1"], null), "hosts_move", { ids: ["1"], groupId: null }],
    ["settingsSet", () => UiApi.settingsSet("fontSize", "14"), "settings_set", { key: "fontSize", value: "14" }],
  ])("%s sends its arguments under their names", async (_name, call, command, args) => {
    bridge.on(command, null);
    await call();
    expect(bridge.calls).toEqual([{ command, args }]);
  });

  it("sends a label in NFC and the same text in secrets, paths and raw values unchanged", async () => {
    bridge.on("hosts_create", {}).on("vault_unlock", {}).on("settings_set", null).on("keys_import", {});
    await UiApi.hostsCreate({ label: NFD, password: NFD, env: [{ name: "A", value: NFD }], startupCommand: NFD });
    await UiApi.vaultUnlock(NFD);
    await UiApi.settingsSet(NFD, NFD);
    await UiApi.keysImport(NFD, { text: NFD }, NFD);
    expect(bridge.calls.map((c) => c.args)).toEqual([
      { input: { label: NFC, password: NFD, env: [{ name: "A", value: NFD }], startupCommand: NFD } },
      { password: NFD },
      { key: NFC, value: NFD },
      { name: NFC, source: { text: NFD }, passphrase: NFD },
    ]);
  });

  it("rejects with {code, message} whatever the back end rejected with", async () => {
    bridge.reject("hosts_list", { code: "locked", message: "Zevrol is locked." });
    bridge.reject("keys_list", "invalid args `id` for command `keys_list`");
    await expect(UiApi.hostsList()).rejects.toEqual({ code: "locked", message: "Zevrol is locked." });
    await expect(UiApi.keysList()).rejects.toEqual({
      code: "unknown",
      message: "invalid args `id` for command `keys_list`",
    });
  });
});

describe("terminals", () => {
  it("opens a channel before terminal_open and routes bytes and statuses", async () => {
    let channelSeen: unknown;
    bridge.on("terminal_open", (args) => {
      channelSeen = args.channel;
      return null;
    });
    const output = vi.fn();
    const status = vi.fn();
    await UiApi.terminalOpen("s1", { kind: "quick", address: NFD, port: 22, username: "u" }, { cols: 80, rows: 24 }, null, output, status);
    const channel = bridge.channels[0] as FakeChannel;
    expect(channelSeen).toBe(channel);
    expect(bridge.calls[0]?.args).toMatchObject({
      id: "s1",
      target: { kind: "quick", address: NFC },
      firstCommand: null,
    });

    const buffer = new Uint8Array([104, 105, 33]);
    channel.sendBytes(buffer.subarray(1, 2));
    channel.sendBytes(new Uint8Array(0));
    channel.sendJson({ state: "connected" });
    channel.sendJson("odd");
    expect(output).toHaveBeenCalledTimes(2);
    const first = output.mock.calls[0]?.[0] as Uint8Array;
    expect(first.buffer).toBe(buffer.buffer); // no copy
    expect(Array.from(first)).toEqual([105]);
    expect((output.mock.calls[1]?.[0] as Uint8Array).length).toBe(0);
    expect(status.mock.calls).toEqual([[{ state: "connected" }], ["odd"]]);
  });

  it("closes the channel when terminal_open fails", async () => {
    bridge.reject("terminal_open", { code: "locked", message: "Locked." });
    await expect(
      UiApi.terminalOpen("s1", { kind: "host", hostId: "h" }, { cols: 1, rows: 1 }, null, vi.fn(), vi.fn()),
    ).rejects.toMatchObject({ code: "locked" });
    expect((bridge.channels[0] as FakeChannel).closed).toBe(true);
  });

  it("writes raw bytes with the session header and passes a rejection unchanged", async () => {
    const bytes = new Uint8Array([3]);
    bridge.on("terminal_write", true);
    await expect(UiApi.terminalWrite("s1", bytes)).resolves.toBe(true);
    expect(bridge.calls[0]).toMatchObject({ command: "terminal_write", body: bytes, headers: { "x-zevrol-terminal": "s1" } });
    const raw = new TypeError("Load failed");
    bridge.reject("terminal_write", raw);
    await expect(UiApi.terminalWrite("s1", bytes)).rejects.toBe(raw);
  });
});

describe("events and platform helpers", () => {
  it("calls the handler with the payload alone and stops on unsubscribe", async () => {
    const handler = vi.fn();
    const stop = await UiApi.onPromptClosed(handler);
    bridge.emit("zevrol://prompt-closed", { id: "p1" });
    stop();
    bridge.emit("zevrol://prompt-closed", { id: "p2" });
    expect(handler.mock.calls).toEqual([[{ id: "p1" }]]);
  });

  it("picks files and folders through the dialog and resolves null when cancelled", async () => {
    bridge.on("plugin:dialog_open", (args) => (args.directory ? null : "/home/me/.ssh/config"));
    await expect(UiApi.pickFile("Choose an SSH configuration file")).resolves.toBe("/home/me/.ssh/config");
    await expect(UiApi.pickFolder("Choose the folder for session logs")).resolves.toBeNull();
    expect(bridge.calls.map((c) => c.args)).toEqual([
      { title: "Choose an SSH configuration file", directory: false },
      { title: "Choose the folder for session logs", directory: true },
    ]);
  });
});
