import { describe, expect, it } from "vitest";
import fc from "fast-check";
import { CONFLICT_CLOSE, CONFLICT_OPEN, CONFLICT_SEPARATOR, mergeContentTags, mergeThreeWay, mergeUnits, stripConflictMarkers } from "./merge";
import { cutLines, cutOf, diffCuts, diffLines, diffSeqs, entriesOf, type Hunk } from "./diff";

const L = (...lines: string[]) => lines.join("\n");
const conflict = (local: string[], server: string[]) => [CONFLICT_OPEN, ...local, CONFLICT_SEPARATOR, ...server, CONFLICT_CLOSE];
const isMarker = (line: string) => line === CONFLICT_OPEN || line === CONFLICT_SEPARATOR || line === CONFLICT_CLOSE;

/** Marker lines outside the one well-formed shape (opening, separator, closing, nothing nested). */
function strayMarkers(text: string): number {
  let strays = 0;
  let open: string[] = [];
  for (const line of text.split("\n")) {
    if (!isMarker(line)) continue;
    const expected = [CONFLICT_OPEN, CONFLICT_SEPARATOR, CONFLICT_CLOSE][open.length];
    if (line === expected) open = open.length === 2 ? [] : [...open, line];
    else {
      strays += open.length + 1;
      open = line === CONFLICT_OPEN ? [line] : [];
      if (line === CONFLICT_OPEN) strays--;
    }
  }
  return strays + open.length;
}

