import { describe, expect, it } from "vitest";
import { parseFilterFragment } from "../store/filter";
import { uidInFilter } from "./filter";

describe("uid in filter", () => {
  it.each([
    [["a1", "B-2"], 'uid in ["a1", "B-2"]', ["a1", "B-2"]],
    [['x" || pinned || "', "ok"], 'uid in ["ok"]', ["ok"]],
    [["-bad", "a b", ""], 'uid in [""]', [""]],
    [[], 'uid in [""]', [""]],
  ])("%j gives %s, which the local grammar reads back", (uids, filter, parsed) => {
    expect(uidInFilter(uids)).toBe(filter);
    expect(parseFilterFragment(filter)).toEqual({ kind: "uidIn", uids: parsed });
  });
});
