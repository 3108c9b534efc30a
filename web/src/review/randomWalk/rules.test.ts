import { describe, expect, it } from "vitest";
import type { WalkEdge, WalkNoteRecord } from "../walk/types";
import {
  cardHeightFor,
  choicesFor,
  edgePath,
  fitScale,
  focusLineCount,
  layoutCards,
  linesFor,
  pickRandomStart,
  reasonLine,
  recapFigures,
  resolveBackPath,
  restoreWalkPath,
  WIDE,
  COMPACT,
  wheelFactor,
  type WalkEntry,
  type WalkIndexView,
} from "./rules";

const rec = (id: string, createdAtSec = 1_700_000_000): WalkNoteRecord => ({ id, preview: id, createdAtSec });
const entry = (id: string, via: WalkEdge | null = null, createdAtSec?: number): WalkEntry => ({ note: rec(id, createdAtSec), via });

function fakeIndex(ids: string[], related: (id: string, o: { shown?: ReadonlySet<string>; excluded?: ReadonlySet<string> }) => WalkEdge[] = () => [], gone: string[] = []): WalkIndexView {
  return {
    ids: () => ids,
    note: (id) => (ids.includes(id) && !gone.includes(id) ? rec(id) : undefined),
    related,
  };
}

describe("walk rules", () => {
  it("picks a random start by Fisher–Yates, skipping excluded and vanished ids", () => {
    const index = fakeIndex(["a", "b", "c", "d"], undefined, ["d"]);
    // random 0 swaps each position with the first: [d b c a], [c b d a], [b c d a]; "b" comes first.
    expect(pickRandomStart(index, new Set(), () => 0)).toBe("b");
    expect(pickRandomStart(index, new Set(["b"]), () => 0)).toBe("c");
    expect(pickRandomStart(index, new Set(["a", "b", "c"]), () => 0.5)).toBeNull();
  });

  it.each([
    ["cuts after the nearest present entry", ["a", "b", "c", "d"], ["a", "b"], ["a", "b"]],
    ["skips absent ones", ["a", "b", "c", "d"], ["a"], ["a"]],
    ["leaves only the focus without its edge when none is present", ["a", "b", "c"], [], ["c"]],
  ])("back %s", (_, ids, present, expected) => {
    const path = ids.map((id, i) => entry(id, i ? { from: ids[i - 1], to: id, kind: "text", evidence: "" } : null));
    const out = resolveBackPath(path, (id) => present.includes(id));
    expect(out.map((e) => e.note.id)).toEqual(expected);
    if (present.length === 0) expect(out[0].via).toBeNull();
    else expect(out[out.length - 1].via).toEqual(path[ids.indexOf(expected[expected.length - 1])].via);
  });

  it("restores a stored walk, bridging deleted steps with jump edges", () => {
    const e = (from: string, to: string): WalkEdge => ({ from, to, kind: "text", evidence: "ev", score: 0.5 });
    const steps = [
      { id: "a", via: null },
      { id: "b", via: e("a", "b") },
      { id: "gone", via: e("b", "gone") },
      { id: "c", via: e("gone", "c") },
      { id: "d", via: e("c", "d") },
    ];
    const out = restoreWalkPath(steps, fakeIndex(["a", "b", "c", "d"]));
    expect(out.map((x) => x.via)).toEqual([null, e("a", "b"), { kind: "jump", from: "b", to: "c", evidence: "" }, e("c", "d")]);
    // The first kept step never keeps an edge.
    expect(restoreWalkPath([{ id: "b", via: e("a", "b") }], fakeIndex(["b"]))[0].via).toBeNull();
  });

  it("asks for choices with the path shown and the missing excluded; vanished targets become missing", () => {
    let asked: { shown?: ReadonlySet<string>; excluded?: ReadonlySet<string> } = {};
    const index = fakeIndex(["a", "b", "c", "x"], (id, o) => {
      asked = o;
      return [
        { from: id, to: "c", kind: "text", evidence: "" },
        { from: id, to: "x", kind: "tag", evidence: "t" },
      ];
    }, ["x"]);
    const missing = new Set(["m"]);
    const out = choicesFor(index, "b", [entry("a")], missing);
    expect(out.map((e) => e.to)).toEqual(["c"]);
    expect([...asked.shown!]).toEqual(["a", "b"]);
    expect([...asked.excluded!].sort()).toEqual(["a", "b", "m"]);
    expect(missing.has("x")).toBe(true);
  });
});

