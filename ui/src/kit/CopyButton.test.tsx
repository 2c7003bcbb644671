import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridge } from "../api";
import { FakeBridge } from "../api/fake";
import { useToastStore } from "../stores";
import { CopyButton } from "./misc";

let bridge: FakeBridge;
beforeEach(() => {
  vi.useFakeTimers();
  bridge = new FakeBridge();
  setBridge(bridge);
});
afterEach(() => vi.useRealTimers());

const settle = () => act(async () => {
  await Promise.resolve();
  await Promise.resolve();
});

describe("CopyButton", () => {
  it("says Copied for 1.5 s, not prolonged by a second copy", async () => {
    bridge.on("plugin:clipboard_write", null);
    render(<CopyButton text="ssh-ed25519 AAAA" label="Copy public key" />);
    fireEvent.click(screen.getByRole("button", { name: "Copy public key" }));
    await settle();
    expect(bridge.calls[0]?.args).toEqual({ text: "ssh-ed25519 AAAA" });
    act(() => vi.advanceTimersByTime(1000));
    fireEvent.click(screen.getByRole("button", { name: "Copied" }));
    await settle();
    act(() => vi.advanceTimersByTime(500));
    expect(screen.getByRole("button", { name: "Copy public key" })).toBeTruthy();
  });

  it("reports a failed copy in a toast titled with its label and stays as it was", async () => {
    bridge.reject("plugin:clipboard_write", "the clipboard is not available");
    render(<CopyButton text="x" label="Copy fingerprint" />);
    fireEvent.click(screen.getByRole("button", { name: "Copy fingerprint" }));
    await settle();
    expect(useToastStore.getState().toasts).toMatchObject([
      { title: "Copy fingerprint", description: "the clipboard is not available", variant: "error" },
    ]);
    expect(screen.getByRole("button", { name: "Copy fingerprint" })).toBeTruthy();
  });
});
