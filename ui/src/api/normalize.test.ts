import { describe, expect, it } from "vitest";
import { errorMessage, normalizeArgs, normalizeError } from "./normalize";

const NFD = "e\u0301"; // e + combining acute accent
const NFC = "\u00e9";

describe("normalizeArgs", () => {
  it.each([
    // exempt prefixes, any case
    ["password", true],
    ["Password", true],
    ["PASSPHRASE", true],
    ["passphrases", true],
    ["answer", true],
    ["answers", true],
    ["path", true],
    ["pathToKey", true],
    ["localPort", true],
    ["remoteHost", true],
    // exempt whole names
    ["current", true],
    ["new", true],
    ["value", true],
    ["firstCommand", true],
    ["firstcommand", true],
    ["startupCommand", true],
    ["text", true],
    ["content", true],
    // names that only look exempt
    ["newName", false],
    ["values", false],
    ["texts", false],
    ["currentId", false],
    ["contents", false],
    ["firstCommands", false],
    ["label", false],
    ["startupCommands", false],
    ["key", false],
  ])("the key %s is exempt: %s", (key, exempt) => {
    const sent = normalizeArgs({ [key]: NFD });
    expect(sent[key]).toBe(exempt ? NFD : NFC);
  });

  it("protects everything beneath an exempt key, map keys included", () => {
    const args = {
      choice: { aliases: [NFD], groupId: null, passphrases: { [`/home/${NFD}/id`]: NFD } },
      answer: { kind: "secrets", answer: { answers: [NFD], save: false } },
    };
    const sent = normalizeArgs(args);
    expect(sent.choice.aliases).toEqual([NFC]);
    expect(sent.choice.passphrases).toEqual({ [`/home/${NFD}/id`]: NFD });
    expect(sent.answer).toEqual(args.answer);
  });

  it("leaves an array under an exempt key untouched and normalises other arrays", () => {
    const sent = normalizeArgs({ paths: [NFD], tags: [NFD, [NFD]] });
    expect(sent.paths).toEqual([NFD]);
    expect(sent.tags).toEqual([NFC, [NFC]]);
  });

  it("normalises nested objects under their own keys and keeps key names", () => {
    const sent = normalizeArgs({
      input: { label: NFD, [NFD]: NFD, env: [{ name: NFD, value: NFD }], password: NFD },
    });
    expect(sent.input).toEqual({ label: NFC, [NFD]: NFC, env: [{ name: NFC, value: NFD }], password: NFD });
  });

  it("passes numbers, booleans, null and objects of other kinds unchanged", () => {
    class Handle {
      name = NFD;
    }
    const handle = new Handle();
    const bytes = new Uint8Array([1, 2]);
    const sent = normalizeArgs({ port: 22, save: true, keyId: null, channel: handle, bytes });
    expect(sent.channel).toBe(handle);
    expect(handle.name).toBe(NFD);
    expect(sent.bytes).toBe(bytes);
    expect(sent).toMatchObject({ port: 22, save: true, keyId: null });
  });

  it("does not change the caller's object", () => {
    const args = { label: NFD };
    normalizeArgs(args);
    expect(args.label).toBe(NFD);
  });
});

describe("normalizeError", () => {
  it.each([
    ["a CommandError", { code: "locked", message: "Zevrol is locked." }, { code: "locked", message: "Zevrol is locked." }],
    ["a numeric code", { code: 7, message: "Seven." }, { code: "7", message: "Seven." }],
    ["a plain text", "Command hosts_nope not found", { code: "unknown", message: "Command hosts_nope not found" }],
    ["a thrown Error", new Error("Failed to fetch"), { code: "unknown", message: "Failed to fetch" }],
    ["an object with only a message", { message: "half" }, { code: "unknown", message: "[object Object]" }],
    ["undefined", undefined, { code: "unknown", message: "undefined" }],
  ])("turns %s into {code, message}", (_name, failure, expected) => {
    expect(normalizeError(failure)).toEqual(expected);
  });

  it("gives errorMessage the message of any failure", () => {
    expect(errorMessage({ code: "invalid", message: "Enter a name." })).toBe("Enter a name.");
    expect(errorMessage(new TypeError("boom"))).toBe("boom");
  });
});
