import { afterEach, describe, expect, it } from "vitest";
import { nextTask, provideSetImmediate } from "./nextTask";

const scope = globalThis as { setImmediate?: unknown };
const nodeSetImmediate = scope.setImmediate;
// Tasks queued now run after this one and after the messages already posted.
const settled = () => new Promise<void>((resolve) => nextTask(resolve));

describe("nextTask", () => {
  afterEach(() => {
    scope.setImmediate = nodeSetImmediate;
  });

  it("runs each task later, in the order given, leaving other messages to listeners added after it", async () => {
    await settled();
    const ran: string[] = [];
    const others: unknown[] = [];
    const listener = (event: MessageEvent) => others.push(event.data);
    window.addEventListener("message", listener);
    nextTask(() => ran.push("a"));
    window.postMessage("someone else's", "*");
    nextTask(() => ran.push("b"));
    expect(ran).toEqual([]);
    await settled();
    window.removeEventListener("message", listener);
    expect(ran).toEqual(["a", "b"]);
    expect(others).toEqual(["someone else's"]);
  });

  it("gives setImmediate only to a page that has none", async () => {
    provideSetImmediate();
    expect(scope.setImmediate).toBe(nodeSetImmediate);

    delete scope.setImmediate;
    provideSetImmediate();
    const given = scope.setImmediate as (callback: () => void) => void;
    expect(given).not.toBe(nodeSetImmediate);
    let ran = false;
    given(() => (ran = true));
    expect(ran).toBe(false);
    await settled();
    expect(ran).toBe(true);
  });
});
