import { describe, expect, it } from "vitest";
import {
  buildTagTree,
  directChildren,
  filtersAfterDelete,
  filtersAfterRename,
  flatTagList,
  limitEntries,
  mergeCandidates,
  pinsAfterDelete,
  pinsAfterRename,
  renameTarget,
  subtreeCount,
  type TagNode,
} from "./model";

const shape = (nodes: TagNode[]): unknown[] => nodes.map((n) => (n.subTags.length ? [n.text, n.amount, shape(n.subTags)] : [n.text, n.amount]));

describe("tag tree model", () => {
  it.each([
    ["work / meetings", "work/meetings"],
    [" work / meetings ", "work/meetings"],
    ["/", null],
    ["  ", null],
    ["work", null],
    ["work//x/", "work/x"],
  ])("renaming work to %j commits %j", (typed, expected) => {
    expect(renameTarget("work", typed)).toBe(expected);
  });

  it("builds the tree by amount, then by key; a prefix without memos of its own takes its branch count", () => {
    const counts = { a: 3, "a/b": 2, c: 5, "x/y": 1, "x/z": 4 };
    expect(shape(buildTagTree(counts, { x: 5 }))).toEqual([
      ["c", 5],
      ["x", 5, [["x/z", 4], ["x/y", 1]]],
      ["a", 3, [["a/b", 2]]],
    ]);
    expect(subtreeCount("a", counts)).toBe(5);
    expect(directChildren("a", Object.keys(counts))).toBe(1);
    expect(directChildren("x", Object.keys({ "x/y/1": 1, "x/y/2": 1, "x/z": 1, xx: 1 }))).toBe(2);
  });

  it("lists pinned tags first in pinning order, the others by count with the name order kept for ties", () => {
    const counts = { beta: 2, alpha: 2, gamma: 9, delta: 1 };
    expect(flatTagList(counts, ["delta", "gone"])).toEqual({ pinned: ["delta"], others: ["gamma", "alpha", "beta"] });
  });

  it("shows 8 of ten entries and says 2 are hidden; all when asked", () => {
    const ten = Array.from({ length: 10 }, (_, i) => `t${i}`);
    expect(limitEntries(ten, false)).toEqual({ shown: ten.slice(0, 8), hidden: 2 });
    expect(limitEntries(ten, true)).toEqual({ shown: ten, hidden: 0 });
    expect(limitEntries(ten.slice(0, 8), false).hidden).toBe(0);
  });

  it("offers every tag but the source and its descendants as a merge target", () => {
    const tags = ["a", "a/b", "ab", "c", "b/a"];
    expect(mergeCandidates("a", tags, "")).toEqual(["ab", "b/a", "c"]);
    expect(mergeCandidates("a", tags, " a ")).toEqual(["ab", "b/a"]);
    expect(mergeCandidates("a", tags, "A")).toEqual([]);
  });

  it("moves filters and pins of the tag and below it with a rename and drops them with a deletion", () => {
    const filters = [
      { factor: "tagSearch", value: "a" },
      { factor: "tagSearch", value: "a/x" },
      { factor: "tagSearch", value: "ab" },
      { factor: "contentSearch", value: "a" },
    ];
    expect(filtersAfterRename(filters, "a", "b").map((f) => f.value)).toEqual(["b", "b/x", "ab", "a"]);
    expect(pinsAfterRename(["a/x", "ab", "b/x"], "a", "b")).toEqual(["b/x", "ab"]);
    expect(filtersAfterDelete(filters, "a").map((f) => f.value)).toEqual(["ab", "a"]);
    expect(pinsAfterDelete(["a", "a/x", "ab"], "a")).toEqual(["ab"]);
  });
});
