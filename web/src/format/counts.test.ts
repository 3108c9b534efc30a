import { describe, expect, it } from "vitest";
import { countableBody, countText, evaluateLengthLimit, nextCountMode } from "./counts";

describe("evaluateLengthLimit", () => {
  it.each([
    ["89 of 100", "a".repeat(89), 100, { used: 89, remaining: 11, overBy: 0, level: "none" }],
    ["90 of 100 is near", "a".repeat(90), 100, { used: 90, remaining: 10, overBy: 0, level: "near" }],
    ["100 of 100 is near, not over", "a".repeat(100), 100, { used: 100, remaining: 0, overBy: 0, level: "near" }],
    ["101 of 100 is over by 1", "a".repeat(101), 100, { used: 101, remaining: 0, overBy: 1, level: "over" }],
    // Code points, not UTF-16 units: 9 emoji of two units each are 9.
    ["astral characters count once", "😀".repeat(9), 10, { used: 9, remaining: 1, overBy: 0, level: "near" }],
    ["CJK", "字".repeat(11), 10, { used: 11, remaining: 0, overBy: 1, level: "over" }],
  ] as const)("%s", (_name, text, limit, want) => {
    expect(evaluateLengthLimit(text, limit)).toEqual({ limit, ...want });
  });

  it.each([0, -5, undefined, null, Number.NaN])("no positive limit (%s): all zero", (limit) => {
    expect(evaluateLengthLimit("x".repeat(500), limit)).toEqual({ used: 0, limit: 0, remaining: 0, overBy: 0, level: "none" });
  });
});

describe("countText", () => {
  it.each([
    ["你好 two words 42", "words", 5],
    ["日本語のかな와 한글", "words", 9],
    ["café naïve Ωmega Привет", "words", 4],
    ["don't-stop", "words", 3],
    ["", "words", 0],
    ["a b\tc\nd  e", "chars", 5],
    ["😀 x", "chars", 3],
    ["", "lines", 1],
    ["one\ntwo\n", "lines", 3],
    ["one", "lines", 1],
  ] as const)("%j in %s: %i", (text, mode, n) => {
    expect(countText(text, mode)).toBe(n);
  });

  it("cycles chars, words, lines", () => {
    expect([nextCountMode("chars"), nextCountMode("words"), nextCountMode("lines")]).toEqual(["words", "lines", "chars"]);
  });
});

describe("countableBody", () => {
  it("drops a frontmatter block and footnote definitions", () => {
    const text = "---\ntitle: A\n---\n\nBody with a note[^1].\n\n[^1]: The note text.\n";
    const body = countableBody(text);
    expect(body).not.toContain("title");
    expect(body).not.toContain("The note text");
    expect(body).toContain("Body with a note[^1].");
  });

  it("keeps a broken frontmatter block as body", () => {
    const text = "---\ntitle: [unclosed\n---\nBody";
    expect(countableBody(text)).toContain("title");
  });

  it("leaves a text without either unchanged", () => {
    expect(countableBody("just text\n")).toBe("just text\n");
  });
});
