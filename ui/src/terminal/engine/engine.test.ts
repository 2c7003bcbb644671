import { act, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { setBridge, type TerminalStatus } from "../../api";
import { FakeBridge, type FakeChannel } from "../../api/fake";
import { useSessionsStore, useSettingsStore, useTabsStore, useThemeStore, useUiStore, disposeSession } from "../../stores";
import { ACK_THRESHOLD, attachTerminal, focusTerminal, pasteText, zoomTerminal } from ".";
import { startFakeTerminalEngine, type FakeWidget } from "../../test/fakeWidget";

let bridge: FakeBridge;
let widgets: FakeWidget[];
beforeEach(() => {
  widgets = startFakeTerminalEngine();
  bridge = new FakeBridge();
  bridge.on("terminal_open", null).on("terminal_ack", null).on("terminal_close", null).on("terminal_write", true);
  bridge.on("settings_set", null).on("plugin:clipboard_write", null);
  setBridge(bridge);
});

function openSession(): { id: string; container: HTMLElement; detach: () => void } {
  const id = useTabsStore.getState().openTerminal({ kind: "quick", address: "192.0.2.7", port: 22, username: "root" }, "root@192.0.2.7");
  const container = document.createElement("div");
  document.body.appendChild(container);
  return { id, container, detach: attachTerminal(id, container) };
}

async function opened(): Promise<{ id: string; widget: FakeWidget; channel: FakeChannel; detach: () => void }> {
  const { id, detach } = openSession();
  await waitFor(() => expect(bridge.callsOf("terminal_open")).toHaveLength(1));
  return { id, widget: widgets[0]!, channel: bridge.channels[0]!, detach };
}

const send = (channel: FakeChannel, status: TerminalStatus) => act(() => channel.sendJson(status));

describe("opening and attaching", () => {
  it("opens the session once with the widget's size, and a re-attach keeps the same widget", async () => {
    const { id, widget, detach } = await opened();
    expect(bridge.callsOf("terminal_open")[0]!.args).toMatchObject({
      id,
      target: { kind: "quick", address: "192.0.2.7", port: 22, username: "root" },
      size: { cols: 80, rows: 24 },
      firstCommand: null,
    });
    detach();
    act(() => useSessionsStore.getState().setActivity(id, true));
    const again = document.createElement("div");
    attachTerminal(id, again);
    expect(useSessionsStore.getState().sessions[id]!.activity).toBe(false);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(widgets).toHaveLength(1);
    expect(widget.opened).toBe(1);
    expect(bridge.callsOf("terminal_open")).toHaveLength(1);
  });

  it.each([
    { meanwhile: "nothing", focused: 1 },
    { meanwhile: "a key pressed with no field focused", focused: 1 },
    { meanwhile: "text typed into a field", focused: 0 },
    { meanwhile: "a field focused", focused: 0 },
  ])("a focus asked for before the widget loads is given once it does, unless a field took the focus: $meanwhile", async ({ meanwhile, focused }) => {
    const field = document.createElement("input");
    document.body.appendChild(field);
    const { id } = openSession();
    focusTerminal(id);
    if (meanwhile === "a key pressed with no field focused") document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "l", bubbles: true }));
    if (meanwhile === "text typed into a field") {
      field.focus();
      field.dispatchEvent(new Event("input", { bubbles: true }));
    }
    if (meanwhile === "a field focused") field.focus();
    await waitFor(() => expect(widgets).toHaveLength(1));
    await waitFor(() => expect(bridge.callsOf("terminal_open")).toHaveLength(1));
    expect(widgets[0]!.focused).toBe(focused);
    field.remove();
  });

  it("opens every session when its record is created, shown or not, and a hidden one keeps its output", async () => {
    const ids = ["192.0.2.1", "192.0.2.2", "192.0.2.3"].map((address) =>
      useTabsStore.getState().openTerminal({ kind: "quick", address, port: 22, username: "root" }, `root@${address}`),
    );
    await waitFor(() => expect(bridge.callsOf("terminal_open").map((c) => c.args.id)).toEqual(ids));
    expect(widgets.map((w) => w.opened)).toEqual([1, 1, 1]);
    const channel = bridge.channels[0]!;
    act(() => channel.sendBytes(new TextEncoder().encode("hello")));
    expect(new TextDecoder().decode(widgets[0]!.written[0])).toBe("hello");
    expect(useSessionsStore.getState().sessions[ids[0]!]!.activity).toBe(true);
    // Shown later: the same widget, no second open.
    attachTerminal(ids[0]!, document.body.appendChild(document.createElement("div")));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(widgets).toHaveLength(3);
    expect(bridge.callsOf("terminal_open")).toHaveLength(3);
  });

  it("a failing terminal_open leaves the session failed with its code and message", async () => {
    bridge.reject("terminal_open", { code: "locked", message: "Zevrol is locked. Unlock it with your master password first." });
    const { id } = openSession();
    await waitFor(() =>
      expect(useSessionsStore.getState().sessions[id]!.state).toEqual({
        state: "failed",
        code: "locked",
        message: "Zevrol is locked. Unlock it with your master password first.",
      }),
    );
  });
});

