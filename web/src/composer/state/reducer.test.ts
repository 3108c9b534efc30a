import { describe, expect, it } from "vitest";
import { serverAttachment } from "../../../tests/store/suites/harness";
import { editorActions as a, editorReducer } from "./reducer";
import { defaultEditorState, type MemoEditorState } from "./types";

const pic = serverAttachment({ name: "attachments/p", type: "image/png" });
const doc = serverAttachment({ name: "attachments/d", type: "application/pdf" });
const loose = serverAttachment({ name: "attachments/loose" });
const IMG = "<!--img:attachments/p-->";
const FILE = "<!--file:attachments/d-->";

function run(state: MemoEditorState, ...actions: ReturnType<(typeof a)[keyof typeof a]>[]): MemoEditorState {
  return actions.reduce(editorReducer, state);
}

const loaded = (content: string) =>
  run(defaultEditorState(), a.initMemo({ content, metadata: { attachments: [pic, doc, loose] }, base: { content } }));

const names = (s: MemoEditorState) => [s.metadata.attachments.map((x) => x.name), s.detachedInlineAttachments.map((x) => x.name)];

describe("detaching inline attachments", () => {
  it.each([
    ["deleting a picture marker detaches the picture", `x\n${IMG}\n${FILE}`, `x\n${FILE}`, [["attachments/d", "attachments/loose"], ["attachments/p"]]],
    ["deleting both markers detaches both, in order", `${IMG}\n${FILE}`, "", [["attachments/loose"], ["attachments/p", "attachments/d"]]],
    ["an attachment without a marker is never touched", `${IMG}`, `${IMG} edited`, [["attachments/p", "attachments/d", "attachments/loose"], []]],
  ])("%s", (_l, before, after, expected) => {
    expect(names(run(loaded(before), a.updateContentFromEditor(after)))).toEqual(expected);
  });

  it("pasting the marker back moves the attachment to the end of the list", () => {
    const s = run(loaded(`${IMG}\n${FILE}`), a.updateContentFromEditor(FILE), a.updateContentFromEditor(`${FILE}\n${IMG}`));
    expect(names(s)).toEqual([["attachments/d", "attachments/loose", "attachments/p"], []]);
  });

  it("a restored draft that lost a marker starts with the attachment detached (old text = base)", () => {
    const s = run(defaultEditorState(), a.initMemo({ content: "draft", metadata: { attachments: [pic] }, base: { content: `draft\n${IMG}` } }));
    expect(names(s)).toEqual([[], ["attachments/p"]]);
  });

  it("removing an attachment drops it from both lists", () => {
    const s = run(loaded(IMG), a.updateContentFromEditor(""), a.removeAttachment("attachments/p"));
    expect(names(s)).toEqual([["attachments/d", "attachments/loose"], []]);
  });
});

describe("reducer rules", () => {
  it("text from outside raises the version, typing does not", () => {
    const s0 = defaultEditorState();
    const typed = run(s0, a.updateContentFromEditor("typed"));
    expect(typed.contentVersion).toBe(0);
    expect(run(typed, a.updateContent("loaded")).contentVersion).toBe(1);
    expect(run(typed, a.initMemo({ content: "m", base: { content: "m" } })).contentVersion).toBe(1);
  });

  it("rebase sets only the base text", () => {
    const s = run(loaded("a"), a.updateContentFromEditor("ab"), a.rebaseContent("merged"));
    expect([s.content, s.base.content]).toEqual(["ab", "merged"]);
  });

  it("renames attachments in place and keeps their order; no match changes nothing", () => {
    const s = loaded("");
    const renamed = run(s, a.renameAttachments([{ from: "attachments/d", to: "attachments/d2" }]));
    expect(renamed.metadata.attachments.map((x) => x.name)).toEqual(["attachments/p", "attachments/d2", "attachments/loose"]);
    expect(run(s, a.renameAttachments([{ from: "attachments/zz", to: "x" }]))).toBe(s);
  });

  it("local files are removed by preview URL", () => {
    const f = (u: string) => ({ file: new Blob([u]), previewUrl: u });
    const s = run(defaultEditorState(), a.addLocalFile(f("blob:1")), a.addLocalFile(f("blob:2")), a.removeLocalFile("blob:1"));
    expect(s.localFiles.map((x) => x.previewUrl)).toEqual(["blob:2"]);
  });

  it("reset and a new session start from scratch with a raised version", () => {
    const busy = run(loaded(IMG), a.updateContentFromEditor(""), a.updateContent("x"));
    const reset = run(busy, a.reset());
    expect({ ...reset, contentVersion: 0 }).toEqual(defaultEditorState());
    expect(reset.contentVersion).toBe(busy.contentVersion + 1);
    const next = run(busy, a.beginSession({ ...busy, content: "given" }));
    expect(next.content).toBe("given");
    expect(next.detachedInlineAttachments).toEqual([]);
    expect(next.contentVersion).toBe(busy.contentVersion + 1);
  });
});
