import { describe, expect, it } from "vitest";
import { create } from "@bufbuild/protobuf";
import { AttachmentSchema, MemoSchema, type Memo } from "@quorvale/proto";
import { deleteRecording, recordingRemoval } from "./deleteRecording";

const rec = "attachments/rec";
const other = "attachments/other";
const memoOf = (content: string, names = [rec, other]) =>
  create(MemoSchema, { name: "memos/m1", content, attachments: names.map((name) => create(AttachmentSchema, { name, type: "audio/webm" })) });

describe("the memo without its recording", () => {
  it.each([
    { name: "a marker between paragraphs leaves one blank line", content: `intro\n\n<!--audio:${rec}-->\n\noutro`, want: "intro\n\noutro" },
    { name: "a marker at the end leaves no trailing blank", content: `We met today.\n\n<!--audio:${rec}-->`, want: "We met today." },
    { name: "a marker at the start", content: `<!--audio:${rec}-->\n\ntext`, want: "text" },
    { name: "a marker inside a paragraph", content: `a\n  <!--audio:${rec}-->  \nb`, want: "a\nb" },
    { name: "other blank runs and other markers stay", content: `a\n\n\n\nb\n\n<!--audio:${other}-->\n\n<!--audio:${rec}-->\n\nc`, want: `a\n\n\n\nb\n\n<!--audio:${other}-->\n\nc` },
    { name: "a name that only begins the same is another marker", content: `a\n\n<!--audio:${rec}2-->`, want: null },
    { name: "a marker in running text is not a marker line", content: `say <!--audio:${rec}--> here`, want: null },
  ])("$name", ({ content, want }) => {
    const change = recordingRemoval(memoOf(content), rec)!;
    expect(change.attachments.map((a) => a.name)).toEqual([other]);
    if (want === null) {
      expect(change.mask).toEqual(["attachments"]);
      expect(change.content).toBe(content);
    } else {
      expect(change.mask).toEqual(["content", "attachments"]);
      expect(change.content).toBe(want);
    }
  });

  it("gives nothing for a memo that does not carry the recording", () => {
    expect(recordingRemoval(memoOf("text", [other]), rec)).toBeNull();
  });
});

describe("deleting the recording", () => {
  function deps(memo: Memo, fail = false) {
    const calls: Array<[string, unknown, unknown?]> = [];
    return {
      calls,
      deps: {
        read: async () => memo,
        keep: async (name: string, names: string[]) => void calls.push(["keep", name, names]),
        update: async (u: Partial<Memo>, mask: string[]) => {
          calls.push(["update", { content: u.content, attachments: u.attachments?.map((a) => a.name) }, mask]);
          if (fail) throw new Error("offline");
        },
      },
    };
  }

  it("writes on the memo as it is when the delete runs, after setting the rows it keeps", async () => {
    const now = memoOf(`typed meanwhile\n\n<!--audio:${rec}-->`);
    const { calls, deps: d } = deps(now);
    expect(await deleteRecording("memos/m1", rec, d)).toBe(true);
    expect(calls).toEqual([
      ["keep", "memos/m1", [other]],
      ["update", { content: "typed meanwhile", attachments: [other] }, ["content", "attachments"]],
    ]);
  });

  it("a failed update puts the rows back and reports the failure", async () => {
    const { calls, deps: d } = deps(memoOf("text"), true);
    await expect(deleteRecording("memos/m1", rec, d)).rejects.toThrow("offline");
    expect(calls.map((c) => c[0])).toEqual(["keep", "update", "keep"]);
    expect(calls[2]).toEqual(["keep", "memos/m1", [rec, other]]);
  });

  it("a recording already gone changes nothing", async () => {
    const { calls, deps: d } = deps(memoOf("text", [other]));
    expect(await deleteRecording("memos/m1", rec, d)).toBe(false);
    expect(calls).toEqual([]);
  });
});
