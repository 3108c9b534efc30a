import { describe, expect, it } from "vitest";
import { initialSelection, mergeEntry, selectionReducer, type SelectionAction, type SelectionState } from "./selection";
import { branchCountsOf, tagRows, textWithTags } from "./addTags";

const run = (actions: SelectionAction[], from: SelectionState = initialSelection()) => actions.reduce(selectionReducer, from);

describe("selection mode", () => {
  it("enters only with loaded memos, keeps picks among loaded names, and keeps a merge session on exit", () => {
    expect(run([{ type: "enter" }]).active).toBe(false);
    const s = run([{ type: "loaded", names: ["a", "b", "c"] }, { type: "enter" }, { type: "toggle", name: "c" }, { type: "toggle", name: "a" }]);
    expect(s.selected).toEqual(["c", "a"]);
    expect(run([{ type: "loaded", names: ["a", "b"] }], s).selected).toEqual(["a"]);
    const session = { mergedName: "m", pendingNames: ["x"], archivedNames: [], attachmentNames: [], attachmentOrigins: {} };
    const left = run([{ type: "merge-session", session }, { type: "exit" }], s);
    expect(left).toMatchObject({ active: false, selected: [], mergeSession: session });
  });

  it("ignores toggling, select-all and clearing while a batch runs, but a batch may narrow the selection", () => {
    const busy = run([{ type: "loaded", names: ["a", "b"] }, { type: "enter" }, { type: "toggle", name: "a" }, { type: "progress", progress: { done: 0, total: 1 } }]);
    expect(run([{ type: "toggle", name: "b" }, { type: "select-all" }, { type: "clear" }], busy).selected).toEqual(["a"]);
    expect(run([{ type: "replace", names: ["b"] }], busy).selected).toEqual(["b"]);
    expect(run([{ type: "progress", progress: null }, { type: "select-all" }], busy).selected).toEqual(["a", "b"]);
  });

  it.each([
    [1, { kind: "merge", hint: "needs-two", enabled: false }],
    [2, { kind: "merge", hint: "count", count: 2, enabled: true }],
    [20, { kind: "merge", hint: "count", count: 20, enabled: true }],
    [21, { kind: "merge", hint: "too-many", enabled: false }],
  ] as const)("%i selected: the merge entry is %j", (n, want) => {
    const names = Array.from({ length: n }, (_, i) => `m${i}`);
    expect(mergeEntry(run([{ type: "loaded", names }, { type: "enter" }, { type: "select-all" }]))).toMatchObject(want);
  });

  it("offers to continue an open merge with its pending sources plus one for waiting attachments", () => {
    const s = initialSelection({ mergedName: "m", pendingNames: ["a", "b"], archivedNames: [], attachmentNames: ["att"], attachmentOrigins: {} });
    expect(mergeEntry(s)).toEqual({ kind: "resume", count: 3, enabled: true });
    expect(mergeEntry(initialSelection({ ...s.mergeSession!, pendingNames: [], attachmentNames: [] }))).toMatchObject({ count: 0, enabled: false });
  });
});

describe("add tags", () => {
  const counts = { work: 3, "work/notes": 2, Home: 5, misc: 1 };

  it("lists known tags and their branches by count, then name, filtered by the normalised search", () => {
    expect(tagRows(counts, "")).toEqual([
      { tag: "Home", count: 5 },
      { tag: "work", count: 5 },
      { tag: "work/notes", count: 2 },
      { tag: "misc", count: 1 },
    ]);
    expect(tagRows(counts, "  #WORK ")).toEqual([
      { tag: "work", count: 5 },
      { tag: "work/notes", count: 2 },
    ]);
    expect(branchCountsOf({ "a/b/c": 1, "a/d": 2 })).toEqual({ a: 3, "a/b": 1, "a/b/c": 1, "a/d": 2 });
  });

  it("offers a new tag first when the search names no known tag", () => {
    expect(tagRows(counts, "# Work Notes")[0]).toEqual({ tag: "Work-Notes", count: 0, create: true });
    expect(tagRows(counts, "home").some((r) => r.create)).toBe(false);
    expect(tagRows({}, "")).toEqual([]);
  });

  it("puts tags on the first line and skips memos that carry them already", () => {
    expect(textWithTags("#Work-Notes first line\nbody", ["Work-Notes"])).toBeNull();
    expect(textWithTags("#old first\nbody", ["Work-Notes"])).toBe("#old first #Work-Notes\nbody");
    expect(textWithTags("plain\nbody", ["a", "b"])).toBe("#a #b\nplain\nbody");
  });
});
