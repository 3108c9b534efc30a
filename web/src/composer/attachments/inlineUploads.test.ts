// Inline upload batches against a fake editor: grouping by anchor, landing in file order at the anchor,
// failures by kind, composition, sessions and the backfill queue.

import { create } from "@bufbuild/protobuf";
import { AttachmentSchema, type Attachment } from "@quorvale/proto";
import { beforeEach, describe, expect, it } from "vitest";
import { editorReducer, type EditorAction } from "../state/reducer";
import { defaultEditorState, type LocalFile, type MemoEditorState } from "../state/types";
import { BACKFILL_KEY, confirmBackfill, enqueueBackfill, readBackfill, takeBackfill, type Uploaded } from "./backfill";
import { InlineUploads, type InlineEditor } from "./inlineUploads";

/** Text with named anchors that move with edits before them, as the editor's anchor field does. */
class FakeEditor implements InlineEditor {
  text = "";
  caret = 0;
  anchors = new Map<string, number>();
  cards: string[] = [];
  getContent = () => this.text;
  getCursorPosition = () => this.caret;
  setCursorPosition = (at: number) => void (this.caret = at);
  type(at: number, s: string) {
    this.text = this.text.slice(0, at) + s + this.text.slice(at);
    for (const [k, p] of this.anchors) if (p > at) this.anchors.set(k, p + s.length);
    if (this.caret >= at) this.caret += s.length;
  }
  insertText = (body: string, prefix = "", suffix = "") => this.type(this.caret, prefix + body + suffix);
  insertInlineMarkersAtAnchor = (id: string, markers: string[]) => {
    const at = this.anchors.get(id);
    if (at === undefined) return false;
    this.anchors.delete(id);
    this.type(at, markers.join("\n"));
    return true;
  };
  appendInlineMarkers = (markers: string[]) => this.type(this.text.length, `\n${markers.join("\n")}`);
  releaseInlineImageAnchor = (id: string) => void this.anchors.delete(id);
  showPendingUploadCard = (id: string) => void this.cards.push(id);
  hidePendingUploadCard = (id: string) => void (this.cards = this.cards.filter((c) => c !== id));
}

const attachment = (name: string, type: string) => create(AttachmentSchema, { name, filename: name.slice(12), type, size: 1n });

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((a, b) => ((resolve = a), (reject = b)));
  return { promise, resolve, reject };
}

function setup() {
  let state: MemoEditorState = { ...defaultEditorState(), content: "" };
  const editor = new FakeEditor();
  const uploads: { files: LocalFile[]; done: ReturnType<typeof deferred<Attachment[]>> }[] = [];
  const errors: string[] = [];
  const queued: [string, Uploaded[]][] = [];
  const env = { mounted: true, editorGone: false, offline: false, shell: false, memo: "memos/m1" as string | undefined };
  const staged: { memo: string; names: string[] }[] = [];
  const inline = new InlineUploads({
    state: () => state,
    dispatch: (a: EditorAction) => void (state = editorReducer(state, a)),
    editor: () => (env.editorGone ? null : editor),
    memoName: () => env.memo,
    mounted: () => env.mounted,
    offlineShell: () => env.offline,
    shell: () => env.shell,
    upload: (files) => {
      const done = deferred<Attachment[]>();
      uploads.push({ files, done });
      return done.promise;
    },
    stage: async (memo, files) => {
      staged.push({ memo, names: files.map((f) => (f.file as File).name) });
      return files.map((f, i) => attachment(`attachments/staged${staged.length}-${i}`, f.file.type));
    },
    compress: async (f) => new File([f], `small-${(f as File).name}`, { type: f.type }),
    poster: async () => null,
    enqueueBackfill: (memo, up) => void queued.push([memo, up]),
    t: (key, p) => (p ? `${key} ${JSON.stringify(p)}` : key),
    error: (text) => void errors.push(text),
    warn: () => {},
  });
  const add = (files: LocalFile[]) => {
    for (const f of files) state = editorReducer(state, { type: "ADD_LOCAL_FILE", payload: f });
    inline.onLocalFiles(state.localFiles);
  };
  const settle = () => new Promise((r) => setTimeout(r, 0));
  const newSession = () => {
    state = editorReducer(state, { type: "BEGIN_SESSION" });
    inline.beginSession();
  };
  return { inline, editor, uploads, errors, queued, staged, env, add, settle, newSession, state: () => state };
}

const file = (name: string, type: string, anchorKey?: string): LocalFile => ({ file: new File(["x"], name, { type }), previewUrl: `blob:${name}`, anchorKey });

