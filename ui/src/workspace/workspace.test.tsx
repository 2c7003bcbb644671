import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { useHostsStore } from "../hosts";
import { useSessionsStore, useTabsStore, type Session } from "../stores";
import { TabBar } from "./TabBar";
import { tabState } from "./tabState";

const withState = (state: Session["state"]): Session => ({
  id: "x",
  target: { kind: "host", hostId: "h" },
  title: "t",
  hostId: "h",
  state,
  retryAt: null,
  activity: false,
});

describe("the tab strip", () => {
  it.each([
    [[{ state: "connected" }, { state: "failed", code: "c", message: "m" }], "failed"],
    [[{ state: "connected" }, { state: "ended", exitStatus: 0, signal: null }], "ended"],
    [[{ state: "connected" }, { state: "connected" }], "connected"],
    [[], "connecting"],
  ] as Array<[Session["state"][], string]>)("a tab of %j shows %s", (states, want) => {
    expect(tabState(states.map(withState))).toBe(want);
  });

  it("names a host's tab by its label now, counts panes, and marks new output on another tab", () => {
    useHostsStore.setState({ hosts: [{ id: "h1", label: "web" } as never] });
    const a = useTabsStore.getState().openHost({ id: "h1", label: "old name" } as never);
    useTabsStore.getState().split("row");
    useTabsStore.getState().openTerminal({ kind: "quick", address: "192.0.2.7", port: 22, username: "root" }, "root@192.0.2.7");
    render(<TabBar />);
    expect(screen.getAllByRole("tab").map((t) => t.textContent)).toEqual(["web (2)", "root@192.0.2.7"]);
    act(() => {
      for (const id of Object.keys(useSessionsStore.getState().sessions)) useSessionsStore.getState().setState(id, { state: "connected" });
      useSessionsStore.getState().setActivity(a, true);
    });
    expect(screen.getByRole("img", { name: "New output" })).toBeTruthy();
    fireEvent.click(screen.getAllByRole("tab")[0]!);
    expect(screen.queryByRole("img", { name: "New output" })).toBeNull();
  });
});
