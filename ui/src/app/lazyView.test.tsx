import { fireEvent, render, screen } from "@testing-library/react";
import { Suspense } from "react";
import { describe, expect, it } from "vitest";
import { ErrorBoundary } from "./ErrorBoundary";
import { lazyView } from "./lazyView";

const Hello = ({ name }: { name: string }) => <p>hello {name}</p>;

describe("a view with a script of its own", () => {
  it("waits for its code the first time, draws at once once the code is there, and tries again after a failed load", async () => {
    let fail = true;
    let loads = 0;
    const view = lazyView(async () => {
      loads++;
      if (fail) throw new Error("no network");
      return Hello;
    });
    await expect(view.preload()).rejects.toThrow("no network");
    fail = false;
    const first = render(
      <Suspense fallback={<p>waiting</p>}>
        <view.View name="a" />
      </Suspense>,
    );
    expect(screen.getByText("waiting")).toBeTruthy();
    expect(await screen.findByText("hello a")).toBeTruthy();
    first.unmount();

    const again = lazyView(async () => Hello);
    await again.preload();
    render(
      <Suspense fallback={<p>waiting</p>}>
        <again.View name="b" />
      </Suspense>,
    );
    // No fallback frame: the code was already there.
    expect(screen.getByText("hello b")).toBeTruthy();
    expect(screen.queryByText("waiting")).toBeNull();
    expect(loads).toBe(2);
  });
});

describe("a view whose code failed to load while drawing", () => {
  it("loads again when drawn again (Try again), and then draws", async () => {
    let fail = true;
    let loads = 0;
    const view = lazyView(async () => {
      loads++;
      if (fail) throw new Error("the script did not load");
      return Hello;
    });
    const originalError = console.error;
    console.error = () => {};
    try {
      render(
        <ErrorBoundary>
          <Suspense fallback={<p>waiting</p>}>
            <view.View name="c" />
          </Suspense>
        </ErrorBoundary>,
      );
      expect(await screen.findByText("the script did not load")).toBeTruthy();
      fail = false;
      fireEvent.click(screen.getByRole("button", { name: "Try again" }));
      expect(await screen.findByText("hello c")).toBeTruthy();
      expect(loads).toBe(2);
    } finally {
      console.error = originalError;
    }
  });
});
