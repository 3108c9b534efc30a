import { describe, expect, it } from "vitest";
import { encodeAnchor, locateAnchor, readAnchor } from "./anchors";
import { guessBlock, tokensOf } from "./guess";
import { orderEntries, stack } from "./layout";

const S = "\u001f";

describe("anchors", () => {
  it.each([
    ["a text occurring once stays plain", "one cat here", "cat", 4, "cat"],
    ["a repeated text carries its offset", "cat and cat", "cat", 8, `cat${S}8`],
  ])("encodes: %s", (_what, normalised, text, offset, expected) => {
    expect(encodeAnchor(normalised, text, offset)).toBe(expected);
  });

  it.each([
    ["plain", "cat", { text: "cat", offset: null }],
    ["with an offset", `cat${S}12`, { text: "cat", offset: 12 }],
    ["a separator inside the text", `a${S}b${S}3`, { text: `a${S}b`, offset: 3 }],
    ["no digits after the separator", `x${S}tail`, { text: "tail", offset: null }],
  ])("reads: %s", (_what, anchor, expected) => {
    expect(readAnchor(anchor)).toEqual(expected);
  });

  it.each([
    ["the occurrence nearest the offset", "cat, cat and cat", `cat${S}7`, [5, 8]],
    ["the earlier one on a tie", "xx cat cat", `cat${S}5`, [3, 6]],
    ["the first without an offset", "cat cat", "cat", [0, 3]],
    ["white space collapsed on both sides", "big red cat", "red \n cat", [4, 11]],
    ["nothing for a blank anchor", "text", `  ${S}3`, null],
    ["nothing for a vanished text", "text", "gone", null],
  ])("locates %s", (_what, normalised, anchor, expected) => {
    expect(locateAnchor(normalised, anchor)).toEqual(expected);
  });
});

describe("guessing the block of an unanchored note", () => {
  it("makes tokens of CJK pairs and lower-cased ASCII words longer than one character", () => {
    expect([...tokensOf("Go 笔记本 a SQL-db")].sort()).toEqual(["db", "go", "sql", "笔记", "记本"]);
  });

  it.each([
    ["the block sharing the rare words", "slow queries need indexes", ["tomatoes in spring", "database indexes and queries"], 1],
    ["none when nothing is shared", "完全无关 xyz", ["tomatoes", "queries"], -1],
    ["none when the best block holds only a third of the weight", "alpha beta gamma", ["alpha", "beta", "gamma"], -1],
    ["the block holding most of the weight", "queries tomatoes spring garden", ["tomatoes spring garden", "queries", "x"], 0],
    ["the first of two equal blocks", "shared words", ["shared words", "shared words"], 0],
  ])("%s", (_what, note, blocks, expected) => {
    expect(guessBlock(note, blocks)).toBe(expected);
  });
});

describe("stacking the margin column", () => {
  it("keeps each note at its passage, at least 14 px below the previous one", () => {
    expect(stack([{ anchorTop: 10 }, { anchorTop: 10 }, { anchorTop: 200 }], [40, 20, 30])).toEqual({ tops: [10, 64, 200], height: 230 });
  });

  it("orders anchored notes by top, then the whole-memo and orphan groups under headers", () => {
    const entries = orderEntries([
      { key: "orphan1", anchorTop: null, group: "orphan" },
      { key: "low", anchorTop: 90 },
      { key: "whole1", anchorTop: null, group: "whole" },
      { key: "high", anchorTop: 5 },
    ]);
    expect(entries.map((e) => `${e.kind}:${e.key}`)).toEqual(["item:high", "item:low", "header:whole", "item:whole1", "header:orphan", "item:orphan1"]);
  });
});