describe("mergeThreeWay", () => {
  const cases: [string, string, string, string, string][] = [
    ["local equal to server", L("A", "B"), L("A", "X"), L("A", "X"), L("A", "X")],
    ["local equal to base takes the server", L("A", "B"), L("A", "B"), L("A", "S"), L("A", "S")],
    ["server equal to base takes the local", L("A", "B"), L("A", "L"), L("A", "B"), L("A", "L")],
    ["both append: local then server", L("A", "B", "C"), L("A", "B", "C", "L"), L("A", "B", "C", "S"), L("A", "B", "C", "L", "S")],
    ["both insert after the same line", L("A", "B"), L("A", "L", "B"), L("A", "S", "B"), L("A", "L", "S", "B")],
    ["same line changed differently", L("A", "B"), L("A", "B2"), L("A", "B3"), L("A", ...conflict(["B2"], ["B3"]))],
    ["deletion of line 1 touches change of line 2", L("A", "B", "C"), L("B", "C"), L("A", "B2", "C"), L(...conflict(["B"], ["A", "B2"]), "C")],
    ["a side that extends the other wins", L("A", "B"), L("A", "X", "Y"), L("A", "X"), L("A", "X", "Y")],
    ["no side wins by extension when it revives a removed base line", L("A", "B"), L("X", "B"), L("X"), L(...conflict(["X", "B"], ["X"]))],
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

// Texts that carry blocks from an earlier merge are merged as they stand: no line of either half is lost
// unless a side deleted it, and markers come out balanced and never nested.
describe("merging texts with blocks from an earlier merge", () => {
  const block = conflict(["B's line"], ["A's line"]);
  const cases: [string, string, string, string, string][] = [
    // The block synced everywhere; then unrelated edits above (local) and below (server).
    ["block on both sides, edits above and below", L("top", ...block, "end"), L("top B", ...block, "end"), L("top", ...block, "end A"), L("top B", ...block, "end A")],
    ["local edits its server half, server edits below", L("top", ...block, "end"), L("top", ...conflict(["B's line"], ["A's line, fixed"]), "end"), L("top", ...block, "end A"), L("top", ...conflict(["B's line"], ["A's line, fixed"]), "end A")],
    ["server edits the local half, local edits above", L("top", ...block, "end"), L("top B", ...block, "end"), L("top", ...conflict(["B's line!"], ["A's line"]), "end"), L("top B", ...conflict(["B's line!"], ["A's line"]), "end")],
    ["each side edits a different half", L("top", ...block, "end"), L("top", ...conflict(["B2"], ["A's line"]), "end"), L("top", ...conflict(["B's line"], ["A2"]), "end"), L("top", ...conflict(["B2"], ["A2"]), "end")],
    // Only the local row holds the block (merged, not yet pushed); its base is the server's earlier text.
    ["block on the local side only, server appends", L("top", "A's line", "end"), L("top", ...block, "end"), L("top", "A's line", "end", "more"), L("top", ...block, "end", "more")],
    ["block on the server side only, local edits above", L("top", "B's line", "end"), L("top B", "B's line", "end"), L("top", ...conflict(["A's line"], ["B's line"]), "end"), L("top B", ...conflict(["A's line"], ["B's line"]), "end")],
    ["the user resolves the block, the other side edits elsewhere", L("top", ...block, "mid", "end"), L("top", "A's line", "mid", "end"), L("top", ...block, "mid", "end A"), L("top", "A's line", "mid", "end A")],
    ["the user resolves the block, the other side edits the next line", L("top", ...block, "end"), L("top", "A's line", "end"), L("top", ...block, "end A"), L("top", ...conflict(["A's line", "end"], ["B's line", "A's line", "end A"]))],
    ["two blocks, edits between and inside them", L("a", ...conflict(["X"], ["Y"]), "b", ...conflict(["P"], ["Q"]), "c"), L("a", ...conflict(["X"], ["Y2"]), "b local", ...conflict(["P"], ["Q"]), "c"), L("a", ...conflict(["X"], ["Y"]), "b", ...conflict(["P"], ["Q2"]), "c"), L("a", ...conflict(["X"], ["Y2"]), "b local", ...conflict(["P"], ["Q2"]), "c")],
    // New conflicts that fall on an old block become one flat block holding every line of both sides.
    ["both edit the same line of a half", L("top", ...block, "end"), L("top", ...conflict(["B1"], ["A's line"]), "end"), L("top", ...conflict(["B2"], ["A's line"]), "end"), L("top", ...conflict(["B1", "A's line"], ["B2", "A's line"]), "end")],
    ["one side resolves the block, the other edits inside it", L("top", ...block, "end"), L("top", "B's line", "end"), L("top", ...conflict(["B's line"], ["A's line 2"]), "end"), L("top", ...conflict(["B's line"], ["B's line", "A's line 2"]), "end")],
    ["a local block meets a server change of the same line", L("top", "A's line", "end"), L("top", ...block, "end"), L("top", "A's line 3", "end"), L("top", ...conflict(["B's line", "A's line"], ["A's line 3"]), "end")],
  ];
  it.each(cases)("%s", (_name, base, local, server, expected) => {
    const merged = mergeThreeWay(base, local, server).content;
    expect(merged).toBe(expected);
    expect(strayMarkers(merged)).toBe(0);
  });

  it("keeps an old block the local side leaves untouched when the server edits its other half (the stored text is merged, not its local side)", () => {
    // What used to lose the server half: the local side reduced to its own half read as a deletion.
    const base = L("x", ...conflict(["mine"], ["theirs"]), "y");
    const local = L("x edited", ...conflict(["mine"], ["theirs"]), "y");
    const server = L("x", ...conflict(["mine"], ["theirs"]), "y", "z");
    expect(mergeThreeWay(base, local, server).content).toBe(L("x edited", ...conflict(["mine"], ["theirs"]), "y", "z"));
    expect(stripConflictMarkers(local)).toBeNull();
  });
});

describe("bad input", () => {
  // Marker lines that form no block (typed by hand, half blocks, nested or unbalanced runs, CRLF) are
  // ordinary lines: kept where no side removed them, and the merge never throws.
  const O = CONFLICT_OPEN;
  const E = CONFLICT_SEPARATOR;
  const C = CONFLICT_CLOSE;
  const texts: [string, string][] = [
    ["a lone separator (a setext heading)", L("Title", E, "text")],
    ["an opening without its close", L("a", O, "x", "b")],
    ["a half block", L("a", O, "x", E, "y")],
    ["a closing before its opening", L("a", C, "x", E, "y", O, "b")],
    ["nested blocks", L("a", O, O, "x", E, "y", C, "z", C, "b")],
    ["a block with two separators", L("a", O, "x", E, "y", E, "z", C, "b")],
    ["CRLF lines and a CRLF block", L("a\r", `${O}\r`, "x\r", `${E}\r`, "y\r", `${C}\r`, "b")],
  ];
  it.each(texts)("%s: edits above and below are merged and every line stays", (_name, text) => {
    const lines = text.split("\n");
    const local = ["local top", ...lines].join("\n");
    const server = [...lines, "server end"].join("\n");
    expect(mergeThreeWay(text, local, server).content).toBe(["local top", ...lines, "server end"].join("\n"));
  });
  it.each(texts)("%s: a conflict next to it keeps every line of both sides", (_name, text) => {
    const local = `${text}\nlocal`;
    const server = `${text}\nserver`;
    const merged = mergeThreeWay(`${text}\nbase`, local, server).content.split("\n");
    for (const line of [...text.split("\n"), "local", "server"]) expect(merged).toContain(line);
  });
});

describe("mergeContentTags", () => {
  it("reads every hashtag, headings included, first appearance first", () => {
    expect(JSON.parse(mergeContentTags("# Title #a\n#b text #a #c/d"))).toEqual(["a", "b", "c/d"]);
  });
});

/** Applies hunks to the old lines. */
function applyHunks(a: string[], b: string[], hunks: Hunk[]): string[] {
  const out: string[] = [];
  let pos = 0;
  for (const h of hunks) {
    out.push(...a.slice(pos, h.oldStart), ...b.slice(h.newStart, h.newStart + h.newLen));
    pos = h.oldStart + h.oldLen;
  }
  out.push(...a.slice(pos));
  return out;
}

function lcsLength(a: string[], b: string[]): number {
  let prev = new Array<number>(b.length + 1).fill(0);
  for (const x of a) {
    const row = [0];
    for (let j = 0; j < b.length; j++) row.push(x === b[j] ? prev[j] + 1 : Math.max(prev[j + 1], row[j]));
    prev = row;
  }
  return prev[b.length];
}

describe("line diff", () => {
  it("gives a valid, minimal diff for few edits (greedy search) and many (bisection)", () => {
    // Long unrelated sequences take more edits than the greedy search is allowed.
    const seq = fc.array(fc.constantFrom("a", "b", "c", "d", "e", "", "f g"), { maxLength: 200, size: "max" });
    fc.assert(
      fc.property(seq, fc.array(editArb, { maxLength: 6 }), seq, fc.boolean(), (a, edits, other, unrelated) => {
        const b = unrelated ? other : applyEdits(a, edits);
        const hunks = diffSeqs(a, b);
        expect(applyHunks(a, b, hunks)).toEqual(b);
        const changed = hunks.reduce((n, h) => n + h.oldLen + h.newLen, 0);
        expect(changed).toBe(a.length + b.length - 2 * lcsLength(a, b));
      }),
      { numRuns: 400 },
    );
  });

  it("finds the same edits on texts cut into offsets as on arrays of lines", () => {
    // Lines of equal length, blank lines and carriage returns, so that runs compared as slices of the texts
    // meet spans of equal length that differ, and the texts' first and last lines.
    const line = fc.constantFrom("a", "b", "c", "", "ab", "ba", "a\r", "f g");
    const seq = fc.array(line, { maxLength: 120, size: "max" });
    fc.assert(
      fc.property(seq, fc.array(editArb, { maxLength: 6 }), seq, fc.boolean(), (a, edits, other, unrelated) => {
        const b = unrelated ? other : applyEdits(a, edits);
        expect(diffCuts(cutOf(a), cutOf(b))).toEqual(diffSeqs(a, b));
        if (a.length && b.length) expect(diffCuts(cutLines(a.join("\n")), cutLines(b.join("\n")))).toEqual(diffSeqs(a, b));
      }),
      { numRuns: 600 },
    );
  });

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
    expect(applyHunks(a, b, hunks)).toEqual(b);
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
        expect(strayMarkers(merged.join("\n"))).toBe(0);
      }),
      { numRuns: 500 },
    );
  });
});

