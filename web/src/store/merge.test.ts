import { describe, expect, it } from "vitest";
import fc from "fast-check";
import { CONFLICT_CLOSE, CONFLICT_OPEN, CONFLICT_SEPARATOR, mergeContentTags, mergeThreeWay, stripConflictMarkers } from "./merge";
import { diffLines } from "./diff";

const L = (...lines: string[]) => lines.join("\n");
const conflict = (local: string[], server: string[]) => [CONFLICT_OPEN, ...local, CONFLICT_SEPARATOR, ...server, CONFLICT_CLOSE];

describe("mergeThreeWay", () => {
  const cases: [string, string, string, string, string][] = [
    ["local equal to server", L("A", "B"), L("A", "X"), L("A", "X"), L("A", "X")],
    ["local equal to base takes the server", L("A", "B"), L("A", "B"), L("A", "S"), L("A", "S")],
    ["server equal to base takes the local", L("A", "B"), L("A", "L"), L("A", "B"), L("A", "L")],
    ["both append: local then server", L("A", "B", "C"), L("A", "B", "C", "L"), L("A", "B", "C", "S"), L("A", "B", "C", "L", "S")],
    ["both insert after the same line", L("A", "B"), L("A", "L", "B"), L("A", "S", "B"), L("A", "L", "S", "B")],
    ["same line changed differently", L("A", "B"), L("A", "B2"), L("A", "B3"), L("A", ...conflict(["B2"], ["B3"]))],
    ["deletion of line 1 touches change of line 2", L("A", "B", "C"), L("B", "C"), L("A", "B2", "C"), L(...conflict(["B"], ["A", "B2"]), "C")],
    ["rule 2: local extends the server", L("A", "B"), L("A", "X", "Y"), L("A", "X"), L("A", "X", "Y")],
    ["rule 2 refused when it revives a removed base line", L("A", "B"), L("X", "B"), L("X"), L(...conflict(["X", "B"], ["X"]))],
    ["server rewrite touching a local insertion", L("A", "B", "C"), L("A", "B", "L", "C"), L("X", "Y", "C"), L("X", "Y", "L", "C")],
    ["empty base: both sides, local first", "", L("l1", "l2"), L("s1"), L("l1", "l2", "s1")],
    ["shared blank line appended once", L("A"), L("A", "", "L"), L("A", "", "S"), L("A", "", "L", "S")],
    ["separate edits both survive", L("a", "b", "c", "d", "e"), L("a", "B", "c", "d", "e"), L("a", "b", "c", "D", "e"), L("a", "B", "c", "D", "e")],
    ["identical deletions", L("a", "b", "c"), L("a", "c"), L("a", "c"), L("a", "c")],
  ];
  it.each(cases)("%s", (_name, base, local, server, expected) => {
    expect(mergeThreeWay(base, local, server).content).toBe(expected);
  });

  it("keeps carriage returns as part of a line", () => {
    expect(mergeThreeWay("a\r\nb", "a\r\nb\r\nc", "a\r\nb").content).toBe("a\r\nb\r\nc");
  });
});

describe("stripConflictMarkers", () => {
  it("keeps the local side of each block", () => {
    const text = L("a", ...conflict(["X"], ["Y"]), "b", ...conflict(["P"], ["Q"]), "c");
    expect(stripConflictMarkers(text)).toBe(L("a", "X", "b", "P", "c"));
  });
  it("closes a run of two opening markers with the second closing marker", () => {
    const text = L("a", CONFLICT_OPEN, CONFLICT_OPEN, "X", CONFLICT_SEPARATOR, "Y", CONFLICT_CLOSE, "Z", CONFLICT_CLOSE, "b");
    expect(stripConflictMarkers(text)).toBe(L("a", "X", "b"));
  });
  it("gives null without an opening marker and keeps malformed blocks as they are", () => {
    expect(stripConflictMarkers("plain\ntext")).toBeNull();
    expect(stripConflictMarkers(L("a", CONFLICT_OPEN, "X", "b"))).toBe(L("a", CONFLICT_OPEN, "X", "b"));
    expect(stripConflictMarkers(L("a", CONFLICT_OPEN, "X", CONFLICT_SEPARATOR, "Y"))).toBe(L("a", CONFLICT_OPEN, "X", CONFLICT_SEPARATOR, "Y"));
  });
});

describe("mergeContentTags", () => {
  it("reads every hashtag, headings included, first appearance first", () => {
    expect(JSON.parse(mergeContentTags("# Title #a\n#b text #a #c/d"))).toEqual(["a", "b", "c/d"]);
  });
});

