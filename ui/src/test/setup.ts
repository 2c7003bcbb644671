import { cleanup } from "@testing-library/react";
import { afterEach, beforeEach } from "vitest";
import { setBridge } from "../api";
import { FakeBridge } from "../api/fake";
import { resetAllStores } from "../stores";

// Every test starts with fresh stores, an empty document and a fake bridge
// of its own (tests that script answers replace it).
beforeEach(() => {
  resetAllStores();
  setBridge(new FakeBridge());
  window.localStorage.clear();
  document.documentElement.setAttribute("data-theme", "dark");
});

afterEach(() => {
  cleanup();
});
