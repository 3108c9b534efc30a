import { describe, expect, it } from "vitest";
import { atomsToCreate, canSplit, indexNote, suggestKey, toggleAtom, toggleSuggestion, type Preview, type Suggestion } from "./luhmann";

const atom = (title: string) => ({ title, body: `${title} body`, tags: [] });
const preview: Preview = { atoms: [atom("A"), atom("B"), atom("C")], partial: false, deselected: [], linked: [] };
const same: Suggestion = { type: "same", memoUid: "s1", snippet: "same" };
const related: Suggestion = { type: "related", memoUid: "r1", snippet: "rel" };
const suggestions = [same, related, null];

describe("Luhmann split choices", () => {
  it.each([
    ["seven characters and spaces", "abc  def g\n", false],
    ["seven characters", " abcdefg  \n\t", false],
    ["eight with spaces", "abcd efgh", true],
  ])("%s can be split: %s", (_, content, ok) => {
    expect(canSplit(content)).toBe(ok);
  });

  it("creates every atom at first, the suggestion attached", () => {
    expect(atomsToCreate(preview, suggestions)).toEqual([{ ...atom("A"), suggestion: same }, { ...atom("B"), suggestion: related }, atom("C")]);
  });

  it("skip drops a same atom; link sends the related memo; both undo", () => {
    let p = toggleSuggestion(preview, 0, same);
    p = toggleSuggestion(p, 1, related);
    p = toggleAtom(p, 2);
    expect(atomsToCreate(p, suggestions)).toEqual([{ ...atom("B"), suggestion: related, relatedUid: "r1" }]);
    p = toggleSuggestion(toggleSuggestion(toggleAtom(p, 2), 1, related), 0, same);
    expect(atomsToCreate(p, suggestions)).toEqual(atomsToCreate(preview, suggestions));
    expect(toggleSuggestion(preview, 2, null)).toBe(preview);
  });

  it("keys suggestions by the atom titles", () => {
    expect(suggestKey("u", "text", preview.atoms)).toEqual(["luhmann-split", "preview", "u", "text", "suggest", "A\u0001B\u0001C"]);
  });
});

describe("semantic index note", () => {
  const st = (o: Partial<import("./luhmann").IndexStatus>) => ({ available: true, enabled: false, indexed: 0, total: 10, ...o });
  it.each([
    ["enabled, not complete", st({ enabled: true, indexed: 3 }), false, 2, "preparing"],
    ["enabled and complete", st({ enabled: true, indexed: 10 }), false, 2, null],
    ["off, atoms without suggestion", st({}), false, 1, "prompt"],
    ["off, but the prompt was declined", st({}), true, 1, null],
    ["off, every atom has a suggestion", st({}), false, 0, null],
    ["not available", st({ available: false }), false, 3, null],
    ["unknown", undefined, false, 3, null],
  ])("%s", (_, status, dismissed, without, note) => {
    expect(indexNote(status, dismissed, without)).toBe(note);
  });
});
