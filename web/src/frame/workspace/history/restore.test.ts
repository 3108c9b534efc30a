import { describe, expect, it } from "vitest";
import type { Memo } from "@quorvale/proto";
import { restoreVersion, type RestoreDeps } from "./restore";

const restored = { name: "memos/m1", content: "old text back" } as Memo;

function deps(mirror: boolean, fail = false) {
  const calls: string[] = [];
  const d: RestoreDeps = {
    restore: async (v) => {
      calls.push(`restore ${v}`);
      if (fail) throw new Error("offline");
      return restored;
    },
    dropDrafts: (m) => calls.push(`drop drafts ${m}`),
    localMirror: () => mirror,
    applyServerCopy: async (m) => calls.push(`local store takes ${m.content}`),
    cache: {
      setQueryData: ((key: unknown, value: Memo) => calls.push(`cache ${JSON.stringify(key)} = ${value.content}`)) as never,
      invalidateQueries: (async (f: { queryKey: unknown }) => calls.push(`refresh ${JSON.stringify(f.queryKey)}`)) as never,
    },
  };
  return { d, calls };
}

describe("restoring a version", () => {
  it.each([
    [
      "with the local store: the answer is taken as a pull takes it, then read back",
      true,
      ['local store takes old text back', 'refresh ["memos","detail","memos/m1"]'],
    ],
    ["without it: the answer goes into the cache", false, ['cache ["memos","detail","memos/m1"] = old text back']],
  ])("%s", async (_what, mirror, middle) => {
    const { d, calls } = deps(mirror);
    await expect(restoreVersion("memos/m1/histories/3", "memos/m1", d)).resolves.toBe(restored);
    expect(calls).toEqual([
      "restore memos/m1/histories/3",
      "drop drafts memos/m1",
      ...middle,
      'refresh ["memos","list"]',
      'refresh ["memo-histories","list","memos/m1"]',
    ]);
  });

  it("changes nothing when the server refuses", async () => {
    const { d, calls } = deps(true, true);
    await expect(restoreVersion("memos/m1/histories/3", "memos/m1", d)).rejects.toThrow("offline");
    expect(calls).toEqual(["restore memos/m1/histories/3"]);
  });
});
