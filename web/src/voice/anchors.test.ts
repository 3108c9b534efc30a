import { describe, expect, it } from "vitest";
import {
  anchorTimeText,
  blankedLines,
  groupVoiceSegments,
  hasReliableVoiceMatch,
  layoutVoiceAnchors,
  matchParagraphsToSegments,
  splitSpeechParagraphs,
  textSimilarity,
  type VoiceSentence,
} from "./anchors";

const s = (text: string, start: number, end: number): VoiceSentence => ({ text, start, end });

// Three stretches of speech, split by silences of 5 s.
const THREE = [
  s("We met the supplier today.", 0, 3),
  s("Prices go up in March.", 3.2, 6),
  s("Next we compare two other offers.", 11, 15),
  s("Anna writes to both of them.", 15.5, 18),
  s("Finally the budget needs a review.", 24, 28),
];

describe("groupVoiceSegments", () => {
  const cases: Array<{ name: string; sentences: VoiceSentence[]; marks: number[]; want: Array<{ start: number; end: number; n: number; marks: number[] }> }> = [
    {
      name: "silences of 4 s or more break; a mark at a sentence's exact end joins it; a mark in the silence joins the segment before",
      sentences: THREE,
      marks: [6, 8.5, 15.5],
      want: [
        { start: 0, end: 6, n: 2, marks: [6, 8.5] },
        { start: 11, end: 18, n: 2, marks: [15.5] },
        { start: 24, end: 28, n: 1, marks: [] },
      ],
    },
    {
      name: "a paragraph that has run 10 s breaks without a silence",
      sentences: [s("a", 0, 4), s("b", 4.5, 8), s("c", 8.5, 10.5), s("d", 11, 12)],
      marks: [],
      want: [
        { start: 0, end: 10.5, n: 3, marks: [] },
        { start: 11, end: 12, n: 1, marks: [] },
      ],
    },
    {
      name: "a mark before any speech opens the segment, whose start moves to its first sentence and end covers the mark",
      sentences: [s("a", 2, 3)],
      marks: [1],
      want: [{ start: 2, end: 3, n: 1, marks: [1] }],
    },
    {
      name: "marks after the last sentence go to the last segment; unsorted and non-finite marks are cleaned",
      sentences: [s("a", 0, 2)],
      marks: [30, Number.NaN, 20],
      want: [{ start: 0, end: 2, n: 1, marks: [20, 30] }],
    },
    {
      name: "marks without speech make a segment of their own",
      sentences: [],
      marks: [5, 3],
      want: [{ start: 3, end: 5, n: 0, marks: [3, 5] }],
    },
  ];
  it.each(cases)("$name", ({ sentences, marks, want }) => {
    const got = groupVoiceSegments(sentences, marks).map((g) => ({ start: g.start, end: g.end, n: g.sentences.length, marks: g.marks }));
    expect(got).toEqual(want);
  });
});

describe("splitSpeechParagraphs", () => {
  const cases: Array<{ name: string; text: string; want: Array<{ head: number; lines: number[]; speech: number[] }> }> = [
    {
      name: "blank lines separate paragraphs",
      text: "one\ntwo\n\nthree",
      want: [
        { head: 0, lines: [0, 1], speech: [0, 1] },
        { head: 3, lines: [3], speech: [3] },
      ],
    },
    {
      name: "a hashtag-only line belongs to no paragraph",
      text: "one\n\n#work #idea\n\ntwo",
      want: [
        { head: 0, lines: [0], speech: [0] },
        { head: 4, lines: [4], speech: [4] },
      ],
    },
    {
      name: "a heading line is text, not a hashtag line",
      text: "# Title\n\nbody",
      want: [
        { head: 0, lines: [0], speech: [0] },
        { head: 2, lines: [2], speech: [2] },
      ],
    },
    {
      name: "code joins the current paragraph and is no speech",
      text: "text\n```\n#x\n\n```\nafter",
      want: [
        { head: 0, lines: [0, 1, 2, 3, 4], speech: [0] },
        { head: 5, lines: [5], speech: [5] },
      ],
    },
    {
      name: "code after a blank line joins the previous paragraph; a shorter fence does not close",
      text: "text\n\n~~~~\n~~~\n~~~~\n\nnext",
      want: [
        { head: 0, lines: [0, 2, 3, 4], speech: [0] },
        { head: 6, lines: [6], speech: [6] },
      ],
    },
    {
      name: "code before any paragraph waits for the next one, which starts at the code",
      text: "```\ncode\n```\n\nfirst",
      want: [{ head: 0, lines: [0, 1, 2, 4], speech: [4] }],
    },
    {
      name: "a fence indented four spaces is not a fence",
      text: "    ```\nstill text",
      want: [{ head: 0, lines: [0, 1], speech: [0, 1] }],
    },
  ];
  it.each(cases)("$name", ({ text, want }) => {
    expect(splitSpeechParagraphs(text.split("\n"))).toEqual(want);
  });

  it("blanks the summary block, audio markers and cache lines before splitting", () => {
    const text = [
      "> **Summary · AI**",
      "> Gist line",
      "> - one",
      "> - two",
      "",
      "We met the supplier today.",
      "<!--audio:attachments/a1-->",
      "Prices go up.",
      "",
      "<!--voice-ai-cache:e30-->",
    ].join("\n");
    const lines = blankedLines(text);
    expect(lines.slice(0, 4)).toEqual(["", "", "", ""]);
    expect(lines[6]).toBe("");
    expect(lines[9]).toBe("");
    const paras = splitSpeechParagraphs(lines);
    expect(paras.map((p) => p.lines)).toEqual([[5], [7]]);
  });
});

