import { describe, expect, it } from "vitest";
import { plural } from "./plural";
import { texts } from "./texts";

/** Every plain text of the table, and what the templates answer for sample parameters, by path. */
function everyText(node: unknown, path: string, out: Array<[string, string]>): Array<[string, string]> {
  if (typeof node === "string") out.push([path, node]);
  else if (typeof node === "function") {
    if (node === plural) return out;
    const samples: unknown[][] = [[0], [1], [2, 3], ["name"], ["a", "b"], [["x", "y"]], [[]], [null, null], [0, null], [null, "HUP"]];
    for (const args of samples) {
      let result: unknown;
      try {
        result = (node as (...a: unknown[]) => unknown)(...args);
      } catch {
        continue; // parameters of another kind than this template takes
      }
      if (typeof result === "string") out.push([`${path}(${args.map((a) => JSON.stringify(a)).join(", ")})`, result]);
    }
  } else if (node && typeof node === "object") {
    for (const [key, value] of Object.entries(node)) everyText(value, path ? `${path}.${key}` : key, out);
  }
  return out;
}

describe("the text table", () => {
  const all = everyText(texts, "", []);

  it("has its sixteen sections in order", () => {
    expect(Object.keys(texts)).toEqual([
      "common", "status", "nav", "actions", "vault", "hosts", "group", "hostForm",
      "importConfig", "keychain", "terminal", "prompts", "tabs", "home", "palette", "settings",
    ]);
  });

  it.each(all.filter(([, text]) => text.includes("'")))("%s uses no straight apostrophe", (_path, text) => {
    expect(text).not.toContain("'");
  });

  it.each(all.filter(([, text]) => text.includes("...")))("%s writes its ellipsis as one character", (_path, text) => {
    expect(text).not.toContain("...");
  });

  it("checked enough texts to mean something", () => {
    // The two rules above only run for offending texts; this guards the walk.
    expect(all.length).toBeGreaterThan(200);
    expect(all.some(([, t]) => t.includes("’"))).toBe(true);
    expect(all.some(([, t]) => t.endsWith("…"))).toBe(true);
  });
});

describe("plural and the templates", () => {
  it.each([
    [plural(0, "host"), "0 hosts"],
    [plural(1, "host"), "1 host"],
    [plural(2, "session keeps", "sessions keep"), "2 sessions keep"],
    [texts.vault.sessionsRun(0), ""],
    [texts.vault.sessionsRun(1), "1 session keeps running in the background."],
    [texts.importConfig.done(1, 0), "Imported 1 host"],
    [texts.importConfig.done(3, 2), "Imported 3 hosts and 2 keys"],
    [texts.importConfig.import(0), "Import"],
    [texts.terminal.exit(0, null), "The shell ended with code 0."],
    [texts.terminal.exit(null, null), "The shell ended."],
    [texts.terminal.exit(1, "TERM"), "The shell was ended by TERM."],
    [texts.terminal.tabTitle("web", 1), "web"],
    [texts.terminal.tabTitle("web", 2), "web (2)"],
    [texts.terminal.matches(1, 0), "No matches"],
    [texts.keychain.usedBy([]), "Not used by any host"],
    [texts.keychain.usedBy(["a", "b"]), "Used by a, b"],
    [texts.hostForm.removeEnv(""), "Remove this variable"],
    [texts.tabs.closeTitle(1), "Close 1 running session?"],
    [texts.tabs.closeTitle(3), "Close 3 running sessions?"],
    [texts.terminal.linkHint("https://x", true), "https://x\n⌘+click to open"],
  ])("gives %j", (actual, expected) => {
    expect(actual).toBe(expected);
  });
});
