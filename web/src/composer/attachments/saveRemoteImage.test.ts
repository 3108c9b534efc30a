import { describe, expect, it } from "vitest";
import { create } from "@bufbuild/protobuf";
import { AttachmentSchema } from "@quorvale/proto";
import type { EditorActions } from "../../editor/host";
import { saveRemoteImage, type SaveRemoteImageDeps } from "./saveRemoteImage";

/** An editor of plain text: silent replacements refuse an occurrence under the selection, as the real one does. */
function fakeEditor(text: string, sel: { start: number; end: number }) {
  const state = { text, sel };
  const editor = {
    getContent: () => state.text,
    getCursorPosition: () => state.sel.end,
    getSelectionRange: () => ({ ...state.sel }),
    setCursorPosition: (p: number) => void (state.sel = { start: p, end: p }),
    replaceTextSilently: (find: string, replace: string) => {
      const at = state.text.indexOf(find);
      if (at < 0) return 0;
      const { start, end } = state.sel;
      const under = start === end ? start > at && start < at + find.length : start < at + find.length && end > at;
      if (under) return 0;
      state.text = state.text.split(find).join(replace);
      return 1;
    },
  };
  return { state, editor: editor as unknown as EditorActions };
}

function run(text: string, sel: { start: number; end: number }, over: Partial<SaveRemoteImageDeps> & { edit?: (s: { text: string }) => void } = {}) {
  const { state, editor } = fakeEditor(text, sel);
  const failures: string[] = [];
  const added: string[] = [];
  const fetched: string[] = [];
  const done = saveRemoteImage({
    editor: () => editor,
    fetchPicture: async (url) => {
      fetched.push(url);
      over.edit?.(state);
      return new File([new Uint8Array(4)], "cat.png", { type: "image/png" });
    },
    upload: async () => create(AttachmentSchema, { name: "attachments/new1" }),
    addAttachment: (a) => added.push(a.name),
    fail: (key) => failures.push(key),
    ...over,
  });
  return { state, failures, added, fetched, done };
}

const IMG = "![cat](https://pics.test/cat.png)";

describe("saving the web picture under the caret", () => {
  it("replaces its Markdown by the new attachment's marker, moving a caret inside it behind it first", async () => {
    const caret = `see ${IMG}`.length - 3;
    const r = run(`see ${IMG} now`, { start: caret, end: caret });
    expect(await r.done).toBe(true);
    expect(r.fetched).toEqual(["https://pics.test/cat.png"]);
    expect(r.added).toEqual(["attachments/new1"]);
    expect(r.state.text).toBe("see <!--img:attachments/new1--> now");
  });

  it("does nothing without a web picture on the caret's line", async () => {
    const r = run("![x](./local.png)", { start: 3, end: 3 });
    expect(await r.done).toBe(false);
    expect([r.fetched, r.failures, r.added]).toEqual([[], [], []]);
  });

  it("a failed fetch says so and changes nothing", async () => {
    const r = run(IMG, { start: 0, end: 0 }, { fetchPicture: async () => Promise.reject(new Error("cors")) });
    expect(await r.done).toBe(false);
    expect(r.failures).toEqual(["editor.save-remote-image-failed"]);
    expect(r.state.text).toBe(IMG);
    expect(r.added).toEqual([]);
  });

  it("a line edited meanwhile keeps the attachment and asks to replace again later", async () => {
    const r = run(`a ${IMG}`, { start: 0, end: 0 }, { edit: (s) => void (s.text = "a ![cat](https://pics.test/cat.png?v=2)") });
    expect(await r.done).toBe(false);
    expect(r.added).toEqual(["attachments/new1"]);
    expect(r.failures).toEqual(["editor.save-remote-image-retry"]);
  });
});