describe("inline upload batches", () => {

  it("uploads files of one anchor as one batch and lands them in file order there, after typing above", async () => {
    const s = setup();
    s.editor.text = "first line\nsecond line";
    s.editor.anchors.set("a1", 11);
    s.add([file("1.png", "image/png", "a1"), file("2.png", "image/png", "a1"), file("3.png", "image/png", "a1")]);
    expect(s.uploads).toHaveLength(1);
    expect(s.state().ui.isLoading.uploading).toBe(true);
    s.editor.type(0, "typed above\n");
    s.uploads[0]!.done.resolve(["a", "b", "c"].map((n) => attachment(`attachments/${n}`, "image/png")));
    await s.settle();
    expect(s.editor.text).toBe("typed above\nfirst line\n<!--img:attachments/a-->\n<!--img:attachments/b-->\n<!--img:attachments/c-->second line");
    expect(s.state().metadata.attachments.map((a) => a.name)).toEqual(["attachments/a", "attachments/b", "attachments/c"]);
    expect(s.state().localFiles).toEqual([]);
    expect(s.state().ui.isLoading.uploading).toBe(false);
  });

  it("lands at the caret with blank lines between markers when there is no anchor, and appends when the anchor is gone", async () => {
    const s = setup();
    s.editor.text = "hello\n\n";
    s.editor.caret = 7;
    s.add([file("v.m4a", "audio/mp4")]);
    s.uploads[0]!.done.resolve([attachment("attachments/v", "audio/mp4")]);
    await s.settle();
    // The caret goes back over the line breaks before it; the breaks after it stay.
    expect(s.editor.text).toBe("hello\n\n<!--audio:attachments/v-->\n\n\n");
    s.add([file("x.png", "image/png", "gone")]);
    s.uploads[1]!.done.resolve([attachment("attachments/x", "image/png")]);
    await s.settle();
    expect(s.editor.text.endsWith("\n<!--img:attachments/x-->")).toBe(true);
  });

  it("shows a card for videos and documents; a failed one keeps its files for the save and says so, a picture fails silently", async () => {
    const s = setup();
    s.add([file("clip.mp4", "video/mp4", "a1")]);
    s.add([file("pic.png", "image/png")]);
    expect(s.editor.cards).toEqual(["anchor:a1"]);
    await s.settle();
    s.uploads[0]!.done.reject(new Error("network"));
    s.uploads[1]!.done.reject(new Error("network"));
    await s.settle();
    expect(s.editor.cards).toEqual([]);
    expect(s.errors).toEqual(['editor.upload-failed {"name":"clip.mp4"}']);
    expect(s.state().localFiles.map((f) => f.previewUrl)).toEqual(["blob:clip.mp4", "blob:pic.png"]);
    // Documents without an anchor wait for the save.
    s.add([file("notes.pdf", "application/pdf")]);
    expect(s.uploads).toHaveLength(2);
  });

  it("waits for the input method to finish before inserting", async () => {
    const s = setup();
    s.add([file("p.png", "image/png")]);
    const composing = { ...s.state(), ui: { ...s.state().ui, isComposing: true } };
    Object.assign(s.state(), composing);
    s.uploads[0]!.done.resolve([attachment("attachments/p", "image/png")]);
    await s.settle();
    expect(s.editor.text).toBe("");
    s.state().ui.isComposing = false;
    s.inline.compositionEnded();
    expect(s.editor.text).toBe("<!--img:attachments/p-->\n");
  });

  it("queues the uploads of an earlier session, a vanished editor or a quit for the memo", async () => {
    const s = setup();
    s.add([file("old.mp4", "video/mp4")]);
    await s.settle();
    s.newSession();
    s.uploads[0]!.done.resolve([attachment("attachments/old", "video/mp4")]);
    await s.settle();
    expect(s.queued.map(([m, u]) => [m, u.map((x) => x.attachment.name)])).toEqual([["memos/m1", ["attachments/old"]]]);
    expect(s.editor.text).toBe("");

    s.add([file("gone.png", "image/png")]);
    s.env.editorGone = true;
    s.uploads[1]!.done.resolve([attachment("attachments/gone", "image/png")]);
    await s.settle();
    expect(s.queued.at(-1)![1].map((x) => x.attachment.name)).toEqual(["attachments/gone"]);

    // Offline under the shell a new memo keeps its files until the save.
    s.env.editorGone = false;
    s.env.offline = true;
    s.env.memo = undefined;
    s.add([file("later.png", "image/png")]);
    expect(s.uploads).toHaveLength(2);
  });

  it("stages offline for a memo that has a name", async () => {
    const s = setup();
    s.env.offline = true;
    s.add([file("o.png", "image/png")]);
    await s.settle();
    expect(s.uploads).toHaveLength(0);
    expect(s.staged).toEqual([{ memo: "memos/m1", names: ["small-o.png"] }]);
    expect(s.editor.text).toBe("<!--img:attachments/staged1-0-->\n");
  });

  // The web view says online, but the upload fails (the server cannot be reached).
  it.each([
    { what: "a picture under the shell", shell: true, memo: "memos/m1", f: file("p.png", "image/png"), staged: ["small-p.png"], marker: "<!--img:attachments/staged1-0-->", errors: [] },
    { what: "a video under the shell", shell: true, memo: "memos/m1", f: file("v.mp4", "video/mp4"), staged: ["v.mp4"], marker: "<!--video:attachments/staged1-0-->", errors: [] },
    { what: "a video of a new memo", shell: true, memo: undefined, f: file("v.mp4", "video/mp4"), staged: null, marker: null, errors: ['editor.upload-failed {"name":"v.mp4"}'] },
    { what: "a video in a plain browser", shell: false, memo: "memos/m1", f: file("v.mp4", "video/mp4"), staged: null, marker: null, errors: ['editor.upload-failed {"name":"v.mp4"}'] },
  ])("an online upload that fails: $what", async (c) => {
    const s = setup();
    s.env.shell = c.shell;
    s.env.memo = c.memo;
    s.add([c.f]);
    await s.settle();
    s.uploads[0]!.done.reject(new Error("network"));
    await s.settle();
    expect(s.staged).toEqual(c.staged ? [{ memo: c.memo, names: c.staged }] : []);
    expect(s.errors).toEqual(c.errors);
    if (c.marker) {
      expect(s.editor.text).toBe(`${c.marker}\n`);
      expect(s.state().localFiles).toEqual([]);
      expect(s.state().metadata.attachments.map((a) => a.name)).toEqual(["attachments/staged1-0"]);
    } else {
      expect(s.editor.text).toBe("");
      expect(s.state().localFiles.map((f) => f.previewUrl)).toEqual([c.f.previewUrl]);
    }
    expect(s.state().ui.isLoading.uploading).toBe(false);
  });
});

