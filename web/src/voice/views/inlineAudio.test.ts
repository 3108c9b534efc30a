import { describe, expect, it } from "vitest";
import { writeAiCache } from "../../format";
import { inlineAudioSlots, placeInlineAudio } from "./inlineAudio";

const rec = "attachments/rec";
const a = "attachments/a";
const b = "attachments/b";
const m = (name: string) => `<!--audio:${name}-->`;

describe("the other recordings of a voice memo's text", () => {
  it.each([
    { name: "a marker after the first paragraph", text: `one\n\n${m(a)}\n\ntwo`, want: [{ name: a, afterParagraph: 1 }] },
    { name: "the recording's own marker is left out", text: `one\n\n${m(rec)}\n\ntwo\n\n${m(a)}`, want: [{ name: a, afterParagraph: 2 }] },
    { name: "a marker paragraph does not count as a paragraph", text: `one\n\n${m(a)}\n\ntwo\n\n${m(b)}\n\nthree`, want: [{ name: a, afterParagraph: 1 }, { name: b, afterParagraph: 2 }] },
    { name: "a marker inside a paragraph follows it", text: `one\n${m(a)}\ntwo`, want: [{ name: a, afterParagraph: 1 }] },
    { name: "before any paragraph", text: `${m(a)}\n\none`, want: [{ name: a, afterParagraph: 0 }] },
    { name: "tag lines and fenced code open no paragraph", text: "#tag\n\n```\ncode\n\nmore\n```\n\n" + m(a), want: [{ name: a, afterParagraph: 0 }] },
    { name: "a marker inside fenced code is no marker", text: "one\n\n```\n" + m(a) + "\n```", want: [] },
    { name: "a marker in running text is no marker line", text: `one ${m(a)} two`, want: [] },
  ])("$name", ({ text, want }) => {
    expect(inlineAudioSlots(text, rec)).toEqual(want);
  });

  it("counts no summary block or cache line as a paragraph", () => {
    const block = ["**Summary · AI**", "<!--voice-summary:v1-->", "<!--voice-summary:gist-->", "**One-line summary**", "The gist", "<!--voice-summary:points-->", "**Key points**", "- first", "- second"];
    const text = `${block.map((l) => `> ${l}`).join("\n")}\n\none\n\n${m(a)}\n\ntwo`;
    const cached = writeAiCache(text, { summary: { gist: "g", points: [] } } as never);
    expect(inlineAudioSlots(cached, rec)).toEqual(inlineAudioSlots(`one\n\n${m(a)}\n\ntwo`, rec));
  });

  it.each([
    { name: "after their paragraph", slots: [{ name: a, afterParagraph: 1 }, { name: b, afterParagraph: 1 }], count: 3, want: [[0, [a, b]]] },
    { name: "before the first", slots: [{ name: a, afterParagraph: 0 }], count: 3, want: [[-1, [a]]] },
    { name: "past the paper's end, after its last", slots: [{ name: a, afterParagraph: 5 }], count: 2, want: [[1, [a]]] },
    { name: "an empty paper shows them first", slots: [{ name: a, afterParagraph: 2 }], count: 0, want: [[-1, [a]]] },
  ])("places them $name", ({ slots, count, want }) => {
    expect([...placeInlineAudio(slots, count)]).toEqual(want);
  });
});