describe("matchParagraphsToSegments", () => {
  const segs = groupVoiceSegments(THREE, []);
  const texts = segs.map((g) => g.sentences.map((x) => x.text).join(" "));
  const cases: Array<{ name: string; paragraphs: string[]; want: number[]; reliable: boolean }> = [
    { name: "equal counts map one to one, whatever the text", paragraphs: ["x", "totally rewritten", "z"], want: [0, 1, 2], reliable: true },
    { name: "no paragraphs", paragraphs: [], want: [], reliable: false },
    {
      name: "an extra paragraph: exact texts (white space aside) still find their segments",
      paragraphs: [texts[0]!.replace(/ /g, "  "), "A note I typed myself.", texts[1]!, texts[2]!],
      want: [0, -1, 1, 2],
      reliable: true,
    },
    {
      name: "merged paragraphs: the rest match by similarity",
      paragraphs: [texts[0]! + " " + texts[1]!, texts[2]!.replace("budget", "budgets")],
      // the longer segment still reaches 0.7 against the merged paragraph; the shorter one does not
      want: [1, 2],
      reliable: true,
    },
    {
      name: "fewer than half of the segments found: not reliable",
      paragraphs: [texts[0]!, "I rewrote all of this.", "Nothing here was said.", "Nor here."],
      want: [0, -1, -1, -1],
      reliable: false,
    },
    {
      name: "two of three found by similarity is reliable",
      paragraphs: [texts[0]!.replace("today", "this morning"), "unrelated words here", "something else again", texts[2]!.replace("needs", "should get")],
      want: [0, -1, -1, 2],
      reliable: true,
    },
    {
      name: "the cursor moves past a match: an earlier paragraph is never taken by a later segment",
      paragraphs: [texts[1]!, texts[0]!, "filler", "more filler"],
      want: [-1, 0, -1, -1],
      reliable: false,
    },
  ];
  it.each(cases)("$name", ({ paragraphs, want, reliable }) => {
    const got = matchParagraphsToSegments(paragraphs, segs);
    expect(got.voiceByParagraph).toEqual(want);
    expect(got.reliable).toBe(reliable);
  });

  it("nothing matches with no segments", () => {
    expect(matchParagraphsToSegments(["a", "b"], [])).toEqual({ voiceByParagraph: [-1, -1], reliable: false });
  });

  it.each([
    ["abc", "abc", 1],
    ["abc", "", 0],
    ["abcd", "abxd", 0.75],
    ["会议改到周四", "会议改到周三", 10 / 12],
  ])("similarity of %j and %j is %d", (a, b, want) => {
    expect(textSimilarity(a, b)).toBeCloseTo(want, 10);
  });
});

describe("hasReliableVoiceMatch", () => {
  const paragraphs = [
    "We met the supplier today. Prices go up in March.",
    "Next we compare two other offers. Anna writes to both of them.",
    "Finally the budget needs a review.",
  ];
  const cases: Array<{ name: string; text: string; want: boolean }> = [
    { name: "the transcript as written", text: paragraphs.join("\n\n"), want: true },
    { name: "a hashtag line between paragraphs breaks nothing", text: `${paragraphs[0]}\n\n#supplier\n\n${paragraphs[1]}\n\n${paragraphs[2]}`, want: true },
    { name: "two paragraphs merged, the third kept", text: `${paragraphs[0]} ${paragraphs[1]}\n\n${paragraphs[2]}`, want: true },
    { name: "mostly rewritten", text: `${paragraphs[2]}\n\nA line I added.\n\nAnd another.\n\nAnd a fourth.`, want: false },
    { name: "empty text", text: "", want: false },
  ];
  it.each(cases)("$name", ({ text, want }) => {
    expect(hasReliableVoiceMatch(text, THREE, [])).toBe(want);
  });

  it("is false without sentences", () => {
    expect(hasReliableVoiceMatch("anything", [], [3])).toBe(false);
  });

  it("lays out heads for the chips", () => {
    const text = `Title line\n\n${paragraphs[0]}\n\n${paragraphs[1]}\n\n${paragraphs[2]}`;
    const lines = blankedLines(text);
    const { paragraphs: paras, match } = layoutVoiceAnchors(lines, THREE, []);
    expect(match.reliable).toBe(true);
    expect(paras.filter((_, i) => match.voiceByParagraph[i]! >= 0).map((p) => p.head)).toEqual([2, 4, 6]);
  });
});

it.each([
  [0, "0:00"],
  [9.99, "0:09"],
  [65, "1:05"],
  [3600, "60:00"],
])("anchor time %d is %s", (t, want) => {
  expect(anchorTimeText(t)).toBe(want);
});
