import { describe, expect, it } from "vitest";
import type { ReviewFilter } from "../../review/daily/prefs";
import { pickerTags, scopeStep, tagStep } from "./rules";

describe("review scope changes", () => {
  it.each([
    { shown: "all", choice: "include", out: { kind: "pick", scope: "include" } },
    { shown: "untagged", choice: "exclude", out: { kind: "pick", scope: "exclude" } },
    { shown: "include", choice: "exclude", out: { kind: "send", scope: "exclude", setting: { reviewScope: "exclude" }, mask: ["review_scope"] } },
    { shown: "include", choice: "all", out: { kind: "send", scope: "all", setting: { reviewScope: "" }, mask: ["review_scope"] } },
    { shown: "all", choice: "untagged", out: { kind: "send", scope: "untagged", setting: { reviewScope: "untagged" }, mask: ["review_scope"] } },
    { shown: "all", choice: " ALL ", out: { kind: "none" } },
  ] as const)("$shown to $choice", ({ shown, choice, out }) => {
    expect(scopeStep(shown, choice)).toEqual(out);
  });
});

describe("review tag picker commits", () => {
  const def: ReviewFilter = { scope: "all", tags: [], rangeDays: 0 };
  const inc: ReviewFilter = { scope: "include", tags: ["Work", "life"], rangeDays: 0 };
  it.each([
    { name: "nothing chosen, default stored: no write", shown: "include", stored: def, chosen: [], out: { kind: "required", send: false } },
    { name: "nothing chosen, a range stored: the default sent", shown: "include", stored: { ...def, rangeDays: 30 }, chosen: [], out: { kind: "required", send: true } },
    { name: "same tags in another case: nothing sent", shown: "include", stored: inc, chosen: ["work", "LIFE"], out: { kind: "none", tags: ["work", "LIFE"] } },
    { name: "same tags under another scope: sent", shown: "exclude", stored: inc, chosen: ["Work", "life"], out: { kind: "send", scope: "exclude", tags: ["Work", "life"] } },
    { name: "new tags normalised and sent", shown: "include", stored: def, chosen: ["#a ", "A", "b"], out: { kind: "send", scope: "include", tags: ["a", "b"] } },
    { name: "a scope without tags keeps them on screen", shown: "all", stored: def, chosen: ["a"], out: { kind: "keep", tags: ["a"] } },
  ] as const)("$name", ({ shown, stored, chosen, out }) => {
    expect(tagStep(shown, stored as ReviewFilter, chosen)).toEqual(out);
  });

  it("lists tags by count then name, chosen ones included, filtered by search", () => {
    const c = new Intl.Collator("en");
    expect(pickerTags({ b: 2, a: 2, z: 9 }, ["old"], "", c)).toEqual(["z", "a", "b", "old"]);
    expect(pickerTags({ Books: 1, notes: 3 }, [], " BO ", c)).toEqual(["Books"]);
    expect(pickerTags({ a: 1 }, [], "x", c)).toEqual([]);
  });
});
