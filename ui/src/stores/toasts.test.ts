import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { showErrorToast, showToast, useToastStore } from "./toasts";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const titles = () => useToastStore.getState().toasts.map((t) => t.title);

describe("ToastStore", () => {
  it("keeps the last four and lets each go 6 s after it was pushed", () => {
    const ids = ["1", "2", "3", "4", "5"].map((title) => {
      const id = showToast({ title });
      vi.advanceTimersByTime(1000);
      return id;
    });
    expect(ids[4]! - ids[0]!).toBe(4);
    expect(titles()).toEqual(["2", "3", "4", "5"]);
    // Pushed at 0, 1, 2, 3 and 4 s; now 5 s.
    vi.advanceTimersByTime(2000); // 7 s: "2" is gone
    expect(titles()).toEqual(["3", "4", "5"]);
    useToastStore.getState().dismiss(ids[3]!);
    useToastStore.getState().dismiss(999);
    expect(titles()).toEqual(["3", "5"]);
    vi.advanceTimersByTime(2000); // 9 s: "3" is gone, "5" stays until 10 s
    expect(titles()).toEqual(["5"]);
    vi.advanceTimersByTime(1000);
    expect(titles()).toEqual([]);
  });

  it.each([
    ["a CommandError", { code: "storage", message: "Database error: full" }, "Database error: full"],
    ["a thrown Error", new Error("boom"), "boom"],
    ["a plain text", "refused", "refused"],
    ["nothing", undefined, undefined],
    ["an empty message", { message: "" }, undefined],
  ])("an error toast for %s carries its message", (_name, error, description) => {
    showErrorToast("Moving failed", error);
    const [toast] = useToastStore.getState().toasts;
    expect(toast).toMatchObject({ title: "Moving failed", variant: "error" });
    expect(toast?.description).toBe(description);
  });

  it("gives a toast without a variant the info variant", () => {
    showToast({ title: "Copied" });
    expect(useToastStore.getState().toasts[0]?.variant).toBe("info");
  });
});