// Texts as an earlier merge and a user leave them: plain lines and well-formed blocks. An edit changes,
// inserts or deletes a line, edits inside a half, resolves a block (keeps one half or drops it) or is
// another merge that wrote a new block.
type Item = string | { local: string[]; server: string[] };
type DocEdit = { kind: number; at: number; half: boolean; line: string };
const docEditArb = fc.record({ kind: fc.integer({ min: 0, max: 7 }), at: fc.nat(), half: fc.boolean(), line: lineArb });
const itemArb: fc.Arbitrary<Item> = fc.oneof(
  { weight: 4, arbitrary: lineArb },
  { weight: 1, arbitrary: fc.record({ local: fc.array(lineArb, { maxLength: 3 }), server: fc.array(lineArb, { maxLength: 3 }) }) },
);
const docArb = fc.array(itemArb, { maxLength: 10 });

const render = (doc: Item[]) => doc.flatMap((it) => (typeof it === "string" ? [it] : conflict(it.local, it.server)));

function applyDocEdits(doc: Item[], edits: DocEdit[], fresh: () => string): Item[] {
  const out = doc.map((it) => (typeof it === "string" ? it : { local: [...it.local], server: [...it.server] }));
  for (const e of edits) {
    const at = e.at % (out.length + 1);
    const it = out[at];
    const line = fresh() || e.line;
    if (e.kind === 0 || at === out.length) out.splice(at, 0, line);
    else if (e.kind === 1) out.splice(at, 1);
    else if (typeof it === "string") out[at] = e.kind === 7 ? { local: [line], server: [it] } : line;
    else {
      const half = e.half ? it.local : it.server;
      const i = e.at % (half.length + 1);
      if (e.kind === 2) half.splice(i, 0, line);
      else if (e.kind === 3) half.splice(i, 1);
      else if (e.kind === 4 && i < half.length) half[i] = line;
      else out.splice(at, 1, ...half);
    }
  }
  return out;
}

