import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { classNames } from "./classNames";
import { ConfirmDialog, Dialog } from "./Dialog";
import { PasswordInput } from "./inputs";
import { StatusBadge } from "./states";
import { useSubmitAction } from "./submitAction";

describe("classNames", () => {
  it.each<[Parameters<typeof classNames>, string]>([
    [["btn", "", undefined, false, "wide"], "btn wide"],
    [["size-icon", "size-icon-lg"], "size-icon-lg"],
    [["size-icon", "hover:size-icon-lg"], "size-icon hover:size-icon-lg"],
    [["a size-4 b", "hover:size-2", "size-6", "hover:size-1"], "a b size-6 hover:size-1"],
    [["size-icon"], "size-icon"],
  ])("joins %j as %j", (parts, expected) => {
    expect(classNames(...parts)).toBe(expected);
  });
});

describe("Dialog", () => {
  it("traps Tab and Shift+Tab inside and gives the first focus to the autofocus element", async () => {
    const user = userEvent.setup();
    render(
      <>
        <button>outside</button>
        <Dialog title="Edit" onClose={() => {}} footer={<button data-autofocus="">Save</button>}>
          <input aria-label="Name" />
          <input aria-label="Hidden" style={{ display: "none" }} />
          <button disabled>Off</button>
        </Dialog>
      </>,
    );
    const close = screen.getByRole("button", { name: "Close" });
    const name = screen.getByRole("textbox", { name: "Name" });
    const save = screen.getByRole("button", { name: "Save" });
    expect(document.activeElement).toBe(save);
    await user.tab();
    expect(document.activeElement).toBe(close);
    await user.tab();
    expect(document.activeElement).toBe(name);
    await user.tab();
    expect(document.activeElement).toBe(save);
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(name);
    await user.tab({ shift: true });
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(save);
  });

  it("with nothing else to focus, keeps the focus on its close button", async () => {
    const user = userEvent.setup();
    render(<Dialog title="Note" onClose={() => {}}>Just text.</Dialog>);
    const close = screen.getByRole("button", { name: "Close" });
    expect(document.activeElement).toBe(close);
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(close);
    await user.tab();
    expect(document.activeElement).toBe(close);
  });

  it("is modal, named by its title, and closes on Escape without the page seeing the key", async () => {
    const user = userEvent.setup();
    const onClose = vi.fn();
    const pageKeys = vi.fn();
    window.addEventListener("keydown", pageKeys);
    render(<Dialog title="Rename" onClose={onClose}><input aria-label="Name" /></Dialog>);
    const dialog = screen.getByRole("dialog", { name: "Rename" });
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    await user.keyboard("{Escape}");
    window.removeEventListener("keydown", pageKeys);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(pageKeys).not.toHaveBeenCalled();
  });

  it("closes only the top dialog on Escape", async () => {
    const user = userEvent.setup();
    const lower = vi.fn();
    const upper = vi.fn();
    render(
      <>
        <Dialog title="Lower" onClose={lower}><input aria-label="a" /></Dialog>
        <Dialog title="Upper" onClose={upper}><input aria-label="b" /></Dialog>
      </>,
    );
    expect(screen.getByRole("dialog", { name: "Upper" }).contains(document.activeElement)).toBe(true);
    await user.keyboard("{Escape}");
    expect(upper).toHaveBeenCalledTimes(1);
    expect(lower).not.toHaveBeenCalled();
  });

  it("does nothing on a click beside it", async () => {
    const user = userEvent.setup();
    const onClose = vi.fn();
    render(<Dialog title="Stay" onClose={onClose}>Body</Dialog>);
    const scrim = screen.getByRole("dialog").parentElement as HTMLElement;
    await user.click(scrim);
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole("dialog")).toBeTruthy();
  });

  it("gives the focus back where it was when it goes away", async () => {
    function Opener() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <button onClick={() => setOpen(true)}>Open</button>
          {open && <Dialog title="D" onClose={() => setOpen(false)}>x</Dialog>}
        </>
      );
    }
    const user = userEvent.setup();
    render(<Opener />);
    const opener = screen.getByRole("button", { name: "Open" });
    await user.click(opener);
    expect(document.activeElement).not.toBe(opener);
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it("submits once from Enter in a field and never reloads", async () => {
    const user = userEvent.setup();
    const onSubmit = vi.fn();
    render(
      <Dialog title="Name" onClose={() => {}} onSubmit={onSubmit} footer={<button type="submit">OK</button>}>
        <input aria-label="Name" data-autofocus="" />
      </Dialog>,
    );
    await user.keyboard("abc{Enter}");
    expect(onSubmit).toHaveBeenCalledTimes(1);
  });
});

describe("ConfirmDialog", () => {
  it("cancels on Enter straight away", async () => {
    const user = userEvent.setup();
    const onConfirm = vi.fn();
    const onClose = vi.fn();
    render(<ConfirmDialog title="Delete web?" detail="Gone for good." action="Delete" onConfirm={onConfirm} onClose={onClose} />);
    expect(screen.getByRole("alertdialog", { name: "Delete web?" })).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Cancel" }));
    await user.keyboard("{Enter}");
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it("confirms with its action button, which is busy-disabled while running", async () => {
    const user = userEvent.setup();
    const onConfirm = vi.fn();
    const { rerender } = render(<ConfirmDialog title="T" action="Delete" onConfirm={onConfirm} onClose={() => {}} />);
    await user.click(screen.getByRole("button", { name: "Delete" }));
    expect(onConfirm).toHaveBeenCalledTimes(1);
    rerender(<ConfirmDialog title="T" action="Delete" busy onConfirm={onConfirm} onClose={() => {}} />);
    const busy = screen.getByRole("button", { name: "Delete" }) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    expect(busy.getAttribute("aria-busy")).toBe("true");
  });
});

describe("small components", () => {
  it("lets each PasswordInput show its own text", async () => {
    const user = userEvent.setup();
    render(
      <>
        <PasswordInput aria-label="one" />
        <PasswordInput aria-label="two" />
      </>,
    );
    const [first, second] = screen.getAllByRole("button", { name: "Show" });
    await user.click(first!);
    expect(screen.getByLabelText("one").getAttribute("type")).toBe("text");
    expect(screen.getByLabelText("two").getAttribute("type")).toBe("password");
    expect(screen.getByRole("button", { name: "Hide" }).getAttribute("aria-pressed")).toBe("true");
    expect(second?.getAttribute("aria-label")).toBe("Show");
  });

  it("reads Loading… on a busy badge without a label", () => {
    render(<StatusBadge level="busy" />);
    expect(screen.getByText("Loading…")).toBeTruthy();
  });

  it("runs a submit action once while it is busy and keeps its failure's message", async () => {
    let finish: (ok: boolean) => void = () => {};
    const action = vi.fn(() => new Promise<void>((resolve, reject) => (finish = (ok) => (ok ? resolve() : reject({ code: "invalid", message: "Enter a name." })))));
    function Form() {
      const { busy, error, submit } = useSubmitAction(action);
      return (
        <>
          <button onClick={submit}>Go</button>
          <span data-testid="state">{`${busy}:${error ?? ""}`}</span>
        </>
      );
    }
    render(<Form />);
    const go = screen.getByRole("button", { name: "Go" });
    fireEvent.click(go);
    fireEvent.click(go);
    expect(action).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId("state").textContent).toBe("true:");
    await act(async () => finish(false));
    expect(screen.getByTestId("state").textContent).toBe("false:Enter a name.");
  });
});
