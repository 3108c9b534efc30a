import { describe, expect, it } from "vitest";
import { noteTitleFromContent } from "./noteTitle";

describe("note window title", () => {
  it.each([
    ["the first heading without its marks", "# Trip plan\n\nbody", "Trip plan"],
    ["six marks at most are a heading", "###### deep", "deep"],
    ["a list bullet", "- buy milk\n- eggs", "buy milk"],
    ["star and plus bullets", "* one", "one"],
    ["blank and marker-only lines are skipped", "\n   \n#\n-  \n  second line", "second line"],
    ["runs of white space become one space", "a \t  b\u3000 c", "a b c"],
    ["Windows line ends", "\r\nfirst\r\nsecond", "first"],
  ])("%s", (_what, content, want) => {
    expect(noteTitleFromContent(content)).toBe(want);
  });

  it("cuts a long first line to 60 characters and an ellipsis, counting characters not code units", () => {
    const long = "x".repeat(80);
    expect(noteTitleFromContent(long)).toBe("x".repeat(60) + "…");
    expect(noteTitleFromContent("x".repeat(60))).toBe("x".repeat(60));
    const emoji = "😀".repeat(61);
    expect(noteTitleFromContent(emoji)).toBe("😀".repeat(60) + "…");
  });

  it("gives null when no line has text", () => {
    expect(noteTitleFromContent("")).toBeNull();
    expect(noteTitleFromContent("\n  \n##\n")).toBeNull();
  });
});
