import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { setBridge, type VaultStatus } from "../api";
import { FakeBridge } from "../api/fake";
import { useSessionsStore, useToastStore, useVaultStore } from "../stores";
import { ChangePasswordDialog } from "./ChangePasswordDialog";
import { VaultGate } from "./VaultGate";

const status = (setUp: boolean, unlocked: boolean): VaultStatus => ({
  setUp,
  unlocked,
  unlockWithKeychain: false,
  minPasswordChars: 8,
});
const WRONG = "That master password is not right. Check Caps Lock and the keyboard layout, then try again.";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge();
  setBridge(bridge);
});

const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

describe("the set-up screen", () => {
  beforeEach(() => {
    useVaultStore.getState().apply(status(false, false));
    render(<VaultGate />);
  });

  it("keeps its button disabled until the password has the minimum of code points and a repeat", () => {
    type("Master password", "1234567");
    type("Repeat the master password", "1234567");
    expect(button("Create the vault").disabled).toBe(true);
    expect(screen.getByRole("status", { name: "Password strength" }).textContent).toContain("Too short");
    type("Master password", "😀😂😄😆😈😊😌😎");
    expect(button("Create the vault").disabled).toBe(false);
  });

  it("refuses two different passwords without asking the back end", () => {
    type("Master password", "correct horse");
    type("Repeat the master password", "correct horsf");
    fireEvent.click(button("Create the vault"));
    expect(screen.getByRole("alert").textContent).toBe("The two passwords differ.");
    expect(bridge.callsOf("vault_set_up")).toEqual([]);
  });

  it("sends the password as typed and opens on success", async () => {
    bridge.on("vault_set_up", status(true, true));
    type("Master password", "Cafe\u0301 au lait");
    type("Repeat the master password", "Cafe\u0301 au lait");
    fireEvent.submit(button("Create the vault").closest("form")!);
    await waitFor(() => expect(useVaultStore.getState().phase).toBe("unlocked"));
    expect(bridge.callsOf("vault_set_up")[0]!.args).toEqual({ password: "Cafe\u0301 au lait" });
  });

  it("shows a refusal under the repeat field and keeps both passwords", async () => {
    bridge.reject("vault_set_up", { code: "storage", message: "Database error: disk full" });
    type("Master password", "long enough");
    type("Repeat the master password", "long enough");
    fireEvent.click(button("Create the vault"));
    expect(await screen.findByRole("alert")).toHaveProperty("textContent", "Database error: disk full");
    expect((screen.getByLabelText("Master password") as HTMLInputElement).value).toBe("long enough");
    expect((screen.getByLabelText("Repeat the master password") as HTMLInputElement).value).toBe("long enough");
    expect(useVaultStore.getState().phase).toBe("setUp");
  });
});

describe("the unlock screen", () => {
  beforeEach(() => useVaultStore.getState().apply(status(true, false)));

  it("shows a wrong password's sentence, empties the field and focuses it", async () => {
    bridge.reject("vault_unlock", { code: "wrong_password", message: WRONG });
    render(<VaultGate />);
    const input = screen.getByLabelText("Master password") as HTMLInputElement;
    expect(document.activeElement).toBe(input);
    expect(button("Unlock").disabled).toBe(true);
    type("Master password", "guess");
    fireEvent.click(button("Unlock"));
    expect(await screen.findByRole("alert")).toHaveProperty("textContent", WRONG);
    expect(input.value).toBe("");
    expect(document.activeElement).toBe(input);
    expect(useVaultStore.getState().phase).toBe("locked");
  });

  it("counts the connected sessions while it shows", () => {
    const sessions = useSessionsStore.getState();
    for (const id of ["a", "b", "c"]) sessions.add({ id, target: { kind: "host", hostId: "h" }, title: "web", hostId: "h" });
    sessions.setState("a", { state: "connected" });
    sessions.setState("b", { state: "connected" });
    render(<VaultGate />);
    expect(screen.getByText("2 sessions keep running in the background.")).toBeTruthy();
    act(() => sessions.setState("b", { state: "waiting", attempt: 1, retryInSecs: 2, reason: "reset" }));
    expect(screen.getByText("1 session keeps running in the background.")).toBeTruthy();
    act(() => sessions.setState("a", { state: "ended", exitStatus: 0, signal: null }));
    expect(screen.queryByText(/running in the background/)).toBeNull();
  });
});

describe("the change-password dialog", () => {
  beforeEach(() => useVaultStore.getState().apply(status(true, true)));

  it("flags a differing repeat at once and keeps its button disabled", () => {
    render(<ChangePasswordDialog onClose={() => {}} />);
    type("Current master password", "old one");
    type("New master password", "new enough");
    type("Repeat the master password", "new enougj");
    expect(screen.getByRole("alert").textContent).toBe("The two passwords differ.");
    expect(button("Change password").disabled).toBe(true);
    type("Repeat the master password", "new enough");
    expect(button("Change password").disabled).toBe(false);
  });

  it.each([
    ["succeeds", null],
    ["fails", { code: "wrong_password", message: WRONG }],
  ])("%s", async (_name, failure) => {
    if (failure) bridge.reject("vault_change_password", failure);
    else bridge.on("vault_change_password", null);
    bridge.on("vault_status", status(true, true));
    let closed = 0;
    render(<ChangePasswordDialog onClose={() => closed++} />);
    type("Current master password", "old one");
    type("New master password", "new enough");
    type("Repeat the master password", "new enough");
    fireEvent.click(button("Change password"));
    if (failure) {
      expect(await screen.findByText("The master password was not changed")).toBeTruthy();
      expect(screen.getByText(WRONG)).toBeTruthy();
      expect(closed).toBe(0);
      expect(bridge.callsOf("vault_status")).toEqual([]);
    } else {
      await waitFor(() => expect(closed).toBe(1));
      expect(bridge.commands()).toEqual(["vault_change_password", "vault_status"]);
      expect(useToastStore.getState().toasts.map((t) => t.title)).toEqual(["The master password was changed"]);
    }
    expect(bridge.callsOf("vault_change_password")[0]!.args).toEqual({ current: "old one", new: "new enough" });
  });
});
