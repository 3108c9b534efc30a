// The save pipeline on a real SQLite file (better-sqlite3, the shell's migrations) with a stand-in memo server.
import { describe, expect, it } from "vitest";
import { create } from "@bufbuild/protobuf";
import { timestampDate } from "@bufbuild/protobuf/wkt";
import { LocationSchema, Visibility, type Memo } from "@quorvale/proto";
import { applyMemoAttachmentSet } from "../../attachments";
import { dbExecute } from "../../store";
import { openTempNodeDriver } from "../../store/nodeDriver";
import { memoRowToProto } from "../../store";
import { attachmentRows, getRow, putRow, serverAttachment, serverMemo, ts, useStoreDriver } from "../../../tests/store/suites/harness";
import { defaultEditorState, type MemoEditorState } from "../state/types";
import { canSave } from "./canSave";
import { planUpdate, stripEmptyHeading } from "./fields";
import { CommentsUnavailableOfflineError, createMemoService, mapMemoToEditorState, type SaveDeps } from "./savePipeline";
import { defaultSaveDeps } from "./pageMemoService";

const NOW = new Date("2026-03-01T10:00:00Z");
const img = (name: string) => `<!--img:${name}-->`;

function memo(fields: Partial<Memo> & { name: string }): Memo {
  return serverMemo({ createTime: ts(1000), updateTime: ts(1000), ...fields });
}

function edited(source: Memo, change: (s: MemoEditorState) => Partial<MemoEditorState>): MemoEditorState {
  const s = mapMemoToEditorState(source);
  return { ...s, ...change(s) };
}

describe("field comparison", () => {
  const a1 = serverAttachment({ name: "attachments/a1", type: "image/png" });
  const a2 = serverAttachment({ name: "attachments/a2" });
  const source = memo({ name: "memos/m", content: `text\n${img("attachments/a1")}`, attachments: [a1, a2] });
  const where = create(LocationSchema, { placeholder: "Here", latitude: 1, longitude: 2 });

  it.each<[string, (s: MemoEditorState) => Partial<MemoEditorState>, string[]]>([
    ["nothing changed", () => ({}), []],
    ["text changed", (s) => ({ content: s.content + "\nmore" }), ["content", "update_time"]],
    ["only the visibility", (s) => ({ metadata: { ...s.metadata, visibility: Visibility.PUBLIC } }), ["visibility"]],
    ["attachment order", (s) => ({ metadata: { ...s.metadata, attachments: [a2, a1] } }), ["attachments", "update_time"]],
    ["a location set", (s) => ({ metadata: { ...s.metadata, location: where } }), ["location", "update_time"]],
    ["a heading-only first line is not a change", (s) => ({ content: "## \n" + s.content }), []],
    ["create time set by hand", (s) => ({ timestamps: { ...s.timestamps, createTime: new Date(5_000) } }), ["create_time"]],
  ])("%s", (_label, change, mask) => {
    expect(planUpdate(source, edited(source, change), edited(source, change).metadata.attachments, NOW).mask).toEqual(mask);
  });

  it("sends the time of the save as the update time, not the time the editing began", () => {
    const plan = planUpdate(source, edited(source, (s) => ({ content: s.content + "!" })), [a1, a2], NOW);
    expect(timestampDate(plan.patch.updateTime!)).toEqual(NOW);
    const byHand = new Date(7_000_000);
    const manual = planUpdate(source, edited(source, (s) => ({ content: s.content + "!", timestamps: { ...s.timestamps, updateTime: byHand } })), [a1, a2], NOW);
    expect(manual.mask).toEqual(["content", "update_time"]);
    expect(timestampDate(manual.patch.updateTime!)).toEqual(byHand);
  });

  it("sends attachments as names only, and the patch holds only masked fields", () => {
    const plan = planUpdate(source, edited(source, () => ({ content: "new" })), [a1], NOW);
    expect(plan.mask).toEqual(["content", "attachments", "update_time"]);
    expect(plan.patch.attachments.map((a) => [a.name, a.type])).toEqual([["attachments/a1", ""]]);
    expect(plan.patch.visibility).toBe(Visibility.VISIBILITY_UNSPECIFIED);
  });

  it("merges three ways when the stored copy moved on since editing began", () => {
    const state = edited(memo({ name: "memos/m", content: "one\ntwo\nthree" }), () => ({ content: "one\ntwo\nTHREE" }));
    const moved = memo({ name: "memos/m", content: "ONE\ntwo\nthree" });
    const plan = planUpdate(moved, state, [], NOW);
    expect(plan).toMatchObject({ content: "ONE\ntwo\nTHREE", mask: ["content", "update_time"], merged: true, conflict: false });
    const clash = planUpdate(memo({ name: "memos/m", content: "one\nTWO!\nthree" }), edited(memo({ name: "memos/m", content: "one\ntwo\nthree" }), () => ({ content: "one\ntwo?\nthree" })), [], NOW);
    expect(clash.conflict).toBe(true);
  });

  it.each([
    ["#\nwords", "words"],
    ["###   \t\nwords", "words"],
    ["## ", ""],
    ["# title\nwords", "# title\nwords"],
    ["words\n#", "words\n#"],
    ["#######\nx", "#######\nx"],
  ])("empty heading strip of %j", (input, out) => {
    expect(stripEmptyHeading(input)).toBe(out);
  });
});

