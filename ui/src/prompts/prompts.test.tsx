import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { setBridge, type HostKeyQuestion, type Prompt, type SecretsRequest } from "../api";
import { FakeBridge } from "../api/fake";
import { fieldLabel, serverLabel } from "./label";
import { PromptHost } from "./PromptHost";
import { usePromptQueue } from "./queue";

const hostKey = (id: string, over: Partial<HostKeyQuestion> = {}): Prompt => ({
  id,
  terminalId: "t1",
  kind: "hostKey",
  question: { address: "192.0.2.10", port: 22, keyType: "ssh-ed25519", fingerprint: `SHA256:${id}now`, known: [], ...over },
});
const secrets = (id: string, over: Partial<SecretsRequest> = {}): Prompt => ({
  id,
  terminalId: null,
  kind: "secrets",
  question: { host: "web", username: "me", instructions: "", fields: [{ label: "Password:", echo: false }], canSave: true, retry: false, ...over },
});

let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge();
  bridge.on("prompt_answer", true);
  setBridge(bridge);
});
const add = (...prompts: Prompt[]) => act(() => prompts.forEach((p) => usePromptQueue.getState().add(p)));
const answers = () => bridge.callsOf("prompt_answer").map((c) => c.args);
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

describe("labels", () => {
  it.each([
    ["192.0.2.10", 22, "192.0.2.10"],
    ["192.0.2.10", 2222, "192.0.2.10:2222"],
    ["2001:db8::1", 22, "2001:db8::1"],
  ])("names %s port %d %s", (address, port, want) => expect(serverLabel(address, port)).toBe(want));

  it.each([
    ["Password:  ", "Password"],
    ["Code::", "Code:"],
    ["", "Password"],
    ["   ", "Password"],
    [":", "Password"],
    ["  One-time code ", "One-time code"],
  ])("field label %j reads %j", (label, want) => expect(fieldLabel(label)).toBe(want));
});

describe("the prompt host", () => {
  it("shows prompts in arrival order and the next one as soon as the head is answered", async () => {
    render(<PromptHost />);
    add(hostKey("p1"), hostKey("p2", { address: "db.example", port: 2222 }));
    expect(screen.getByText(/connects to 192\.0\.2\.10 for the first time/)).toBeTruthy();
    fireEvent.click(button("Trust and connect"));
    expect(screen.getByText(/connects to db\.example:2222 for the first time/)).toBeTruthy();
    expect(answers()).toEqual([{ id: "p1", answer: { kind: "hostKey", accept: true } }]);
  });

  it("a changed key lists the known keys, asks for the checkbox and focuses Don’t connect", () => {
    render(<PromptHost />);
    const known = [
      { keyType: "ssh-rsa", fingerprint: "SHA256:old1", addedAt: 1 },
      { keyType: "ecdsa-sha2-nistp256", fingerprint: "SHA256:old2", addedAt: 2 },
    ];
    add(hostKey("p1", { known }));
    const dialog = screen.getByRole("alertdialog");
    expect(dialog.textContent).toContain("The server’s key has changed");
    const labels = [...dialog.querySelectorAll(".text-meta")].map((e) => e.textContent);
    expect(labels).toEqual(["Confirmed before · ssh-rsa", "Confirmed before · ecdsa-sha2-nistp256", "Shown now · ssh-ed25519"]);
    expect(button("Replace the key and connect").disabled).toBe(true);
    expect(document.activeElement).toBe(button("Don’t connect"));
    fireEvent.click(screen.getByRole("checkbox"));
    expect(button("Replace the key and connect").disabled).toBe(false);
  });

  it.each([
    ["hostKey", hostKey("p1"), { kind: "hostKey", accept: false }],
    ["secrets", secrets("p1"), { kind: "secrets", answer: null }],
  ])("Escape on a %s prompt refuses it", (_kind, prompt, answer) => {
    render(<PromptHost />);
    add(prompt);
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    expect(answers()).toEqual([{ id: "p1", answer }]);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  it("sends the field texts in order, as typed, with save only when it may", () => {
    render(<PromptHost />);
    const fields = [
      { label: "User name:", echo: true },
      { label: "Code: ", echo: false },
      { label: "", echo: false },
    ];
    add(secrets("p1", { fields, canSave: false, retry: true, instructions: "Line one\nLine two" }), secrets("p2"));
    expect(screen.getByRole("alert").textContent).toBe("That was not accepted. Try again.");
    expect(screen.queryByRole("checkbox")).toBeNull();
    expect((screen.getByLabelText("User name") as HTMLInputElement).type).toBe("text");
    expect((screen.getByLabelText("Code") as HTMLInputElement).type).toBe("password");
    expect(document.activeElement?.id).toBe("answer-0");
    fireEvent.change(screen.getByLabelText("User name"), { target: { value: " me " } });
    fireEvent.change(screen.getByLabelText("Code"), { target: { value: "Cafe\u0301" } });
    fireEvent.submit(screen.getByLabelText("Code").closest("form")!);
    expect(answers()[0]).toEqual({ id: "p1", answer: { kind: "secrets", answer: { answers: [" me ", "Cafe\u0301", ""], save: false } } });
    // The next prompt starts with fresh fields and an unticked checkbox.
    expect((screen.getByLabelText("Password") as HTMLInputElement).value).toBe("");
    fireEvent.click(screen.getByRole("checkbox"));
    fireEvent.click(button("Sign in"));
    expect(answers()[1]).toEqual({ id: "p2", answer: { kind: "secrets", answer: { answers: [""], save: true } } });
  });

  it("a withdrawal removes the prompt on screen without an answer; an unknown id changes nothing", () => {
    render(<PromptHost />);
    add(hostKey("p1"), hostKey("p2", { address: "second.example" }));
    act(() => usePromptQueue.getState().withdraw("nope"));
    expect(usePromptQueue.getState().queue).toHaveLength(2);
    act(() => usePromptQueue.getState().withdraw("p1"));
    expect(screen.getByText(/second\.example/)).toBeTruthy();
    expect(answers()).toEqual([]);
  });

  it("ignores a failed answer", async () => {
    bridge.reject("prompt_answer", { code: "locked", message: "Zevrol is locked." });
    render(<PromptHost />);
    add(hostKey("p1"));
    fireEvent.click(button("Trust and connect"));
    await waitFor(() => expect(answers()).toHaveLength(1));
    expect(usePromptQueue.getState().queue).toEqual([]);
  });
});
