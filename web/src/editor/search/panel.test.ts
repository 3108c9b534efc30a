// Counting matches the way the panel does, against the search component's own cursor.
import { describe, expect, it } from "vitest";
import { SearchQuery } from "@codemirror/search";
import { EditorState, Text } from "@codemirror/state";
import { currentMatchNumber, findAllMatches } from "./panel";

const doc = (s: string) => Text.of(s.split("\n"));

function viaCursor(text: string, q: SearchQuery): [number, number][] {
  const state = EditorState.create({ doc: text });
  const out: [number, number][] = [];
  const c = q.getCursor(state) as Iterator<{ from: number; to: number }>;
  for (let r = c.next(); !r.done; r = c.next()) out.push([r.value.from, r.value.to]);
  return out;
}

function viaPanel(text: string, q: SearchQuery): [number, number][] {
  const list = findAllMatches(doc(text), q, EditorState.create({ doc: text }));
  return Array.from({ length: list.count }, (_, i) => [list.from[i], list.to[i]]);
}

describe("finding every match", () => {
  const text = "Alpha a\tb alpha\nALPHA (x) a.b\n\\t";
  it.each([
    ["a plain word, ignoring case", { search: "alpha" }],
    ["a plain word, matching case", { search: "alpha", caseSensitive: true }],
    ["a tab written as \\t", { search: "a\\tb" }],
    ["a backslash written as \\\\", { search: "\\\\t" }],
    ["a literal query taken as written", { search: "\\t", literal: true }],
    ["a regular expression", { search: "a.b", regexp: true }],
    ["a regular expression across a line start", { search: "^al", regexp: true }],
    ["whole words", { search: "a", wholeWord: true }],
  ])("agrees with the component's cursor for %s", (_name, spec) => {
    const q = new SearchQuery(spec);
    const mine = viaPanel(text, q);
    expect(mine).toEqual(viaCursor(text, q));
    expect(mine.length).toBeGreaterThan(0);
  });

  it("finds nothing for an invalid regular expression or an empty query", () => {
    expect(findAllMatches(doc("a ( b"), new SearchQuery({ search: "(", regexp: true })).count).toBe(0);
    expect(findAllMatches(doc("a ( b"), new SearchQuery({ search: "" })).count).toBe(0);
  });
});

describe("the current match number", () => {
  // matches at 0, 4, 8, 12 and 16
  const list = findAllMatches(doc("ab  ab  ab  ab  ab  end"), new SearchQuery({ search: "ab" }));
  it.each([
    ["a caret inside the third match", 9, 9, 3],
    ["a selection exactly on the second", 4, 6, 2],
    ["a caret between matches: the next one", 3, 3, 2],
    ["a caret after the last: the first", 21, 21, 1],
  ])("%s", (_name, from, to, n) => {
    expect(currentMatchNumber(list, from, to)).toBe(n);
  });
  it("is 0 without matches", () => {
    expect(currentMatchNumber({ from: [], to: [], count: 0 }, 0, 0)).toBe(0);
  });
});
