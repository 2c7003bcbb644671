import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { ContextMenu, placeMenu } from "./ContextMenu";

describe("placeMenu", () => {
  const win = { width: 800, height: 600 };
  it.each([
    [{ x: 5, y: 10 }, { width: 200, height: 100 }, { left: 8, top: 10 }],
    [{ x: 700, y: 10 }, { width: 200, height: 100 }, { left: 592, top: 10 }],
    [{ x: 300, y: 580 }, { width: 200, height: 100 }, { left: 300, top: 480 }],
    [{ x: 300, y: 50, alignRight: true }, { width: 200, height: 100 }, { left: 100, top: 50 }],
    [{ x: 300, y: 590 }, { width: 200, height: 700 }, { left: 300, top: 8 }],
    [{ x: 300, y: 10 }, { width: 900, height: 100 }, { left: 8, top: 10 }],
  ])("puts a menu opened at %j of size %j at %j", (position, size, expected) => {
    expect(placeMenu(position, size, win)).toEqual(expected);
  });
});

describe("ContextMenu", () => {
  const entries = (onSelect = vi.fn()) =>
    ["Copy", "Paste", "Select all", "Clear"].map((label) => ({ label, onSelect, disabled: label === "Paste" }));

  it("focuses the first enabled entry, moves by initial letter and wraps", async () => {
    const user = userEvent.setup();
    render(<ContextMenu position={{ x: 10, y: 10 }} entries={entries()} label="Terminal" onClose={() => {}} />);
    expect(document.activeElement?.textContent).toBe("Copy");
    await user.keyboard("c");
    expect(document.activeElement?.textContent).toBe("Clear");
    await user.keyboard("c");
    expect(document.activeElement?.textContent).toBe("Copy");
    await user.keyboard("{ArrowDown}");
    expect(document.activeElement?.textContent).toBe("Select all");
    await user.keyboard("{ArrowUp}{ArrowUp}");
    expect(document.activeElement?.textContent).toBe("Clear");
  });

  it("closes on Escape and gives the focus back", async () => {
    const user = userEvent.setup();
    const onClose = vi.fn();
    render(<button>owner</button>);
    const owner = screen.getByRole("button", { name: "owner" });
    owner.focus();
    const { unmount } = render(<ContextMenu position={{ x: 10, y: 10 }} entries={entries()} label="Menu" onClose={onClose} />);
    await user.keyboard("{Escape}");
    expect(onClose).toHaveBeenCalledTimes(1);
    unmount();
    expect(document.activeElement).toBe(owner);
  });

  it("closes before it runs the chosen entry and never runs a disabled one", async () => {
    const user = userEvent.setup();
    const order: string[] = [];
    const onSelect = vi.fn(() => order.push("select"));
    render(<ContextMenu position={{ x: 10, y: 10 }} entries={entries(onSelect)} label="Menu" onClose={() => order.push("close")} />);
    await user.click(screen.getByRole("menuitem", { name: "Paste" }));
    expect(onSelect).not.toHaveBeenCalled();
    await user.click(screen.getByRole("menuitem", { name: "Clear" }));
    expect(order).toEqual(["close", "select"]);
  });
});
