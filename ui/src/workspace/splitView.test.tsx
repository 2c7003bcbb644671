import { fireEvent, render } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { setBridge } from "../api";
import { FakeBridge } from "../api/fake";
import { layoutGeometry, useTabsStore, type LayoutNode, type Tab } from "../stores";
import { startFakeTerminalEngine } from "../test/fakeWidget";
import { SplitView, paneStyle } from "./SplitView";

beforeEach(() => {
  startFakeTerminalEngine();
  const bridge = new FakeBridge();
  bridge.on("terminal_open", null);
  setBridge(bridge);
});

const pane = (id: string): LayoutNode => ({ type: "pane", id });

describe("the split view", () => {
  it("keeps neighbouring panes one pixel apart and lets the outer edges touch the border", () => {
    // A row split of three panes: 50 %, 25 %, 25 %.
    const layout: LayoutNode = {
      type: "split", id: "s1", dir: "row", ratio: 0.5, a: pane("a"),
      b: { type: "split", id: "s2", dir: "row", ratio: 0.5, a: pane("b"), b: pane("c") },
    };
    const styles = layoutGeometry(layout).panes.map((p) => paneStyle(p.rect));
    expect(styles.map((s) => [s.left, s.width])).toEqual([
      ["calc(0% + 0px)", "calc(50% - 0.5px)"],
      ["calc(50% + 0.5px)", "calc(25% - 1px)"],
      ["calc(75% + 0.5px)", "calc(25% - 0.5px)"],
    ]);
    expect(styles.every((s) => s.top === "calc(0% + 0px)" && s.height === "calc(100% - 0px)")).toBe(true);
  });

  it("a divider follows the pointer within 10 % and 90 % of its area, and a double click puts it back in the middle", () => {
    useTabsStore.getState().openTerminal({ kind: "quick", address: "192.0.2.7", port: 22, username: "root" }, "root@192.0.2.7");
    useTabsStore.getState().split("row");
    useTabsStore.getState().split("column"); // the right half, split top and bottom
    const tab = () => useTabsStore.getState().tabs[0] as Extract<Tab, { kind: "terminal" }>;
    const ratios = () => {
      const out: number[] = [];
      const walk = (n: LayoutNode) => {
        if (n.type === "split") {
          out.push(n.ratio);
          walk(n.a);
          walk(n.b);
        }
      };
      walk(tab().layout);
      return out;
    };
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({ left: 100, top: 0, width: 1000, height: 500 } as DOMRect);
    const { rerender, container } = render(<SplitView tab={tab()} />);
    const [outer, inner] = [...container.querySelectorAll<HTMLElement>("[role=separator]")];
    expect([outer!.getAttribute("aria-orientation"), inner!.getAttribute("aria-orientation")]).toEqual(["vertical", "horizontal"]);

    fireEvent.pointerDown(outer!, { button: 0, pointerId: 1 });
    fireEvent.pointerMove(outer!, { pointerId: 1, clientX: 400, clientY: 10 });
    expect(ratios()).toEqual([0.3, 0.5]);
    fireEvent.pointerMove(outer!, { pointerId: 1, clientX: 1090, clientY: 10 });
    expect(ratios()).toEqual([0.9, 0.5]);
    fireEvent.pointerUp(outer!, { pointerId: 1 });
    fireEvent.pointerMove(outer!, { pointerId: 1, clientX: 600, clientY: 10 });
    expect(ratios()).toEqual([0.9, 0.5]); // released: the pointer no longer moves it

    // The inner one counts within its own area: the right half, top to bottom.
    rerender(<SplitView tab={tab()} />);
    fireEvent.pointerDown(inner!, { button: 0, pointerId: 2 });
    fireEvent.pointerMove(inner!, { pointerId: 2, clientX: 1050, clientY: 5 });
    expect(ratios()).toEqual([0.9, 0.1]);
    fireEvent.pointerUp(inner!, { pointerId: 2 });
    fireEvent.doubleClick(outer!);
    fireEvent.doubleClick(inner!);
    expect(ratios()).toEqual([0.5, 0.5]);
  });
});
