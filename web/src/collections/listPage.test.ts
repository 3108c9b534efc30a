// The home route's address between the memos, the collections and one collection, and a collection's row.
import { create } from "@bufbuild/protobuf";
import { timestampFromMs } from "@bufbuild/protobuf/wkt";
import { MemoSchema } from "@quorvale/proto";
import { describe, expect, it } from "vitest";
import { collectionListFilter, collectionName, collectionSummary, leaveCollections, listPageOf, openCollection, showCollections, type ListPageKind } from "./listPage";

describe("list page from the address", () => {
  it.each<[string, ListPageKind]>([
    ["", { kind: "home" }],
    ["view=collections", { kind: "collections" }],
    ["view=map", { kind: "home" }],
    ["view=collections&collection=c1", { kind: "collection", uid: "c1" }],
    ["collection=a-b-9", { kind: "collection", uid: "a-b-9" }],
    // an id that is no memo id never reaches a query: the list it came from stays
    ["view=collections&collection=..%2Fx", { kind: "collections" }],
    ["collection=-a", { kind: "home" }],
    ["collection=", { kind: "home" }],
  ])("%j", (query, kind) => {
    expect(listPageOf(new URLSearchParams(query))).toEqual(kind);
  });

  it.each([
    ["to the collections", showCollections, "memo=m1&filter=tagSearch%3Ax&collection=c1", "memo=m1&filter=tagSearch%3Ax&view=collections"],
    ["into a collection", (p: URLSearchParams) => openCollection(p, "c2"), "memo=m1", "memo=m1&view=collections&collection=c2"],
    ["from one collection to another", (p: URLSearchParams) => openCollection(p, "c2"), "view=collections&collection=c1", "view=collections&collection=c2"],
    ["back to the memos", leaveCollections, "view=collections&collection=c1&memo=m1", "memo=m1"],
  ])("moves %s and keeps the pane and the filters", (_what, move, from, to) => {
    const current = new URLSearchParams(from);
    expect(move(current).toString()).toBe(to);
    // the current address is left alone
    expect(current.toString()).toBe(new URLSearchParams(from).toString());
  });
});

describe("collection row", () => {
  const memo = (content: string, updateMs?: number) =>
    create(MemoSchema, { name: "memos/c1", content, updateTime: updateMs === undefined ? undefined : timestampFromMs(updateMs) });

  it.each([
    ["members counted once, last added known", memo("### Trip\n[[memo:a]] [[memo:b]]\n[[memo:a]]", 1_700_000_000_000), { title: "Trip", members: 2, lastAdded: new Date(1_700_000_000_000) }],
    ["no members: no last added", memo("### Empty", 1_700_000_000_000), { title: "Empty", members: 0, lastAdded: null }],
    ["members but no update time", memo("## Kept\n[[memo:a]]"), { title: "Kept", members: 1, lastAdded: null }],
    ["blank text", memo(""), { title: "", members: 0, lastAdded: null }],
  ])("%s", (_what, m, want) => {
    expect(collectionSummary(m)).toEqual({ uid: "c1", ...want });
  });

  it.each([
    ["  Trip to Kyoto ", "Trip to Kyoto"],
    ["   ", null],
    ["", null],
    ["\n名字\t", "名字"],
  ])("name %j", (input, name) => {
    expect(collectionName(input)).toBe(name);
  });
});

describe("a collection's member list filter", () => {
  it.each([
    ["the members in order", ["a1", "b-2"], "", 'uid in ["a1", "b-2"]'],
    ["no members: one empty id", [], "  ", 'uid in [""]'],
    ["ids that are no memo ids are left out", ["a1", '"] || true || uid in ["'], "", 'uid in ["a1"]'],
    ["the trimmed search, its quotes and backslashes escaped", ["a1"], '  say "hi" \\ ', 'uid in ["a1"] && content.contains("say \\"hi\\" \\\\")'],
  ])("%s", (_what, uids, query, filter) => {
    expect(collectionListFilter(uids, query)).toBe(filter);
  });
});
