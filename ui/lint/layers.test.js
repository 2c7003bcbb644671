import path from "node:path";
import { describe, expect, it } from "vitest";
import { layerViolation } from "./layers.js";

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
    ["hosts/Sidebar.tsx", "../keychain", null],
    ["hosts/Sidebar.tsx", "../keychain/index", null],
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
