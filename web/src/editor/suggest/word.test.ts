// The word and query the suggestion popups read around the caret.
import { describe, expect, it } from "vitest";
import { rankTagNames } from "./tags";
import { filterSlash, SLASH_COMMANDS, suggestionQuery, suggestionWord, tagInsertion } from "./word";

const at = (marked: string) => ({ line: marked.replace("‸", ""), caret: marked.indexOf("‸") });

describe("the word at the caret", () => {
  it.each([
    ["a slash at a line start", "/ta‸", "/", { text: "/ta", start: 0 }],
    ["a slash after letters: from the last slash", "and/or/ta‸ x", "/", { text: "/ta", start: 6 }],
    ["cut at the caret without a close token", "#wo‸rk", "#", { text: "#wo", start: 0 }],
  ])("%s", (_n, marked, trigger, expected) => {
    const { line, caret } = at(marked);
    expect(suggestionWord(line, caret, { trigger })).toEqual(expected);
  });

  it("with a close token, the word runs through the first one", () => {
    const { line, caret } = at("see [[Pla‸n]]more");
    expect(suggestionWord(line, caret, { trigger: "[[", closeToken: "]]" })).toEqual({ text: "[[Plan]]", start: 4 });
  });
});

describe("opening", () => {
  it.each([
    ["a trigger word opens with its query", "x /ta‸", "/", {}, "ta"],
    ["no trigger: closed", "x ta‸", "/", {}, null],
    ["## with the caret before the second #", "#‸#", "#", {}, null],
    ["a resolved memo link stays closed", "[[memo:abc‸]]", "[[", { closeToken: "]]", resolvedPrefix: "memo:", requireQuery: true }, null],
    ["an empty [[ query stays closed when a query is required", "[[‸", "[[", { closeToken: "]]", requireQuery: true }, null],
    ["the alias part of [[ does not open", "[[Plan|al‸]]", "[[", { closeToken: "]]" }, null],
    ["a [[ query stops at the bar", "[[Pl‸|x]]", "[[", { closeToken: "]]" }, "Pl"],
  ])("%s", (_n, marked, trigger, opts, query) => {
    const { line, caret } = at(marked);
    const q = suggestionQuery(line, caret, { trigger, ...opts });
    expect(q ? q.query : null).toBe(query);
  });
});

describe("items", () => {
  it("filters slash commands and writes tags normalised", () => {
    expect(filterSlash(SLASH_COMMANDS, "").length).toBe(7);
    expect(filterSlash(SLASH_COMMANDS, "ta").map((c) => c.name)).toEqual(["table"]);
    expect(tagInsertion("  ##my tag ")).toBe("#my-tag ");
    expect(tagInsertion("#")).toBe("");
  });
  it("ranks tags by count, then by name", () => {
    expect(rankTagNames({ b: 2, a: 2, c: 5 })).toEqual(["c", "a", "b"]);
  });
});