describe("output", () => {
  it("acknowledges in batches of at least 65,536 bytes and marks a hidden session as active", async () => {
    const { id, channel, detach } = await opened();
    detach();
    for (let i = 0; i < 100; i++) channel.sendBytes(new Uint8Array(1000));
    const acks = bridge.callsOf("terminal_ack").map((c) => c.args);
    expect(acks).toEqual([{ id, bytes: 66000 }]);
    expect(acks[0]!.bytes as number).toBeGreaterThanOrEqual(ACK_THRESHOLD);
    expect(useSessionsStore.getState().sessions[id]!.activity).toBe(true);
  });

  it("writes the reconnection banner only on a later connected, below the last text line", async () => {
    const { id, widget, channel } = await opened();
    send(channel, { state: "connected" });
    expect(widget.text).toEqual([]);
    send(channel, { state: "waiting", attempt: 1, retryInSecs: 4, reason: "The connection was reset." });
    const retryAt = useSessionsStore.getState().sessions[id]!.retryAt!;
    expect(retryAt - Date.now()).toBeGreaterThan(3000);
    send(channel, { state: "connected" });
    expect(widget.text).toHaveLength(1);
    expect(widget.text[0]).toContain("\x1b[?1049l");
    expect(widget.text[0]).toContain("\x1b[5;1H\r\n\x1b[2m── connected again at ");
    expect(useSessionsStore.getState().sessions[id]!.retryAt).toBeNull();
  });
});

describe("input", () => {
  it("sends keys typed during a write together, in order, and drops them when refused", async () => {
    let release: (taken: boolean) => void = () => {};
    bridge.on("terminal_write", () => new Promise<boolean>((resolve) => (release = resolve)));
    const { id, widget } = await opened();
    widget.handlers.data("l");
    widget.handlers.data("s");
    widget.handlers.data("é");
    await act(async () => release(true));
    const bodies = bridge.callsOf("terminal_write").map((c) => [...c.body!]);
    expect(bodies).toEqual([[0x6c], [0x73, 0xc3, 0xa9]]);
    expect(bridge.callsOf("terminal_write")[0]!.headers).toEqual({ "x-zevrol-terminal": id });
    await act(async () => release(false));
    widget.handlers.binary("\x1b[M\x80");
    await act(async () => release(false));
    expect([...bridge.callsOf("terminal_write")[2]!.body!]).toEqual([0x1b, 0x5b, 0x4d, 0x80]);
  });

  it("keeps what a connected shell refused with a full queue and sends it again, before what was typed since", async () => {
    const answers = [false, false];
    bridge.on("terminal_write", () => Promise.resolve(answers.shift() ?? true));
    const { widget, channel } = await opened();
    send(channel, { state: "connected" });
    widget.handlers.data("pasted");
    await waitFor(() => expect(bridge.callsOf("terminal_write").length).toBeGreaterThanOrEqual(2));
    widget.handlers.data("!");
    const bodies = () => bridge.callsOf("terminal_write").map((c) => new TextDecoder().decode(c.body!));
    await waitFor(() => expect(bodies().join("")).toContain("!"));
    expect(bodies().slice(0, 2)).toEqual(["pasted", "pasted"]);
    expect(bodies().slice(2).join("")).toBe("pasted!");
  });

  it.each([
    ["with a selection, copies and clears it", "ls -l", false],
    ["without one, goes to the shell", "", true],
  ])("Ctrl+C %s", async (_name, selection, reachesWidget) => {
    Object.defineProperty(navigator, "userAgent", { value: "Mozilla/5.0 (X11; Linux x86_64)", configurable: true });
    const { widget } = await opened();
    widget.selection = selection;
    const event = new KeyboardEvent("keydown", { code: "KeyC", key: "c", ctrlKey: true });
    expect(widget.handlers.key(event)).toBe(reachesWidget);
    if (!reachesWidget) {
      expect(widget.selection).toBe("");
      await waitFor(() => expect(bridge.callsOf("plugin:clipboard_write")[0]!.args).toEqual({ text: "ls -l" }));
    }
  });

  it.each<[string, KeyboardEventInit, boolean, boolean]>([
    ["Ctrl+Shift+C goes to the page's copy", { code: "KeyC", ctrlKey: true, shiftKey: true }, false, false],
    ["Ctrl+Shift+V goes to the page's paste", { code: "KeyV", ctrlKey: true, shiftKey: true }, false, false],
    ["Alt+2 goes to the page's tab switch", { code: "Digit2", altKey: true }, false, false],
    ["Ctrl+V goes to the shell", { code: "KeyV", ctrlKey: true }, false, true],
    ["Ctrl+K goes to the page", { code: "KeyK", ctrlKey: true }, false, false],
    ["Ctrl+K with ctrlKToShell goes to the shell only", { code: "KeyK", ctrlKey: true }, true, true],
    ["Ctrl+Shift+P with ctrlKToShell still goes to the page", { code: "KeyP", ctrlKey: true, shiftKey: true }, true, false],
  ])("%s", async (_name, init, toShell, reachesWidget) => {
    Object.defineProperty(navigator, "userAgent", { value: "Mozilla/5.0 (X11; Linux x86_64)", configurable: true });
    useSettingsStore.setState({ ctrlKToShell: toShell });
    const { widget } = await opened();
    const event = new KeyboardEvent("keydown", { ...init, bubbles: true });
    let stopped = true;
    const listener = () => (stopped = false);
    window.addEventListener("keydown", listener);
    try {
      expect(widget.handlers.key(event)).toBe(reachesWidget);
      document.body.dispatchEvent(event);
    } finally {
      window.removeEventListener("keydown", listener);
    }
    // What the shell keeps never reaches the window's shortcut listener.
    expect(stopped).toBe(reachesWidget && init.code === "KeyK");
  });

  it.each([
    ["a\nb", true],
    ["ls\n", false],
    ["one line", false],
  ])("pasting %j asks first: %s", async (text, asks) => {
    const { id, widget } = await opened();
    widget.bracketed = true;
    pasteText(id, text);
    if (asks) {
      expect(useUiStore.getState().dialog).toEqual({ kind: "paste", terminalId: id, text, bracketed: true });
      expect(widget.pasted).toEqual([]);
    } else {
      expect(useUiStore.getState().dialog).toBeNull();
      expect(widget.pasted).toEqual([text]);
    }
  });
});

