import { create } from "@bufbuild/protobuf";
import { MemoRelation_MemoSchema, MemoRelation_Type, MemoRelationSchema, MemoSchema, type Memo, type MemoRelation } from "@quorvale/proto";
import { describe, expect, it } from "vitest";
import { buildCollectionGraph, convertMemoRelationsToGraphData, densest, getNodeLabel, graphRelations } from "./data";

const { REFERENCE, COMMENT } = MemoRelation_Type;
const end = (uid: string, snippet = "") => create(MemoRelation_MemoSchema, { name: `memos/${uid}`, snippet });
const rel = (from: string, to: string, type = REFERENCE, snippets: Record<string, string> = {}): MemoRelation =>
  create(MemoRelationSchema, { memo: end(from, snippets[from]), relatedMemo: end(to, snippets[to]), type });
const memo = (uid: string, snippet: string, relations: MemoRelation[] = [], content = ""): Memo =>
  create(MemoSchema, { name: `memos/${uid}`, snippet, content, relations });

describe("memo relation graph data", () => {
  it("keeps one node per memo in order of first meeting and one link per relation, comments left out", () => {
    const relations = [rel("a", "b"), rel("c", "a"), rel("a", "b"), rel("a", "d", COMMENT), rel("b", "a")];
    const data = convertMemoRelationsToGraphData(graphRelations(relations));
    expect(data.nodes.map((n) => n.id)).toEqual(["memos/a", "memos/b", "memos/c"]);
    expect(data.links.map((l) => `${l.source}>${l.target}`)).toEqual(["memos/a>memos/b", "memos/c>memos/a", "memos/a>memos/b", "memos/b>memos/a"]);
  });

  it("is empty for a memo whose only relations are comments", () => {
    expect(convertMemoRelationsToGraphData(graphRelations([rel("a", "x", COMMENT), rel("y", "a", COMMENT)]))).toEqual({ nodes: [], links: [] });
  });

  const focus = memo("Focus1", "", [], "  the focus's own\n\ntext  ");
  const long = "字".repeat(121);
  it.each([
    ["a related memo's snippet, trimmed and collapsed", "abc", "  one\n two\t\tthree ", "one two three"],
    ["memo links read as their alias", "abc", "see [[memo:xyz|the other]] and [[memo:q1]] end", "see the other and end"],
    ["an empty snippet: the id's first six characters in lower case", "AbCdEfGh", "   ", "abcdef"],
    ["over 120 characters: cut with an ellipsis", "abc", long, "字".repeat(120) + "…"],
    ["exactly 120 characters: whole", "abc", "字".repeat(120), "字".repeat(120)],
    ["the focus memo without a snippet: its content", "Focus1", "ignored", "the focus's own text"],
  ])("%s", (_what, uid, snippet, label) => {
    const node = { id: `memos/${uid}`, memo: end(uid, snippet) };
    expect(getNodeLabel(node, focus)).toBe(label);
  });

  it("labels a focus memo with neither snippet nor content by its id", () => {
    expect(getNodeLabel({ id: "memos/ZZZZZZZ9", memo: end("ZZZZZZZ9", "other") }, memo("ZZZZZZZ9", "", [], " \n "))).toBe("zzzzzz");
  });
});

describe("collection graph data", () => {
  const untitled = "Untitled";
  it("merges relations between the same two members into one link and counts degrees once", () => {
    const members = [
      memo("a", "Alpha", [rel("a", "b"), rel("a", "out"), rel("c", "a", COMMENT)]),
      memo("b", "", [rel("b", "a"), rel("a", "b")]),
      memo("c", "Gamma"),
      memo("d", "Delta", [rel("d", "d")]),
    ];
    const g = buildCollectionGraph(members, untitled);
    expect(g.links).toEqual([{ source: "memos/a", target: "memos/b" }]);
    expect(g.nodes.map((n) => [n.id, n.label, n.degree])).toEqual([
      ["memos/a", "Alpha", 1],
      ["memos/b", untitled, 1],
      ["memos/c", "Gamma", 0],
      ["memos/d", "Delta", 0],
    ]);
    expect(g.hub?.id).toBe("memos/a");
    expect(g.isolated.map((n) => n.id)).toEqual(["memos/c", "memos/d"]);
  });

  it("cuts labels to 12 characters, flattening links", () => {
    const g = buildCollectionGraph([memo("a", "  [[memo:zz|Thirteen chars]] more ")], untitled);
    expect(g.nodes[0]!.label).toBe("Thirteen cha…");
  });

  it("has no hub when nothing links, and ranks the rail by degree with member order on ties", () => {
    expect(buildCollectionGraph([memo("a", "A"), memo("b", "B")], untitled).hub).toBeUndefined();
    const g = buildCollectionGraph(
      [memo("a", "A", [rel("a", "b")]), memo("b", "B", [rel("b", "c"), rel("b", "d")]), memo("c", "C"), memo("d", "D", [rel("d", "a")]), memo("e", "E", [rel("e", "c")])],
      untitled,
    );
    expect(g.nodes.map((n) => n.degree)).toEqual([2, 3, 2, 2, 1]);
    expect(g.hub?.id).toBe("memos/b");
    expect(densest(g).map((n) => n.id)).toEqual(["memos/b", "memos/a", "memos/c"]);
  });
});