describe("line diff", () => {
  it("finds a minimal diff on small inputs", () => {
    const hunks = diffLines(L("a", "b", "c", "d"), L("a", "x", "c", "d", "e"));
    expect(hunks).toEqual([
      { oldStart: 1, oldLen: 1, newStart: 1, newLen: 1 },
      { oldStart: 4, oldLen: 0, newStart: 4, newLen: 1 },
    ]);
  });
  it("stays valid on large unrelated texts (cost bound)", () => {
    const a = Array.from({ length: 6000 }, (_, i) => `a${(i * 7919) % 6007}`);
    const b = Array.from({ length: 6000 }, (_, i) => `a${(i * 104729) % 6007}`);
    const hunks = diffLines(a.join("\n"), b.join("\n"));
    // Applying the hunks to the old text must give the new text.
    const out: string[] = [];
    let pos = 0;
    for (const h of hunks) {
      out.push(...a.slice(pos, h.oldStart), ...b.slice(h.newStart, h.newStart + h.newLen));
      pos = h.oldStart + h.oldLen;
    }
    out.push(...a.slice(pos));
    expect(out).toEqual(b);
  });
});

// Texts are lists of distinct-ish short lines; an edit changes, inserts or deletes lines.
const lineArb: fc.Arbitrary<string> = fc.constantFrom("a", "b", "c", "d", "e", "f", "", "g h", "#tag", "- [ ] task");
const textArb = fc.array(lineArb, { minLength: 0, maxLength: 12 });
type Edit = { kind: "set" | "insert" | "delete"; at: number; line: string };
const editArb = fc.record({ kind: fc.constantFrom("set", "insert", "delete") as fc.Arbitrary<Edit["kind"]>, at: fc.nat(), line: fc.string({ maxLength: 4 }) });

function applyEdits(lines: string[], edits: Edit[]): string[] {
  const out = [...lines];
  for (const e of edits) {
    const at = out.length ? e.at % (out.length + (e.kind === "insert" ? 1 : 0)) : 0;
    if (e.kind === "insert") out.splice(at, 0, e.line);
    else if (out.length && e.kind === "set") out[at] = e.line;
    else if (out.length) out.splice(at, 1);
  }
  return out;
}

describe("merge properties", () => {
  it("merging identical edits changes nothing", () => {
    fc.assert(
      fc.property(textArb, fc.array(editArb, { maxLength: 5 }), (base, edits) => {
        const edited = applyEdits(base, edits).join("\n");
        expect(mergeThreeWay(base.join("\n"), edited, edited).content).toBe(edited);
      }),
    );
  });

  it("edits to different lines both survive", () => {
    fc.assert(
      fc.property(
        fc.array(fc.integer({ min: 0, max: 1_000_000 }), { minLength: 4, maxLength: 30 }).map((ns) => [...new Set(ns)].map((n) => `line ${n}`)),
        fc.nat(),
        fc.nat(),
        (base, i, j) => {
          fc.pre(base.length >= 4);
          const a = i % base.length;
          const b = j % base.length;
          fc.pre(Math.abs(a - b) >= 2);
          const local = [...base];
          local[a] = "LOCAL EDIT";
          const server = [...base];
          server[b] = "SERVER EDIT";
          const expected = [...base];
          expected[a] = "LOCAL EDIT";
          expected[b] = "SERVER EDIT";
          expect(mergeThreeWay(base.join("\n"), local.join("\n"), server.join("\n")).content).toBe(expected.join("\n"));
        },
      ),
    );
  });

  it("a conflict never drops either side's text and always carries the markers", () => {
    fc.assert(
      fc.property(textArb, fc.array(editArb, { maxLength: 4 }), fc.array(editArb, { maxLength: 4 }), (base, le, se) => {
        // Compare at text level: the empty list and [""] are the same text.
        const asLines = (ls: string[]) => ls.join("\n").split("\n");
        const local = asLines(applyEdits(base, le));
        const server = asLines(applyEdits(base, se));
        base = asLines(base);
        const merged = mergeThreeWay(base.join("\n"), local.join("\n"), server.join("\n")).content.split("\n");
        const count = (lines: string[]) => lines.reduce((m, l) => m.set(l, (m.get(l) ?? 0) + 1), new Map<string, number>());
        // Every line that one side added (more copies than in the base) is in the result.
        const inBase = count(base);
        const inMerged = count(merged);
        for (const side of [local, server]) {
          for (const [line, n] of count(side)) {
            const added = n - (inBase.get(line) ?? 0);
            if (added > 0) expect(inMerged.get(line) ?? 0).toBeGreaterThanOrEqual(added);
          }
        }
        // Markers appear exactly when no rule resolved a block, and then well formed.
        const opens = merged.filter((l) => l === CONFLICT_OPEN).length;
        expect(merged.filter((l) => l === CONFLICT_SEPARATOR).length).toBeGreaterThanOrEqual(opens);
        expect(merged.filter((l) => l === CONFLICT_CLOSE).length).toBe(opens);
        if (opens > 0) expect(stripConflictMarkers(merged.join("\n"))).not.toBeNull();
      }),
      { numRuns: 500 },
    );
  });
});