function countLines(lines: string[]): Map<string, number> {
  const m = new Map<string, number>();
  for (const l of lines) if (!isMarker(l)) m.set(l, (m.get(l) ?? 0) + 1);
  return m;
}

/** Every line a side added (more copies than the base holds) is in the merged text. */
function expectAddedLinesKept(base: string, sides: string[], merged: string) {
  const inBase = countLines(base.split("\n"));
  const inMerged = countLines(merged.split("\n"));
  for (const side of sides) {
    for (const [line, n] of countLines(side.split("\n"))) {
      const added = n - (inBase.get(line) ?? 0);
      if (added > 0) expect(inMerged.get(line) ?? 0, line).toBeGreaterThanOrEqual(added);
    }
  }
}

describe("merge properties with blocks from earlier merges", () => {
  it("well-formed texts merge to a well-formed text that keeps every added line", () => {
    fc.assert(
      fc.property(docArb, fc.array(docEditArb, { maxLength: 4 }), fc.array(docEditArb, { maxLength: 4 }), (doc, le, se) => {
        const base = render(doc).join("\n");
        const local = render(applyDocEdits(doc, le, () => "")).join("\n");
        const server = render(applyDocEdits(doc, se, () => "")).join("\n");
        const merged = mergeThreeWay(base, local, server).content;
        expect(strayMarkers(merged)).toBe(0);
        expectAddedLinesKept(base, [local, server], merged);
      }),
      { numRuns: 1500 },
    );
  });

  it("a line of the base that neither side deleted is never lost", () => {
    fc.assert(
      fc.property(docArb, fc.array(docEditArb, { maxLength: 4 }), fc.array(docEditArb, { maxLength: 4 }), (doc, le, se) => {
        // Distinct lines, so that "kept by both sides" is a matter of identity, not of counts.
        let n = 0;
        const fresh = () => `line ${n++}`;
        const unique: Item[] = doc.map((it) => (typeof it === "string" ? fresh() : { local: it.local.map(fresh), server: it.server.map(fresh) }));
        const base = render(unique);
        const local = render(applyDocEdits(unique, le, fresh));
        const server = render(applyDocEdits(unique, se, fresh));
        const merged = new Set(mergeThreeWay(base.join("\n"), local.join("\n"), server.join("\n")).content.split("\n"));
        for (const line of base) if (!isMarker(line) && local.includes(line) && server.includes(line)) expect(merged.has(line), line).toBe(true);
      }),
      { numRuns: 1500 },
    );
  });

  it("texts with stray, nested or CRLF markers never throw and keep every added line", () => {
    const soupLine = fc.oneof(lineArb, fc.constantFrom(CONFLICT_OPEN, CONFLICT_SEPARATOR, CONFLICT_CLOSE, `${CONFLICT_OPEN}\r`, `${CONFLICT_SEPARATOR}\r`, "x\r"));
    const soupEdit = fc.record({ kind: fc.constantFrom("set", "insert", "delete") as fc.Arbitrary<Edit["kind"]>, at: fc.nat(), line: soupLine });
    fc.assert(
      fc.property(fc.array(soupLine, { maxLength: 14 }), fc.array(soupEdit, { maxLength: 5 }), fc.array(soupEdit, { maxLength: 5 }), (base, le, se) => {
        const local = applyEdits(base, le).join("\n");
        const server = applyEdits(base, se).join("\n");
        const merged = mergeThreeWay(base.join("\n"), local, server).content;
        expectAddedLinesKept(base.join("\n"), [local, server], merged);
      }),
      { numRuns: 1500 },
    );
  });
});

