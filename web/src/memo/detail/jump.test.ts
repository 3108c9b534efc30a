import { describe, expect, it } from "vitest";
import { anchorOfHash } from "./jump";

describe("anchorOfHash", () => {
  it.each([
    ["#^b3", "b3"],
    ["#%5Eb3", "b3"],
    ["#plain", "plain"],
    ["#backlinks", null],
    ["#comments", null],
    ["#mentions", null],
    ["", null],
    ["#^", null],
    ["#%E0%A4%A", "%E0%A4%A"],
  ])("%j names %j", (hash, expected) => {
    expect(anchorOfHash(hash)).toBe(expected);
  });
});
