import { cleanup } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach } from "vitest";
import { setBridge } from "../api";
import { FakeBridge } from "../api/fake";
import { preloadViews } from "../app/views";
import { resetAllStores } from "../stores";

// The views the page fetches as scripts of their own are fetched up front,
// as the page does once the workspace is drawn, so each draws at once.
beforeAll(() => preloadViews());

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
