// Moving a marker line: where it lands for drops before, after and inside lines, which occurrence moves,
// and the drops that change nothing.
import { Text } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { markerMove, type MarkerKind } from "./markerMove";

const IMG = "<!--img:attachments/p-->";
const AUDIO = "<!--audio:attachments/a-->";

/** Applies the move to the lines; the caret is shown as "|" in the result. */
function moved(lines: string[], kind: MarkerKind, name: string, occurrence: number, drop: (doc: Text) => number): string[] | null {
  const doc = Text.of(lines);
  const m = markerMove(doc, kind, name, occurrence, drop(doc));
  if (!m) return null;
  let text = doc.toString();
  // Later positions first, so earlier ones hold.
  const specs = (m.changes as { from: number; to?: number; insert?: string }[]).slice().sort((a, b) => b.from - a.from);
  for (const c of specs) text = text.slice(0, c.from) + (c.insert ?? "") + text.slice(c.to ?? c.from);
  return (text.slice(0, m.caret) + "|" + text.slice(m.caret)).split("\n");
}

const start = (n: number) => (doc: Text) => doc.line(n).from;
const end = (n: number) => (doc: Text) => doc.line(n).to;
const inside = (n: number, offset: number) => (doc: Text) => doc.line(n).from + offset;

describe("moving a marker line", () => {
  it.each([
    { what: "down, before a line", lines: [IMG, "one", "two", "three"], drop: start(3), out: ["one", `|${IMG}`, "two", "three"] },
    { what: "down, after the last line", lines: [IMG, "one", "two"], drop: end(3), out: ["one", "two", `|${IMG}`] },
    { what: "up, after a line", lines: ["one", "two", "three", IMG], drop: end(1), out: ["one", `|${IMG}`, "two", "three"] },
    { what: "the last line up to the start", lines: ["one", "two", IMG], drop: start(1), out: [`|${IMG}`, "one", "two"] },
    { what: "into the middle of a paragraph line, splitting it", lines: [IMG, "first half"], drop: inside(2, 5), out: ["first", `|${IMG}`, " half"] },
    { what: "an audio line", lines: ["one", AUDIO, "two", "three"], drop: end(4), out: ["one", "two", "three", `|${AUDIO}`] },
  ])("$what", ({ lines, drop, out }) => {
    const kind: MarkerKind = lines.includes(AUDIO) ? "audio" : "img";
    expect(moved(lines, kind, kind === "audio" ? "attachments/a" : "attachments/p", 0, drop)).toEqual(out);
  });

  it("moves the given occurrence of a marker that stands twice", () => {
    expect(moved([IMG, "one", IMG, "two"], "img", "attachments/p", 1, start(1))).toEqual([`|${IMG}`, IMG, "one", "two"]);
  });

  it.each([
    { what: "a one-line document", lines: [IMG], drop: end(1) },
    { what: "a drop on its own line", lines: ["one", IMG, "two"], drop: inside(2, 3) },
    { what: "a drop at the end of the line before", lines: ["one", IMG, "two"], drop: end(1) },
    { what: "a drop at the start of the line after", lines: ["one", IMG, "two"], drop: start(3) },
    { what: "a marker that is not there", lines: ["one", "two"], drop: end(2) },
    { what: "an occurrence that is not there", lines: [IMG, "one"], drop: end(2), occurrence: 1 },
  ])("nothing moves for $what", ({ lines, drop, occurrence }) => {
    expect(moved(lines, "img", "attachments/p", occurrence ?? 0, drop)).toBeNull();
  });
});
