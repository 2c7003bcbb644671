import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { Dialog } from "../kit";
import { showErrorToast, showToast, useUiStore, type DialogRequest } from "../stores";
import { DialogHost } from "./DialogHost";
import { ErrorBoundary } from "./ErrorBoundary";
import { ToastList } from "./ToastList";
import type { DialogRenderers } from "./dialogs";
import { stopOperation } from "./subscription";

describe("stopOperation", () => {
  it("unsubscribes as soon as the subscription arrives when stopped before", async () => {
    let arrive: (stop: () => void) => void = () => {};
    const unsubscribe = vi.fn();
    const stop = stopOperation(new Promise((resolve) => (arrive = resolve)));
    stop();
    expect(unsubscribe).not.toHaveBeenCalled();
    await act(async () => arrive(unsubscribe));
    expect(unsubscribe).toHaveBeenCalledTimes(1);
    stop();
    expect(unsubscribe).toHaveBeenCalledTimes(1);
  });

  it("ignores a failed subscription", async () => {
    const stop = stopOperation(Promise.reject(new Error("no events")));
    await Promise.resolve();
    expect(() => stop()).not.toThrow();
  });
});

describe("DialogHost", () => {
  const renderers: DialogRenderers = {
    changePassword: (_r, close) => <Dialog title="Change" onClose={close}>a</Dialog>,
    keychainUnlock: (_r, close) => <Dialog title="Keychain" onClose={close}>b</Dialog>,
    deleteKey: (r, close) => <Dialog title={`Delete ${r.id}`} onClose={close}>c</Dialog>,
  };

  it("gives each dialog a close that closes that dialog only", () => {
    let closeFirst: () => void = () => {};
    const spying: DialogRenderers = {
      ...renderers,
      changePassword: (r, close) => {
        closeFirst = close;
        return renderers.changePassword!(r, close);
      },
    };
    render(<DialogHost renderers={spying} />);
    act(() => useUiStore.getState().openDialog({ kind: "changePassword" }));
    expect(screen.getByRole("dialog", { name: "Change" })).toBeTruthy();
    act(() => useUiStore.getState().openDialog({ kind: "keychainUnlock" }));
    act(() => closeFirst()); // a late success of the first dialog
    expect(screen.getByRole("dialog", { name: "Keychain" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(useUiStore.getState().dialog).toBeNull();
  });

  it("draws nothing for a key that is not in the store, and keeps the request", () => {
    render(<DialogHost renderers={renderers} />);
    const request: DialogRequest = { kind: "deleteKey", id: "gone" };
    act(() => useUiStore.getState().openDialog(request));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(useUiStore.getState().dialog).toBe(request);
  });

  it("closes the palette when a dialog opens", () => {
    useUiStore.getState().setPalette(true);
    useUiStore.getState().openDialog({ kind: "importKey" });
    expect(useUiStore.getState().palette).toBe(false);
  });
});

describe("ErrorBoundary", () => {
  function Boom({ when }: { when: boolean }): null {
    if (when) throw new Error("the view broke");
    return null;
  }

  it("shows the failure and recovers by its retry", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    function Harness() {
      const [broken, setBroken] = useState(true);
      return (
        <>
          <button onClick={() => setBroken(false)}>mend</button>
          <ErrorBoundary>
            <Boom when={broken} />
            <span>view</span>
          </ErrorBoundary>
        </>
      );
    }
    render(<Harness />);
    expect(screen.getByRole("alert").textContent).toContain("This view stopped working");
    expect(screen.getByRole("alert").textContent).toContain("the view broke");
    fireEvent.click(screen.getByRole("button", { name: "mend" }));
    expect(screen.queryByText("view")).toBeNull(); // no key: only the retry recovers
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(screen.getByText("view")).toBeTruthy();
  });

  it("recovers when drawn with another reset key, as when another tab is chosen", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const tab = (key: string) => (
      <ErrorBoundary resetKey={key}>
        <Boom when={key === "t1"} />
        <span>{`tab ${key}`}</span>
      </ErrorBoundary>
    );
    const { rerender } = render(tab("t1"));
    expect(screen.getByRole("alert")).toBeTruthy();
    rerender(tab("t2"));
    expect(screen.getByText("tab t2")).toBeTruthy();
  });
});

describe("ToastList", () => {
  it("draws error toasts as alerts and others as status, and dismisses", () => {
    render(<ToastList />);
    act(() => {
      showToast({ title: "Copied" });
      showErrorToast("The setting was not saved", { code: "locked", message: "Zevrol is locked." });
    });
    expect(screen.getByRole("status").textContent).toContain("Copied");
    expect(screen.getByRole("alert").textContent).toContain("Zevrol is locked.");
    fireEvent.click(screen.getAllByRole("button", { name: "Dismiss" })[0]!);
    expect(screen.queryByRole("status")).toBeNull();
  });
});
