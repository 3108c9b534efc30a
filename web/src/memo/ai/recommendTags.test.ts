import { describe, expect, it } from "vitest";
import { asHashtag, tagCandidates, withRecommendedTags } from "./recommendTags";

describe("recommended tags", () => {
  it("offers existing tags then new ones, each once, none the memo has whatever its case", () => {
    expect(tagCandidates({ existingTags: ["work", "#Reading", "plan"], newTags: ["PLAN", "Deep work", "  ", "Work"] }, ["reading"])).toEqual([
      { name: "work", isNew: false },
      { name: "plan", isNew: false },
      { name: "Deep-work", isNew: true },
    ]);
  });

  it.each([
    ["#tag", "tag"],
    ["two words", "two-words"],
    ["a\nb", "a-b"],
    ["##", ""],
    ["c#sharp", ""],
  ])("%j as a hashtag is %j", (raw, name) => {
    expect(asHashtag(raw)).toBe(name);
  });

  it.each([
    ["into the first line, marked", "Body text", ["a", "b"], "---\nai: generated\n---\n\n#a #b\nBody text"],
    ["a memo already marked is marked once", "---\nai: generated\n---\n\nBody", ["a"], "---\nai: generated\n---\n\n#a\nBody"],
    ["broken front matter gets the tags but no mark", "---\ntitle: [x\n---\nBody", ["a"], "---\ntitle: [x\n---\n#a\nBody"],
    ["nothing new", "#a\nBody", ["a"], null],
  ])("%s", (_, content, tags, result) => {
    expect(withRecommendedTags(content, tags)).toBe(result);
  });
});
