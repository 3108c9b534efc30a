import { describe, expect, it } from "vitest";
import { adoptChange, assistContext, locatePassage, visibleCharCount } from "./assist";

const apply = (text: string, c: { from: number; to: number; insert: string }) => text.slice(0, c.from) + c.insert + text.slice(c.to);

describe("assist context", () => {
  it("takes 600 characters before the passage and 200 after", () => {
    const text = "a".repeat(1000) + "PASS" + "b".repeat(1000);
    const ctx = assistContext(text, 1000, 1004);
    expect(ctx).toBe("a".repeat(600) + "PASS" + "b".repeat(200));
    expect(assistContext("xPASSy", 1, 5)).toBe("xPASSy");
  });
});

describe("finding the passage again", () => {
  it.each([
    ["the range still holds it", "one two three", { from: 4, to: 7 }, "two", { from: 4, to: 7 }],
    ["an edit before it moved it; it occurs once", "zero one two three", { from: 4, to: 7 }, "two", { from: 9, to: 12 }],
    ["it occurs twice", "two and two more", { from: 20, to: 23 }, "two", null],
    ["overlapping occurrences count as two", "aaa", { from: 5, to: 7 }, "aa", null],
    ["it is gone", "one three", { from: 4, to: 7 }, "two", null],
  ])("%s", (_, text, range, selection, found) => {
    expect(locatePassage(text, range, selection)).toEqual(found);
  });
});

describe("adopting an answer", () => {
  const text = "First line has the passage here.\nSecond line.";
  const at = { from: 15, to: 26 };
  it.each([
    ["rephrase replaces the passage", "rephrase" as const, "a PHRASE", "First line has a PHRASE here.\nSecond line."],
    ["counter quotes the answer after the passage's line", "counter" as const, "a\nb", "First line has the passage here.\n\n> a\n> b\nSecond line."],
    ["counter folds runs of line breaks", "counter" as const, "a\n\n\nb", "First line has the passage here.\n\n> a\n> b\nSecond line."],
    ["expand follows the passage directly", "expand" as const, " MORE", "First line has the passage MORE here.\nSecond line."],
    ["cite follows the passage directly", "cite" as const, " (src)", "First line has the passage (src) here.\nSecond line."],
  ])("%s", (_, action, answer, result) => {
    expect(apply(text, adoptChange(action, text, at, answer))).toBe(result);
  });

  it("counter on the last line goes to the end of the text", () => {
    expect(apply("only x", adoptChange("counter", "only x", { from: 5, to: 6 }, "c"))).toBe("only x\n\n> c");
  });
});

describe("scope count", () => {
  it.each([
    ["a b\nc", 3],
    ["  \n\t", 0],
    ["路上 😀", 4],
  ])("%j has %i", (text, n) => {
    expect(visibleCharCount(text)).toBe(n);
  });
});
