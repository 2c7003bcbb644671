import type { Rollup } from "vite";
import { describe, expect, it } from "vitest";
import { START_MODULE, chunksOf } from "./preloadStart";

// A bundle of chunks: name -> [module it holds, is an entry, static imports].
function bundle(chunks: Record<string, [string, boolean, string[]]>): Rollup.OutputBundle {
  return Object.fromEntries(
    Object.entries(chunks).map(([fileName, [module, isEntry, imports]]) => [
      fileName,
      { type: "chunk", fileName, facadeModuleId: `/ui/${module}`, isEntry, imports },
    ]),
  ) as unknown as Rollup.OutputBundle;
}

describe("chunksOf", () => {
  it.each<[string, Record<string, [string, boolean, string[]]>, string[]]>([
    ["alone", { "main.js": ["src/main.tsx", true, []], "start.js": [START_MODULE, false, ["main.js"]] }, ["start.js"]],
    [
      "after the chunks it imports, each once, never the entry",
      {
        "main.js": ["src/main.tsx", true, []],
        "start.js": [START_MODULE, false, ["react.js", "main.js", "shared.js"]],
        "react.js": ["node_modules/react-dom/client.js", false, ["shared.js"]],
        "shared.js": ["src/stores/index.ts", false, []],
        "later.js": ["src/settings/SettingsPage.tsx", false, ["shared.js"]],
      },
      ["shared.js", "react.js", "start.js"],
    ],
  ])("names the start's chunk %s", (_, chunks, expected) => {
    expect(chunksOf(bundle(chunks), START_MODULE)).toEqual(expected);
  });

  it("fails the build when no chunk holds the start", () => {
    expect(() => chunksOf(bundle({ "main.js": ["src/main.tsx", true, []] }), START_MODULE)).toThrow(/no chunk holds src\/start.tsx/);
  });
});