describe("backfill queue", () => {
  let store: Map<string, string>;
  let mem: { getItem(k: string): string | null; setItem(k: string, v: string): void };
  beforeEach(() => {
    store = new Map();
    mem = { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => void store.set(k, v) };
  });
  const up = (name: string, poster?: string): Uploaded => ({ attachment: attachment(name, "video/mp4"), poster: poster ? attachment(poster, "image/jpeg") : undefined });

  it("keeps one copy per attachment and drops an entry only when a save confirmed it", () => {
    enqueueBackfill("memos/a", [up("attachments/v1", "attachments/p1")], mem);
    enqueueBackfill("memos/a", [up("attachments/v1"), up("attachments/v2")], mem);
    enqueueBackfill("", [up("attachments/x")], mem);
    expect(takeBackfill("memos/a", mem)!.attachments.map((a) => [a.name, a.poster?.name])).toEqual([
      ["attachments/v1", "attachments/p1"],
      ["attachments/v2", undefined],
    ]);
    // Taking does not drop it: a save that fails leaves it for the next composer.
    expect(takeBackfill("memos/a", mem)).not.toBeNull();
    confirmBackfill("memos/a", ["attachments/v1"], mem);
    expect(takeBackfill("memos/a", mem)!.attachments.map((a) => a.name)).toEqual(["attachments/v2"]);
    confirmBackfill("memos/a", ["attachments/v2"], mem);
    expect(takeBackfill("memos/a", mem)).toBeNull();
  });

  it("reads a broken store as empty and drops entries that break the rules", () => {
    mem.setItem(BACKFILL_KEY, "{not json");
    expect(readBackfill(mem)).toEqual([]);
    mem.setItem(
      BACKFILL_KEY,
      JSON.stringify([
        { memoName: "memos/ok", attachments: [{ name: "attachments/a", filename: "a", type: "", size: "12" }] },
        { memoName: "memos/bad", attachments: [{ name: "attachments/b", filename: "b", type: "", size: "12a" }] },
        { memoName: "memos/poster", attachments: [{ name: "attachments/c", filename: "c", type: "", size: "1", poster: { name: "" } }] },
        { memoName: "", attachments: [{ name: "attachments/d", filename: "d", type: "", size: "1" }] },
        { memoName: "memos/empty", attachments: [] },
      ]),
    );
    expect(readBackfill(mem).map((e) => e.memoName)).toEqual(["memos/ok"]);
  });
});
