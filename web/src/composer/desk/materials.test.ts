import { create } from "@bufbuild/protobuf";
import { MemoSchema } from "@quorvale/proto";
import { describe, expect, it } from "vitest";
import { monthDay, shownMaterials } from "./materials";

const mat = (uid: string, label = "") => ({ uid, via: label ? "excerpt" : "tag", label });
const memo = (uid: string, content: string) => create(MemoSchema, { name: `memos/${uid}`, content });

describe("shown materials", () => {
  const materials = [mat("a"), mat("b", "书摘·乙书"), mat("gone"), mat("c", "书摘·甲书"), mat("d", "#tag")];
  const memos = [memo("a", "Alpha notes"), memo("b", "beta QUOTE"), memo("c", "gamma"), memo("d", "delta quote")];
  const uids = (query: string, bySource: boolean) => shownMaterials(materials, memos, query, bySource).map((r) => r.material.uid);

  it.each([
    ["in the desk's order, without a memo that did not load", "", false, ["a", "b", "c", "d"]],
    ["searched, case ignored, the query trimmed", "  quote ", false, ["b", "d"]],
    ["by source: others first in their order, excerpts by label", "", true, ["a", "d", "c", "b"]],
    ["searched and by source", "a", true, ["a", "d", "c", "b"]],
    ["nothing matches", "zzz", true, []],
  ])("%s", (_, query, bySource, expected) => {
    expect(uids(query, bySource)).toEqual(expected);
  });

  it("writes the date as month and day", () => {
    expect(monthDay(new Date(2026, 0, 5, 23, 0).getTime() / 1000)).toBe("01-05");
  });
});