describe("canSave", () => {
  const base = defaultEditorState();
  const busy = (saving: boolean, uploading: boolean) => ({ ...base.ui, isLoading: { saving, uploading, loading: false } });
  it.each<[string, Partial<MemoEditorState>, number | undefined, string | undefined]>([
    ["blank text", { content: "## \n\n" }, undefined, "editor.enter-content-first"],
    ["blank text with an attachment", { content: "", metadata: { ...base.metadata, attachments: [serverAttachment({ name: "attachments/x" })] } }, undefined, undefined],
    ["six Chinese characters over a limit of 5", { content: "一二三四五六" }, 5, "editor.content-too-long"],
    ["a character outside the basic plane counts once", { content: "一二三四😀" }, 5, undefined],
    ["a limit of 0 means none", { content: "x".repeat(50) }, 0, undefined],
    ["too long wins over uploading", { content: "abcdef", ui: busy(true, true) }, 5, "editor.content-too-long"],
    ["uploading wins over saving", { content: "abc", ui: busy(true, true) }, undefined, "editor.wait-upload"],
    ["saving", { content: "abc", ui: busy(true, false) }, undefined, "editor.save-in-progress"],
  ])("%s", (_label, patch, limit, reason) => {
    const r = canSave({ ...base, ...patch }, limit);
    expect(r.valid).toBe(reason === undefined);
    expect(r.reason).toBe(reason);
    if (reason === "editor.content-too-long") expect(r.reasonParams).toEqual({ limit });
  });
});

const makeDriver = async () => {
  const driver = openTempNodeDriver();
  return { ...driver, close: async () => driver.dispose() };
};

