import { fireEvent } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { setBridge } from "../api";
import { FakeBridge } from "../api/fake";
import { reportActivity } from "./activity";

describe("reportActivity", () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = new FakeBridge();
    bridge.reject("vault_touch", "offline"); // failures are ignored
    setBridge(bridge);
  });

  it("sends one touch for ten key presses within 15 s, the next after 15 s, and none once stopped", () => {
    let now = 1_000_000;
    const stop = reportActivity(() => now);
    for (let i = 0; i < 10; i++) {
      fireEvent.keyDown(window, { key: "x" });
      now += 1000;
    }
    expect(bridge.callsOf("vault_touch")).toHaveLength(1);
    now += 4999; // 14,999 ms after the first
    fireEvent.wheel(window);
    expect(bridge.callsOf("vault_touch")).toHaveLength(1);
    now += 1;
    fireEvent.pointerMove(window);
    expect(bridge.callsOf("vault_touch")).toHaveLength(2);
    stop();
    now += 60_000;
    fireEvent.keyDown(window, { key: "x" });
    expect(bridge.callsOf("vault_touch")).toHaveLength(2);
  });
});
