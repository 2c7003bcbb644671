import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { setBridge, type TerminalStatus } from "../api";
import { FakeBridge } from "../api/fake";
import { useSessionsStore, useSettingsStore, useToastStore, type Session } from "../stores";
import { PasteConfirm, lineCount, previewOf } from "./PasteConfirm";
import { SessionStatusBar, countdown } from "./SessionStatusBar";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge();
  setBridge(bridge);
});

const session = (state: TerminalStatus, retryAt: number | null = null): Session => ({
  id: "s1",
  target: { kind: "host", hostId: "h1" },
  title: "web",
  hostId: "h1",
  state,
  retryAt,
  activity: false,
});

describe("the status box", () => {
  it.each([
    [4200, 5],
    [1000, 1],
    [0, 0],
    [-3000, 0],
  ])("%d ms ahead counts %d seconds", (ahead, want) => {
    expect(countdown(1_000_000 + ahead, 1_000_000)).toBe(want);
    expect(countdown(null, 0)).toBe(0);
  });

  it.each([
    [{ state: "ended", exitStatus: 1, signal: "TERM" }, "The shell was ended by TERM.", "status"],
    [{ state: "ended", exitStatus: 0, signal: null }, "The shell ended with code 0.", "status"],
    [{ state: "failed", code: "auth", message: "The server refused the password." }, "The server refused the password.", "alert"],
    [{ state: "locked", reason: "Zevrol is locked." }, "Zevrol is locked.", "status"],
  ] as Array<[TerminalStatus, string, string]>)("%j reads %s", (state, text, role) => {
    render(<SessionStatusBar session={session(state)} floating={false} />);
    expect(screen.getByRole(role).textContent).toContain(text);
  });

  it("writes the waiting line with the countdown in the singular at 1", () => {
    render(
      <SessionStatusBar
        session={session({ state: "waiting", attempt: 2, retryInSecs: 1, reason: "The connection was reset." }, Date.now() + 900)}
        floating={false}
      />,
    );
    expect(screen.getByRole("status").textContent).toContain("The connection was reset. Trying again in 1 second (attempt 2).");
  });

  it("shows a failed retry as a toast", async () => {
    bridge.reject("terminal_retry", { code: "not_found", message: "Terminal \"s1\" not found." });
    render(<SessionStatusBar session={session({ state: "failed", code: "x", message: "down" })} floating={false} />);
    fireEvent.click(screen.getByRole("button", { name: "Connect again" }));
    await waitFor(() => expect(useToastStore.getState().toasts.map((t) => t.title)).toEqual(["The terminal could not be opened"]));
    expect(bridge.callsOf("terminal_retry")[0]!.args).toEqual({ id: "s1" });
  });
});

describe("the paste confirmation", () => {
  it.each([
    ["a\nb", 2],
    ["a\r\nb\rc\n\n  ", 3],
  ])("counts the lines of %j as %d", (text, n) => expect(lineCount(text)).toBe(n));

  it.each([
    ["an emoji across the cut is left out whole", "x".repeat(19999) + "😀" + "\nls", "x".repeat(19999)],
    ["an emoji just before the cut stays whole", "x".repeat(19998) + "😀" + "y\nls", "x".repeat(19998) + "😀"],
    ["a short text is shown whole", "a\n😀", "a\n😀"],
  ])("the preview: %s", (_name, text, shown) => {
    expect(previewOf(text)).toBe(shown);
  });

  it("shows the first 20,000 characters, and Don’t ask again switches the warning off", () => {
    bridge.on("settings_set", null);
    const text = "x".repeat(50000) + "\nls";
    let closed = 0;
    render(<PasteConfirm terminalId="s1" text={text} bracketed={false} onClose={() => closed++} />);
    expect(screen.getByRole("dialog").querySelector("pre")!.textContent).toHaveLength(20000);
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Paste" }));
    fireEvent.click(screen.getByRole("checkbox"));
    act(() => fireEvent.click(screen.getByRole("button", { name: "Paste" })));
    expect(closed).toBe(1);
    expect(useSettingsStore.getState().warnMultiline).toBe(false);
    expect(bridge.callsOf("settings_set")[0]!.args).toEqual({ key: "warnMultiline", value: "false" });
  });

  it("Cancel with the box ticked changes nothing", () => {
    render(<PasteConfirm terminalId="s1" text={"a\nb"} bracketed onClose={() => {}} />);
    expect(screen.getByText("This shell takes the text as one block and waits for Enter.")).toBeTruthy();
    fireEvent.click(screen.getByRole("checkbox"));
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(useSettingsStore.getState().warnMultiline).toBe(true);
    expect(useSessionsStore.getState().sessions).toEqual({});
  });
});
