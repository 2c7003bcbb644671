import { describe, expect, it } from "vitest";
import { showBidiControls } from "./bidi";

describe("showBidiControls", () => {
  it.each([
    ["\u202elive", "<RLO>live"],
    ["a\u202db\u202cc", "a<LRO>b<PDF>c"],
    ["\u2066x\u2067y\u2068z\u2069", "<LRI>x<RLI>y<FSI>z<PDI>"],
    ["\u200e\u200f\u061c\u202a\u202b", "<LRM><RLM><ALM><LRE><RLE>"],
    ["שלום web", "שלום web"],
    ["café\u200d", "café\u200d"],
    ["", ""],
  ])("shows %j as %j", (text, shown) => {
    expect(showBidiControls(text)).toBe(shown);
  });
});