describe("settings and disposal", () => {
  it("zooms within 8 to 32 and resets to 14", () => {
    useSettingsStore.setState({ fontSize: 32 });
    zoomTerminal(1);
    expect(useSettingsStore.getState().fontSize).toBe(32);
    useSettingsStore.setState({ fontSize: 9 });
    zoomTerminal(-1);
    zoomTerminal(-1);
    expect(useSettingsStore.getState().fontSize).toBe(8);
    zoomTerminal(null);
    expect(useSettingsStore.getState().fontSize).toBe(14);
  });

  it("re-applies the options to every widget, hidden ones too, when the theme or the font changes", async () => {
    const { detach } = await opened();
    detach();
    document.documentElement.style.setProperty("--term-background", " #fafafa ");
    act(() => useThemeStore.setState({ theme: useThemeStore.getState().theme === "dark" ? "light" : "dark" }));
    expect(widgets[0]!.options.theme.background).toBe("#fafafa");
    act(() => useSettingsStore.setState({ fontFamily: ' Fira "Code" ' }));
    expect(widgets[0]!.options.fontFamily).toBe('"Fira Code", "JetBrains Mono", ui-monospace, monospace');
  });

  it("closes at the back end only a session that was opened", async () => {
    const { id } = await opened();
    const never = useTabsStore.getState().openTerminal({ kind: "host", hostId: "h1" }, "web");
    attachTerminal(never, document.createElement("div"))(); // detached before the widget opened
    disposeSession(never);
    disposeSession(id);
    expect(bridge.callsOf("terminal_close").map((c) => c.args)).toEqual([{ id }]);
    expect(widgets.every((w) => w.disposed)).toBe(true);
  });

  it("asks for a collection when a terminal with a widget closes: an empty frame comes and goes", async () => {
    const { id } = await opened();
    const never = useTabsStore.getState().openTerminal({ kind: "host", hostId: "h1" }, "web");
    attachTerminal(never, document.createElement("div"))(); // detached before its widget opened
    const frames: string[] = [];
    const watch = new MutationObserver((records) => {
      for (const r of records) for (const [what, nodes] of [["added", r.addedNodes], ["removed", r.removedNodes]] as const) {
        for (const node of nodes) if (node.nodeName === "IFRAME") frames.push(what);
      }
    });
    watch.observe(document.body, { childList: true });
    disposeSession(never);
    await Promise.resolve();
    expect(frames).toEqual([]);
    disposeSession(id);
    await Promise.resolve();
    watch.disconnect();
    expect(frames).toEqual(["added", "removed"]);
    expect(document.querySelector("iframe")).toBeNull();
  });

  it("parks nothing for a pane that lets go of its terminal after the terminal closed", async () => {
    const parked = () => document.querySelector("[data-terminal-parking]")?.childElementCount ?? 0;
    const { id, detach } = await opened();
    const before = parked();
    disposeSession(id); // a tab closed: the store disposes, then the pane unmounts
    detach();
    expect(parked()).toBe(before);
  });

  it("hands output that arrives after the close to nobody: the channel holds no widget", async () => {
    const { id, widget, channel } = await opened();
    disposeSession(id);
    act(() => channel.sendBytes(new Uint8Array([104, 105])));
    await send(channel, { state: "connected" });
    expect([widget.written, widget.text]).toEqual([[], []]);
  });
});
