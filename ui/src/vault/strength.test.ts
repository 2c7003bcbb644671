import { describe, expect, it } from "vitest";
import { codePointLength, passwordStrength } from "./strength";

describe("passwordStrength", () => {
  it.each([
    ["seven chars", "acegikm", 0],
    ["eight copies of one letter", "aaaaaaaa", 1],
    ["10 lower-case letters without neighbours", "acegikmoqs", 2],
    ["13 lower-case letters without neighbours", "acegikmoqsuwy", 3],
    ["16 characters of all four classes", "aZ3!cX5@eV7#gT9$", 4],
    ["seven emoji (14 UTF-16 units)", "😀😂😄😆😈😊😌", 0],
    ["eight emoji", "😀😂😄😆😈😊😌😎", 1],
  ])("%s", (_name, password, level) => {
    expect(passwordStrength(password, 8)).toBe(level);
  });

  it("takes 4 off the effective length for a weak word in any case", () => {
    // 13 letters rate "Good" (61 bits); with "zEvRoL" inside, 9 count: "Fair".
    const plain = "acegikmoqsuwy";
    const weak = "zEvRoLacegikm";
    expect(passwordStrength(plain, 8)).toBe(3);
    expect(passwordStrength(weak, 8)).toBe(2);
    expect(passwordStrength("ZEVROLACEGIKM", 8)).toBe(2);
  });

  it("counts code points, not UTF-16 units", () => {
    expect(codePointLength("😀a😂")).toBe(3);
  });
});