describe("walk layout", () => {
  it("sizes cards by lines", () => {
    expect(cardHeightFor(7, true)).toBe(Math.round(38 + 40 + 7 * 20.8 + 4));
    expect(linesFor(164, false)).toBe(6);
    expect(linesFor(120, true)).toBe(2);
    expect(linesFor(90, true)).toBe(1);
    expect(focusLineCount("short", WIDE.focusLines)).toBe(7);
    expect(focusLineCount("字".repeat(21 * 20), WIDE.focusLines)).toBe(13);
    expect(focusLineCount("![img](x.png)\n\n" + "字".repeat(22) + "\n[[memo:abc|链接]]", COMPACT.focusLines)).toBe(5);
  });

  it("places a memo met twice once, and fans choices out right of the focus", () => {
    const cards = layoutCards(["a", "b", "a", "c"], ["d", "b", "e"], "row", WIDE, 300);
    expect(cards.map((c) => [c.id, c.x, c.y])).toEqual([
      ["a", 0, 0],
      ["b", 343, 0],
      ["c", 686, 0],
      ["d", 1029, -95],
      ["e", 1029, 95],
    ]);
    expect(cards.find((c) => c.id === "c")).toMatchObject({ width: 300, height: 300 });
  });

  it("stacks the column layout with a free gap of 70 px (42 compact)", () => {
    const wide = layoutCards(["a", "b"], [], "column", WIDE, 250);
    expect(wide[1].y - (wide[0].y + wide[0].height)).toBe(70);
    const compact = layoutCards(["a", "b", "c"], [], "column", COMPACT, 200);
    expect(compact[2].y - (compact[1].y + compact[1].height)).toBe(42);
  });

  it("draws straight edges between level cards and elbows otherwise", () => {
    const a = { id: "a", x: 0, y: 0, width: 100, height: 100 };
    expect(edgePath(a, { id: "b", x: 200, y: 0.5, width: 100, height: 100 }, false)).toBe("M100,50 L200,50.5");
    expect(edgePath(a, { id: "b", x: 200, y: 100, width: 100, height: 100 }, false)).toBe("M100,50 L138,50 Q150,50 150,62 L150,138 Q150,150 162,150 L200,150");
  });

  it("fits between the floor and 1, and zooms the wheel", () => {
    expect(fitScale({ x: 0, y: 0, width: 2000, height: 500 }, 1000, 800)).toBe(0.82);
    expect(fitScale({ x: 0, y: 0, width: 2000, height: 500 }, 700, 800)).toBe(0.6);
    expect(fitScale({ x: 0, y: 0, width: 500, height: 500 }, 1000, 800)).toBe(1);
    expect(fitScale({ x: 0, y: 0, width: 1100, height: 500 }, 1000, 800)).toBeCloseTo(1000 / 1100);
    expect(wheelFactor(100, 0, false)).toBeCloseTo(Math.exp(-0.2));
    expect(wheelFactor(3, 1, true)).toBeCloseTo(Math.exp(-0.48));
  });
});

describe("walk texts", () => {
  const t = (k: string) => `<${k}>`;
  it.each([
    [{ from: "a", to: "b", kind: "text", evidence: "一句话", score: 0.876 }, "88% <random-walk.relevance> · 一句话"],
    [{ from: "a", to: "b", kind: "tag", evidence: "读书" }, "<random-walk.kind-tag> · #读书"],
    [{ from: "a", to: "b", kind: "reference", evidence: "" }, "<random-walk.kind-reference>"],
  ] as [WalkEdge, string][])("%j", (edge, line) => {
    expect(reasonLine(edge, t)).toBe(line);
  });

  it("sums up a walk", () => {
    const day = (y: number, m: number, d: number, h = 12) => new Date(y, m - 1, d, h).getTime() / 1000;
    const path = [entry("a", null, day(2024, 3, 1)), entry("b", null, day(2024, 3, 5, 23)), entry("c", null, day(2024, 1, 1, 1)), entry("d", null, day(2024, 1, 2))];
    const texts: Record<string, string> = { a: "一 二\n三", b: "😀x", c: "", d: "ab" };
    const r = recapFigures(path, (id) => texts[id]);
    expect(r).toMatchObject({ notes: 4, characters: 3 + 2 + 0 + 2, longestJumpStep: 2, spanDays: 64 });
    const one = recapFigures([entry("a")], () => "x");
    expect(one).toMatchObject({ spanDays: 0, longestJumpStep: null, notes: 1 });
  });
});