describe("memo service on the local mirror", () => {
  const ctx = useStoreDriver(makeDriver);
  const calls: string[] = [];
  const service = (over: Partial<SaveDeps> = {}) => {
    calls.length = 0;
    return createMemoService({
      ...defaultSaveDeps,
      now: () => NOW,
      warn: (...a) => ctx.warnings.push(a),
      createComment: async (parent, comment, anchor) => {
        calls.push(`comment ${parent} ${anchor} ${comment.content}`);
        return memo({ name: "memos/c1", content: comment.content });
      },
      files: {
        upload: async (files) => {
          calls.push(`upload ${files.length}`);
          return files.map((_, i) => serverAttachment({ name: `attachments/up${i}` }));
        },
        stage: async (name, files) => {
          calls.push(`stage ${name} ${files.length}`);
          return files.map((_, i) => serverAttachment({ name: `attachments/local${i}` }));
        },
        keep: async (name, names) => void calls.push(`keep ${name} ${names.join(",")}`),
      },
      ...over,
    });
  };

  it("merges another device's edit into the local row and reports the merged text", async () => {
    await putRow({ name: "memos/m", content: "one\ntwo\nthree", base_content: "one\ntwo\nthree" });
    const svc = service();
    const state = await svc.load("memos/m");
    // The other device's edit arrives through a pull while this composer is open.
    await dbExecute("UPDATE memo SET content = ?, base_content = ?, update_time = 2000 WHERE name = ?", ["ONE\ntwo\nthree", "ONE\ntwo\nthree", "memos/m"]);
    const result = await svc.save({ ...state, content: "one\ntwo\nthree\nfour" }, { memoName: "memos/m" });
    expect(result).toMatchObject({ memoName: "memos/m", hasChanges: true, merged: true, content: "ONE\ntwo\nthree\nfour" });
    const row = await getRow("memos/m");
    expect(row?.content).toBe("ONE\ntwo\nthree\nfour");
    expect(row?.sync_status).toBe("dirty");
    expect(ctx.server.calls).toEqual([]);
  });

  it("finds nothing to send when the text is unchanged", async () => {
    await putRow({ name: "memos/m", content: "same" });
    const svc = service();
    const result = await svc.save(await svc.load("memos/m"), { memoName: "memos/m" });
    expect(result).toMatchObject({ hasChanges: false, memoName: "memos/m" });
    expect((await getRow("memos/m"))?.sync_status).toBe("synced");
  });

  it("keeps a detached attachment linked while the editor may paste its marker back", async () => {
    const a1 = serverAttachment({ name: "attachments/a1", type: "image/png" });
    ctx.online = true;
    ctx.server.memos.set("memos/m", memo({ name: "memos/m", content: `x\n${img("attachments/a1")}`, attachments: [a1] }));
    await putRow({ name: "memos/m", content: `x\n${img("attachments/a1")}` });
    await dbExecute("INSERT INTO attachment (name, remote_name, memo_name, filename, type, size, sync_status) VALUES (?, ?, ?, 'a.png', 'image/png', 1, 'synced')", [
      "attachments/a1",
      "attachments/a1",
      "memos/m",
    ]);
    const svc = service();
    const real = service({ files: { ...defaultSaveDeps.files, keep: applyMemoAttachmentSet } });
    const loaded = await svc.load("memos/m");
    const cut: MemoEditorState = { ...loaded, content: "x", metadata: { ...loaded.metadata, attachments: [] }, detachedInlineAttachments: [a1] };
    // While the editor is open the text goes to the mirror and the attachment stays linked.
    await svc.save(cut, { memoName: "memos/m", keepDetached: true });
    expect(ctx.server.calls).toEqual([]);
    expect((await getRow("memos/m"))?.content).toBe("x");
    expect((await attachmentRows("memos/m")).map((r) => r.name)).toEqual(["attachments/a1"]);
    // The editor's last save lets it go: unlinked now, deleted on the server by the next sync.
    await real.save(cut, { memoName: "memos/m" });
    expect(ctx.server.calls).toEqual(["UpdateMemo attachments,update_time"]);
    expect(ctx.server.memos.get("memos/m")?.attachments).toEqual([]);
    expect((await attachmentRows("memos/m")).map((r) => [r.name, r.sync_status])).toEqual([["attachments/a1", "pending_delete"]]);
  });

  it("offline: a new memo is created locally and keeps its uploaded attachments", async () => {
    const a1 = serverAttachment({ name: "attachments/a1", filename: "a.png", type: "image/png" });
    const svc = service();
    const state: MemoEditorState = {
      ...defaultEditorState(),
      content: `#\nnote ${img("attachments/a1")}`,
      metadata: { visibility: Visibility.PROTECTED, attachments: [a1], location: create(LocationSchema, { placeholder: "P", latitude: 1, longitude: 1 }) },
    };
    const result = await svc.save(state, { template: { id: "t1", name: "templates/t1" } });
    const row = await getRow(result.memoName);
    expect(row).toMatchObject({ sync_status: "pending_create", content: `note ${img("attachments/a1")}`, visibility: "PROTECTED" });
    expect(memoRowToProto(row!).template?.name).toBe("templates/t1");
    expect((await attachmentRows(result.memoName)).map((r) => r.name)).toEqual(["attachments/a1"]);
    expect(ctx.server.calls).toEqual([]);
  });

  it("offline: local files of a new memo are staged after it exists; online they are uploaded before the create", async () => {
    const file = { file: new Blob(["x"]), previewUrl: "blob:1" };
    const offline = await service().save({ ...defaultEditorState(), content: "with file", localFiles: [file] });
    expect(calls).toEqual([`stage ${offline.memoName} 1`]);
    ctx.online = true;
    const serverCreate = ctx.server.createMemo.bind(ctx.server);
    ctx.server.createMemo = (m) => serverCreate({ ...m, creator: "users/7" });
    const online = await service().save({ ...defaultEditorState(), content: "with file", localFiles: [file] });
    expect(calls).toEqual(["upload 1"]);
    expect(ctx.server.calls).toEqual(["CreateMemo"]);
    expect(ctx.server.memos.get(online.memoName)?.attachments.map((a) => a.name)).toEqual(["attachments/up0"]);
  });

  it("online under the shell: a failed upload of an existing memo's files stages them instead", async () => {
    ctx.online = true;
    ctx.server.memos.set("memos/m", memo({ name: "memos/m", content: "x" }));
    await putRow({ name: "memos/m", content: "x" });
    const svc = service({
      files: {
        upload: async () => Promise.reject(new Error("network")),
        stage: async (name) => (calls.push(`stage ${name}`), [serverAttachment({ name: "attachments/l1" })]),
        keep: async (name, names) => void calls.push(`keep ${name} ${names.join(",")}`),
      },
    });
    const loaded = await svc.load("memos/m");
    await svc.save({ ...loaded, localFiles: [{ file: new Blob(["x"]), previewUrl: "blob:2" }] }, { memoName: "memos/m" });
    expect(calls).toEqual(["stage memos/m", "keep memos/m attachments/l1"]);
    expect(ctx.server.calls).toEqual(["UpdateMemo attachments,update_time"]);
  });

  it("online under the shell: a new memo whose files cannot be uploaded is written locally with them staged", async () => {
    ctx.online = true;
    const svc = service({
      files: {
        upload: async () => Promise.reject(new Error("connect ECONNREFUSED")),
        stage: async (name, files) => (calls.push(`stage ${name} ${files.length}`), [serverAttachment({ name: "attachments/l1" })]),
        keep: async () => {},
      },
    });
    const result = await svc.save({ ...defaultEditorState(), content: "photo", localFiles: [{ file: new Blob(["x"]), previewUrl: "blob:3" }] });
    expect((await getRow(result.memoName))?.sync_status).toBe("pending_create");
    expect(calls).toEqual([`stage ${result.memoName} 1`]);
    expect(ctx.server.calls).toEqual([]);
    // A comment has no local form: its failure stands.
    await expect(svc.save({ ...defaultEditorState(), content: "c", localFiles: [{ file: new Blob(["x"]), previewUrl: "blob:4" }] }, { parentMemoName: "memos/p" })).rejects.toThrow(
      "ECONNREFUSED",
    );
  });

  it("comments: refused offline; online created under the parent and mirrored with it", async () => {
    const state = { ...defaultEditorState(), content: "a comment" };
    await expect(service().save(state, { parentMemoName: "memos/p" })).rejects.toBeInstanceOf(CommentsUnavailableOfflineError);
    ctx.online = true;
    const result = await service().save(state, { parentMemoName: "memos/p", commentAnchor: "h-1" });
    expect(calls).toEqual(["comment memos/p h-1 a comment"]);
    expect(result.memoName).toBe("memos/c1");
    expect((await getRow("memos/c1"))?.parent).toBe("memos/p");
  });

  it("a memo gone everywhere fails the save with the server's error", async () => {
    ctx.online = true;
    const svc = service();
    await expect(svc.save({ ...defaultEditorState(), content: "x" }, { memoName: "memos/gone" })).rejects.toThrow(/not found/);
  });
});