/** The units of a text read line by line: a block is an opening line whose next two marker lines close it. */
function unitsByLines(text: string): string[] {
  const lines = text.split("\n");
  const markers = lines.flatMap((line, i) => (isMarker(line) ? [i] : []));
  const blockEnd = new Map<number, number>();
  for (let k = 0; k + 2 < markers.length; k++) {
    const [o, e, c] = [markers[k], markers[k + 1], markers[k + 2]].map((i) => lines[i]);
    if (o === CONFLICT_OPEN && e === CONFLICT_SEPARATOR && c === CONFLICT_CLOSE) {
      blockEnd.set(markers[k], markers[k + 2]);
      k += 2;
    }
  }
  const out: string[] = [];
  for (let i = 0; i < lines.length; i++) {
    const end = blockEnd.get(i);
    if (end === undefined) out.push(lines[i]);
    else {
      out.push(lines.slice(i, end + 1).join("\n"));
      i = end;
    }
  }
  return out;
}

describe("the units a text is merged in", () => {
  const O = CONFLICT_OPEN;
  const E = CONFLICT_SEPARATOR;
  const C = CONFLICT_CLOSE;
  const texts: [string, string][] = [
    ["no block", L("a", "b", "")],
    ["the empty text", ""],
    ["a block alone", L(O, "x", E, "y", C)],
    ["a block first and a block last", L(O, "x", E, "y", C, "mid", O, "p", E, "q", C)],
    ["two blocks next to each other", L("a", O, "x", E, "y", C, O, "p", E, "q", C, "b")],
    ["a blank line between blocks and after the last", L(O, "x", E, C, "", O, E, "q", C, "")],
    ["a stray opening before a block", L("a", O, "b", O, "x", E, "y", C)],
    ["a half block before a block", L(O, "a", E, "b", O, "x", E, "y", C)],
    ["a separator and a closing before any opening", L(E, C, O, "x", E, "y", C, C)],
    ["marker text inside longer lines", L(`${O} x`, `x ${O}`, `${E}=`, O, "x", E, "y", `${C} `, "z")],
    ["CRLF markers", L(`${O}\r`, "x\r", `${E}\r`, "y\r", `${C}\r`, "b")],
    ["nested blocks", L(O, O, "x", E, "y", C, "z", C)],
  ];
  it.each(texts)("%s: the same units as read line by line", (_name, text) => {
    const units = entriesOf(mergeUnits(text));
    expect(units).toEqual(unitsByLines(text));
    expect(units.join("\n")).toBe(text);
  });
  it("the same units as read line by line, for any lines", () => {
    const line = fc.oneof(lineArb, fc.constantFrom(CONFLICT_OPEN, CONFLICT_SEPARATOR, CONFLICT_CLOSE, `${CONFLICT_OPEN}\r`, "x\r"));
    fc.assert(
      fc.property(fc.array(line, { maxLength: 30 }), (lines) => {
        const text = lines.join("\n");
        expect(entriesOf(mergeUnits(text))).toEqual(unitsByLines(text));
      }),
      { numRuns: 1500 },
    );
  });
});

/** The items of a well-formed text. */
function parseDoc(text: string): Item[] {
  const lines = text.split("\n");
  const out: Item[] = [];
  for (let i = 0; i < lines.length; i++) {
    if (lines[i] !== CONFLICT_OPEN) {
      out.push(lines[i]);
      continue;
    }
    const sep = lines.indexOf(CONFLICT_SEPARATOR, i);
    const close = lines.indexOf(CONFLICT_CLOSE, sep);
    out.push({ local: lines.slice(i + 1, sep), server: lines.slice(sep + 1, close) });
    i = close;
  }
  return out;
}

describe("repeated merges between devices", () => {
  it("never leave a stray or nested marker, however often blocks are merged again", () => {
    // Each step: a device edits, and sometimes pushes (merging first when another device pushed meanwhile).
    const step = fc.record({ device: fc.nat({ max: 2 }), edits: fc.array(docEditArb, { maxLength: 3 }), push: fc.boolean() });
    fc.assert(
      fc.property(docArb, fc.array(step, { minLength: 2, maxLength: 16 }), (doc, steps) => {
        let server = render(doc).join("\n");
        const devices = [0, 1, 2].map(() => ({ base: server, text: server }));
        for (const { device, edits, push } of steps) {
          const d = devices[device];
          d.text = render(applyDocEdits(parseDoc(d.text), edits, () => "")).join("\n");
          if (!push) continue;
          if (d.base !== server) d.text = mergeThreeWay(d.base, d.text, server).content;
          expect(strayMarkers(d.text)).toBe(0);
          server = d.base = d.text;
          // Devices without edits of their own take the new copy.
          for (const other of devices) if (other.text === other.base) other.text = other.base = server;
        }
      }),
      { numRuns: 1000 },
    );
  });
});
