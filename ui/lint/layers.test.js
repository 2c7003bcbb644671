import path from "node:path";
import { describe, expect, it } from "vitest";
import { FEATURE_USES, featureCycle, layerViolation } from "./layers.js";

const src = "/p/ui/src";
const at = (file) => path.join(src, file);

describe("layerViolation", () => {
  it.each([
    ["kit/Dialog.tsx", "../text", null],
    ["kit/misc.tsx", "../stores", null],
    ["kit/misc.tsx", "../hosts", "kit/ is shared and may not import hosts/"],
    ["api/uiApi.ts", "../app/AppRoot", "api/ is shared and may not import app/"],
    ["stores/tabs.ts", "../terminal/engine", "stores/ is shared and may not import terminal/"],
    ["text/texts.ts", "./plural", null],
    ["keychain/InstallKeyDialog.tsx", "../hosts", null],
    ["keychain/InstallKeyDialog.tsx", "../hosts/index", null],
    ["hosts/Sidebar.tsx", "../keychain", "hosts/ does not build on keychain/ (FEATURE_USES in lint/layers.js)"],
    ["terminal/TerminalPane.tsx", "../workspace", "terminal/ does not build on workspace/ (FEATURE_USES in lint/layers.js)"],
    ["hosts/Sidebar.tsx", "../keychain/store", "hosts/ may use keychain/ only through its index"],
    ["hosts/tree/Row.tsx", "../../vault/VaultGate", "hosts/ may use vault/ only through its index"],
    ["hosts/tree/Row.tsx", "../store", null],
    ["vault/VaultGate.tsx", "../app/MainLayout", "vault/ may not import the app"],
    ["app/AppRoot.tsx", "../hosts/store", null],
    ["main.tsx", "./app", null],
    ["app/AppRoot.tsx", "../test/media", "only tests may import test/"],
    ["app/AppRoot.test.tsx", "../test/media", null],
    ["kit/kit.test.tsx", "../hosts/store", null],
    ["kit/Dialog.tsx", "react", null],
  ])("%s importing %s: %s", (file, specifier, expected) => {
    expect(layerViolation(at(file), specifier, src)).toBe(expected);
  });
});

describe("FEATURE_USES", () => {
  it("has no cycle, and a cycle is found", () => {
    expect(featureCycle(FEATURE_USES)).toBeNull();
    expect(featureCycle({ a: ["b"], b: ["c"], c: ["a"], d: [] })).toEqual(["a", "b", "c", "a"]);
  });
});
