import { describe, expect, it, vi } from "vitest";
import type { MemoFilter } from "../filters/MemoFilterProvider";
import { tagOperations } from "./operations";

function setup(opts: { refuse?: boolean; mirror?: boolean } = {}) {
  let filters: MemoFilter[] = [
    { factor: "tagSearch", value: "work" },
    { factor: "tagSearch", value: "work/x" },
    { factor: "tagSearch", value: "workshop" },
  ];
  let pins = ["work/x", "home"];
  const refuse = () => (opts.refuse ? Promise.reject(new Error("permission denied")) : Promise.resolve({}));
  const deps = {
    server: { renameMemoTag: vi.fn(refuse), deleteMemoTag: vi.fn(refuse) },
    localMirror: () => opts.mirror ?? true,
    renameLocal: vi.fn(async () => 1),
    stripLocal: vi.fn(async () => 1),
    updateFilters: (fn: (old: MemoFilter[]) => MemoFilter[]) => void (filters = fn(filters)),
    updatePins: (fn: (old: string[]) => string[]) => void (pins = fn(pins)),
    refresh: vi.fn(),
  };
  return { ops: tagOperations(deps), deps, filters: () => filters.map((f) => f.value), pins: () => pins };
}

describe("tag operations", () => {
  it("renames on the server, then locally, then moves filters and pins and refreshes", async () => {
    const s = setup();
    expect(await s.ops.rename("work", "job")).toBe(true);
    expect(s.deps.server.renameMemoTag).toHaveBeenCalledWith({ parent: "memos/-", oldTag: "work", newTag: "job" });
    expect(s.deps.renameLocal).toHaveBeenCalledWith("work", "job");
    expect(s.filters()).toEqual(["job", "job/x", "workshop"]);
    expect(s.pins()).toEqual(["job/x", "home"]);
    expect(s.deps.refresh).toHaveBeenCalledTimes(1);
  });

  it("a rename that selects leaves the one filter on the new name", async () => {
    const s = setup({ mirror: false });
    await s.ops.rename("work", "job", true);
    expect(s.filters()).toEqual(["job"]);
    expect(s.deps.renameLocal).not.toHaveBeenCalled();
  });

  it.each([
    ["keeping the memos strips the tag locally", false, 1],
    ["with the memos leaves the rows to the pull", true, 0],
  ])("deleting %s", async (_name, withMemos, strips) => {
    const s = setup();
    expect(await s.ops.remove("work", withMemos)).toBe(true);
    expect(s.deps.server.deleteMemoTag).toHaveBeenCalledWith({ parent: "memos/-", tag: "work", deleteRelatedMemos: withMemos });
    expect(s.deps.stripLocal).toHaveBeenCalledTimes(strips);
    expect(s.filters()).toEqual(["workshop"]);
    expect(s.pins()).toEqual(["home"]);
  });

  it("changes nothing when the server refuses", async () => {
    const s = setup({ refuse: true });
    expect(await s.ops.rename("work", "job")).toBe(false);
    expect(await s.ops.remove("work", false)).toBe(false);
    expect(s.deps.renameLocal).not.toHaveBeenCalled();
    expect(s.deps.stripLocal).not.toHaveBeenCalled();
    expect(s.filters()).toEqual(["work", "work/x", "workshop"]);
    expect(s.pins()).toEqual(["work/x", "home"]);
    expect(s.deps.refresh).not.toHaveBeenCalled();
  });
});
