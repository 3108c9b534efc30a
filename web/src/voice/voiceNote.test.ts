import { describe, expect, it } from "vitest";
import { writeAiCache } from "../format";
import { cachedVoiceAi, clipVoiceNoteModel, toggleMark, transcriptBody, voiceAnchorInputOf, voiceAttachmentOf, voiceNoteModel } from "./voiceNote";
import { layoutMindmap, MIN_WIDTH, BOX_HEIGHT, ROW_GAP } from "./ai/mindmapLayout";

const timeline = (...texts: string[]) => JSON.stringify({ sentences: texts.map((text, i) => ({ text, start: i * 3, end: i * 3 + 2 })) });

describe("voice attachment", () => {
  const audio = (name: string, voiceTimeline = "", type = "audio/webm") => ({ name, type, voiceTimeline });
  const cases = [
    { name: "the one whose timeline is the text", content: "Second take.", list: [audio("a", timeline("First take.")), audio("b", timeline("Second", "take."))], want: "b" },
    { name: "else the first with a timeline", content: "Other text.", list: [audio("a"), audio("b", timeline("x")), audio("c", timeline("y"))], want: "b" },
    { name: "else the first audio", content: "t", list: [{ name: "p", type: "image/png", voiceTimeline: "" }, audio("a"), audio("b")], want: "a" },
    { name: "none without audio", content: "t", list: [{ name: "p", type: "image/png", voiceTimeline: "" }], want: undefined },
  ];
  it.each(cases)("$name", ({ content, list, want }) => {
    expect(voiceAttachmentOf(content, list)?.name).toBe(want);
  });

  it("gives the editor's chip input only for a recording with a timeline", () => {
    expect(voiceAnchorInputOf("x", [audio("a")])).toBeNull();
    expect(voiceAnchorInputOf("x", [{ ...audio("a", timeline("x")), voiceMarks: [2, Number.NaN] }])).toEqual({
      attachmentName: "a",
      sentences: [{ text: "x", start: 0, end: 2 }],
      marks: [2],
    });
  });
});

describe("voice note model", () => {
  const a = { name: "a", type: "audio/webm", voiceTimeline: timeline("One.", "Two.") };
  it.each([
    { name: "text as recorded", content: "One. Two.\n\n<!--audio:attachments/a-->", matches: true, aligned: false },
    { name: "edited text with the same paragraph count aligns", content: "One, edited heavily.", matches: false, aligned: true },
    { name: "text with nothing of the speech left", content: "Totally new.\n\nMore new.", matches: false, aligned: false },
  ])("$name", ({ content, matches, aligned }) => {
    const m = voiceNoteModel(content, [a])!;
    expect(m.matches).toBe(matches);
    expect(!!m.alignment).toBe(aligned);
  });

  it("reads the cache line before a summary block, and strips both from the transcript", () => {
    const block = "> **Summary · AI**\n> Gist\n> - one\n> - two\n\nOne. Two.";
    const withCache = writeAiCache(block, { summary: { gist: "cached", points: ["p"] } });
    expect(cachedVoiceAi(block).summary?.gist).toBe("Gist");
    expect(cachedVoiceAi(withCache).summary?.gist).toBe("cached");
    expect(transcriptBody(withCache)).toBe("One. Two.");
  });
});

describe("mark toggle", () => {
  it.each([
    { marks: [], time: 4, want: [4] },
    { marks: [1, 9], time: 5, want: [1, 5, 9] },
    { marks: [4], time: 4.5, want: [] },
    { marks: [4], time: 4.6, want: [] },
    { marks: [4], time: 4.61, want: [4, 4.61] },
  ])("$marks at $time -> $want", ({ marks, time, want }) => {
    expect(toggleMark(marks, time)).toEqual(want);
  });
});

describe("mind map layout", () => {
  const measure = (text: string) => text.length * 7;
  const map = { root: "R", branches: [{ title: "Branch one with a long title", children: ["c1", "c2"] }, { title: "B", children: ["c3"] }] };
  it("keeps the minimum widths, grows with the text, and puts rows a fixed gap apart", () => {
    const l = layoutMindmap(map, measure);
    const by = (id: string) => l.nodes.find((n) => n.id === id)!;
    expect(by("root").w).toBe(MIN_WIDTH.root);
    expect(by("b1").w).toBe(MIN_WIDTH.branch);
    expect(by("b0").w).toBeGreaterThan(MIN_WIDTH.branch);
    expect(by("c0.0").w).toBe(MIN_WIDTH.child);
    expect(by("c0.1").y - by("c0.0").y).toBe(BOX_HEIGHT + ROW_GAP);
    // a branch sits in the middle of its children; children stand right of every branch
    expect(by("b0").y).toBe((by("c0.0").y + by("c0.1").y) / 2);
    expect(by("c1.0").x).toBeGreaterThanOrEqual(by("b0").x + by("b0").w);
    expect(l.edges.map((e) => `${e.from}>${e.to}`).sort()).toEqual(["b0>c0.0", "b0>c0.1", "b1>c1.0", "root>b0", "root>b1"]);
  });

  it("a folded branch takes one row and drops its children", () => {
    const l = layoutMindmap(map, measure, new Set([0]));
    expect(l.nodes.filter((n) => n.kind === "child").map((n) => n.text)).toEqual(["c3"]);
    expect(l.nodes.find((n) => n.id === "b0")!.folded).toBe(true);
    expect(l.height).toBe(2 * BOX_HEIGHT + ROW_GAP);
  });
});

describe("a clipped article's voice note", () => {
  it("takes the first recording even without a timeline, and none without audio", () => {
    const list = [{ name: "p", type: "image/png" }, { name: "a", type: "audio/mpeg", voiceMarks: [9, 2] }];
    expect(voiceNoteModel("Article text.", list)).toBeNull();
    const m = clipVoiceNoteModel("Article text.", list)!;
    expect([m.attachment.name, m.sentences, m.marks, m.matches, m.alignment]).toEqual(["a", [], [2, 9], false, null]);
    expect(clipVoiceNoteModel("Article text.", [{ name: "p", type: "image/png" }])).toBeNull();
  });
});
