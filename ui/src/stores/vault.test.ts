import { beforeEach, describe, expect, it } from "vitest";
import { setBridge, type VaultStatus } from "../api";
import { FakeBridge } from "../api/fake";
import { useVaultStore } from "./vault";

const status = (over: Partial<VaultStatus>): VaultStatus => ({
  setUp: true,
  unlocked: false,
  unlockWithKeychain: false,
  minPasswordChars: 8,
  ...over,
});

let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge();
  setBridge(bridge);
});

describe("VaultStore.load", () => {
  it.each([
    ["no vault", status({ setUp: false }), "setUp"],
    ["a locked vault", status({}), "locked"],
    ["an open vault", status({ unlocked: true }), "unlocked"],
  ])("shows %s as its phase", async (_name, answer, phase) => {
    bridge.on("vault_status", answer);
    await useVaultStore.getState().load();
    expect(useVaultStore.getState()).toMatchObject({ phase, status: answer, error: null });
  });

  it("unlocks through the keychain when that is on, and falls back silently", async () => {
    bridge.on("vault_status", status({ unlockWithKeychain: true }));
    bridge.on("vault_unlock_with_keychain", status({ unlockWithKeychain: true, unlocked: true }));
    await useVaultStore.getState().load();
    expect(useVaultStore.getState().phase).toBe("unlocked");

    bridge.reject("vault_unlock_with_keychain", { code: "keychain", message: "Nothing stored." });
    await useVaultStore.getState().load();
    expect(useVaultStore.getState()).toMatchObject({ phase: "locked", error: null });
  });

  it("keeps the failure's message in phase error", async () => {
    bridge.reject("vault_status", { code: "storage", message: "Database error: unable to open" });
    await useVaultStore.getState().load();
    expect(useVaultStore.getState()).toMatchObject({ phase: "error", error: "Database error: unable to open" });
  });
});

describe("VaultStore.locked", () => {
  it("moves only an open vault to locked", () => {
    useVaultStore.getState().apply(status({ unlocked: true }));
    useVaultStore.getState().locked();
    expect(useVaultStore.getState()).toMatchObject({ phase: "locked", status: { unlocked: false, setUp: true } });

    useVaultStore.getState().apply(status({ setUp: false }));
    useVaultStore.getState().locked();
    expect(useVaultStore.getState().phase).toBe("setUp");
  });
});
