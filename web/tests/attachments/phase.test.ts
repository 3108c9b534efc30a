// Local attachment rows and the attachment phase against the stand-in: staging offline, the upload and
// marker rewrite of a staged photo, removal and paste-back, deletions, the relink and the marks retry.

import { existsSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import {
  applyMemoAttachmentSet,
  linkSyncedAttachmentsToMemo,
  localUniqueFilename,
  rewriteMarkersForServer,
  runAttachmentPhase,
  stageAttachmentsOffline,
  uploadFiles,
  onMarkersRewritten,
} from "../../src/attachments";
import { createLocalMemo, dbExecute, dbSelect, readMemoRow, updateLocalMemo, upsertServerMemo } from "../../src/store";
import { fileOf, useAttachmentPage } from "./harness";

const page = useAttachmentPage();
const photo = () => fileOf("beach.jpg", 2000, "image/jpeg", 9);
const rowsOf = (memo: string) =>
  dbSelect<{ name: string; sync_status: string; remote_name: string | null; prev_local_name: string | null; local_path: string | null; filename: string }>(
    "SELECT name, sync_status, remote_name, prev_local_name, local_path, filename FROM attachment WHERE memo_name = ? ORDER BY rowid",
    [memo],
  );

/** A memo on the server with these attachments, stored in the local mirror as the pull would. */
async function serverMemoWith(names: string[]) {
  const memo = await page.memos.createMemo({ memo: { content: names.map((n) => `<!--img:${n}-->`).join("\n\n") } });
  await page.memos.setMemoAttachments({ name: memo.name, attachments: names.map((name) => ({ name })) });
  await upsertServerMemo(await page.memos.getMemo({ name: memo.name }));
  return memo.name;
}

describe("a photo added offline", () => {
  it("is staged, then uploaded by the phase, its marker renamed with its width, and linked once the memo exists", async () => {
    const memo = await createLocalMemo({ content: "" });
    const [staged] = await stageAttachmentsOffline(memo.name, [{ file: photo(), previewUrl: "" }]);
    await updateLocalMemo(memo.name, { content: `at the sea\n\n<!--img:${staged!.name} width=60-->` });
    const [row] = await rowsOf(memo.name);
    expect(row).toMatchObject({ name: staged!.name, sync_status: "pending_create", remote_name: null, filename: "beach.jpg" });
    expect(existsSync(join(page.dataDir, row!.local_path!))).toBe(true);

    const heard: unknown[] = [];
    const stop = onMarkersRewritten((name, pairs) => heard.push([name, pairs]));
    const result = await runAttachmentPhase();
    stop();
    expect(result).toEqual({ uploaded: 1, uploadFailed: 0, deleted: 0, deleteFailed: 0, markersRewrote: 1, relinked: 0 });
    const [up] = await rowsOf(memo.name);
    expect(up).toMatchObject({ sync_status: "synced", prev_local_name: staged!.name, local_path: row!.local_path });
    expect(up!.name).toBe(up!.remote_name);
    const text = (await readMemoRow(memo.name))!;
    expect(text.content).toBe(`at the sea\n\n<!--img:${up!.name} width=60-->`);
    expect(text.sync_status).toBe("pending_create");
    expect(heard).toEqual([[memo.name, [{ localName: staged!.name, remoteName: up!.name }]]]);
    // The memo is not on the server yet: the relink waits for the push.
    expect(page.warnings.map((w) => w[0])).toContain("[sync] memo 不在服务端，跳过附件重链");

    // The push creates it and declares its attachments.
    const created = await page.memos.createMemo({ memoId: memo.name.slice("memos/".length), memo: { content: text.content } });
    await linkSyncedAttachmentsToMemo(created.name, { force: true });
    expect((await page.memos.getMemo({ name: created.name })).attachments.map((a) => a.name)).toEqual([up!.name]);
    const served = await fetch(`${page.server.url}/file/${up!.name}/beach.jpg`, { headers: { Authorization: `Bearer ${page.token}` } });
    expect(new Uint8Array(await served.arrayBuffer())).toEqual(new Uint8Array(2000).fill(9));
  });

  it("keeps a staged row whose upload fails for the next phase, and drops one removed before any upload", async () => {
    const memo = await createLocalMemo({ content: "" });
    const [keep, drop] = await stageAttachmentsOffline(memo.name, [
      { file: fileOf("keep.txt", 10, "text/plain"), previewUrl: "" },
      { file: fileOf("drop.txt", 10, "text/plain"), previewUrl: "" },
    ]);
    const dropPath = (await rowsOf(memo.name))[1]!.local_path!;
    await applyMemoAttachmentSet(memo.name, [keep!.name]);
    expect(existsSync(join(page.dataDir, dropPath))).toBe(false);
    expect((await rowsOf(memo.name)).map((r) => r.name)).toEqual([keep!.name]);

    page.env({ attachments: { ...page.attachments, createAttachment: () => Promise.reject(new Error("unavailable")) } });
    expect(await runAttachmentPhase()).toMatchObject({ uploaded: 0, uploadFailed: 1 });
    expect((await rowsOf(memo.name))[0]!.sync_status).toBe("pending_create");
    page.env({ attachments: page.attachments });
    expect(await runAttachmentPhase()).toMatchObject({ uploaded: 1, uploadFailed: 0 });
    expect((await page.attachments.listAttachments({ filter: 'filename.contains("drop")' })).attachments).toEqual([]);
    expect(drop!.name).not.toBe(keep!.name);
  });

  it("numbers staged names against the table and against the files of the same call", async () => {
    const memo = await createLocalMemo({ content: "" });
    await stageAttachmentsOffline(memo.name, [{ file: fileOf("scan.pdf", 5, "application/pdf"), previewUrl: "" }]);
    const two = await stageAttachmentsOffline(memo.name, [
      { file: fileOf("scan.pdf", 5, "application/pdf"), previewUrl: "" },
      { file: fileOf("scan.pdf", 5, "application/pdf"), previewUrl: "" },
    ]);
    expect(two.map((a) => a.filename)).toEqual(["scan (2).pdf", "scan (3).pdf"]);
    for (let n = 4; n <= 50; n++) await dbExecute("INSERT INTO attachment (name, filename) VALUES (?, ?)", [`attachments/x${n}`, `scan (${n}).pdf`]);
    expect(await localUniqueFilename("scan.pdf")).toBe("scan.pdf");
    // The staged file keeps no path separators or control characters of the picked name.
    const [odd] = await stageAttachmentsOffline(memo.name, [{ file: fileOf("../a\\b\u0007.txt", 5, "text/plain"), previewUrl: "" }]);
    const path = (await rowsOf(memo.name)).find((r) => r.name === odd!.name)!.local_path!;
    expect(path).toMatch(/^attachments\/[0-9A-Za-z]{22}_\.\._a_b\.txt$/);
  });
});

describe("removing an attachment from its memo", () => {
  it("deletes nothing when the marker comes back before the phase, and deletes it after one phase otherwise", async () => {
    const [a] = await uploadFiles([{ file: photo(), previewUrl: "" }]);
    const memo = await serverMemoWith([a!.name]);
    await applyMemoAttachmentSet(memo, []);
    expect((await rowsOf(memo))[0]!.sync_status).toBe("pending_delete");
    await applyMemoAttachmentSet(memo, [a!.name]);
    expect((await runAttachmentPhase()).deleted).toBe(0);
    expect(page.calls).not.toContain("attachments.deleteAttachment");
    expect((await page.memos.getMemo({ name: memo })).attachments.map((x) => x.name)).toEqual([a!.name]);

    await applyMemoAttachmentSet(memo, []);
    expect(await runAttachmentPhase()).toMatchObject({ deleted: 1, deleteFailed: 0 });
    expect(await rowsOf(memo)).toEqual([]);
    expect((await page.memos.getMemo({ name: memo })).attachments).toEqual([]);
    const res = await fetch(`${page.server.url}/file/${a!.name}/beach.jpg`, { headers: { Authorization: `Bearer ${page.token}` } });
    expect(res.status).toBe(404);
  });
});

describe("linkSyncedAttachmentsToMemo", () => {
  it("keeps every attachment the server lists, across pages, and sends an unchanged set only when forced", async () => {
    const many = await Promise.all(
      Array.from({ length: 101 }, (_, i) => page.attachments.createAttachment({ attachment: { filename: `f${i}.txt`, type: "text/plain", content: new Uint8Array([i]) } })),
    );
    const memo = await serverMemoWith(many.map((a) => a.name));
    const [mine] = await uploadFiles([{ file: fileOf("mine.txt", 3, "text/plain"), previewUrl: "" }]);
    await dbExecute("INSERT INTO attachment (name, memo_name, filename, remote_name, sync_status) VALUES (?, ?, 'mine.txt', ?, 'synced')", [mine!.name, memo, mine!.name]);
    await linkSyncedAttachmentsToMemo(memo);
    const linked = (await page.memos.getMemo({ name: memo })).attachments.map((a) => a.name);
    expect(linked).toHaveLength(102);
    expect(linked).toContain(mine!.name);

    page.calls.length = 0;
    await linkSyncedAttachmentsToMemo(memo);
    expect(page.calls.filter((c) => c === "memos.setMemoAttachments")).toEqual([]);
    await linkSyncedAttachmentsToMemo(memo, { force: true });
    expect(page.calls.filter((c) => c === "memos.setMemoAttachments")).toHaveLength(1);
  });

  it("declares nothing when the server's list cannot be read", async () => {
    const [a] = await uploadFiles([{ file: photo(), previewUrl: "" }]);
    const memo = await serverMemoWith([a!.name]);
    const [b] = await uploadFiles([{ file: fileOf("b.txt", 3, "text/plain"), previewUrl: "" }]);
    await dbExecute("DELETE FROM attachment");
    await dbExecute("INSERT INTO attachment (name, memo_name, filename, remote_name, sync_status) VALUES (?, ?, 'b.txt', ?, 'synced')", [b!.name, memo, b!.name]);
    page.env({ memos: { ...page.memos, listMemoAttachments: () => Promise.reject(new Error("network down")) } });
    await expect(linkSyncedAttachmentsToMemo(memo, { force: true })).rejects.toThrow("network down");
    await expect(runAttachmentPhase()).resolves.toMatchObject({ relinked: 0 });
    expect((await page.memos.getMemo({ name: memo })).attachments.map((x) => x.name)).toEqual([a!.name]);
  });
});

describe("markers for the server and marks sent again", () => {
  it("renames staged names in markers, a video's poster included", async () => {
    const memo = await createLocalMemo({ content: "" });
    const [video, poster] = await stageAttachmentsOffline(memo.name, [
      { file: fileOf("v.mp4", 10, "video/mp4"), previewUrl: "" },
      { file: fileOf("poster.jpg", 10, "image/jpeg"), previewUrl: "" },
    ]);
    await updateLocalMemo(memo.name, { content: `<!--video:${video!.name} poster:${poster!.name}-->\n<!--img:${poster!.name} width=150-->` });
    await runAttachmentPhase();
    const [v, p] = await rowsOf(memo.name);
    expect((await readMemoRow(memo.name))!.content).toBe(`<!--video:${v!.name} poster:${p!.name}-->\n<!--img:${p!.name}-->`);
    // The push rewrites a text that still holds staged names (an editor that saved the old text).
    expect(await rewriteMarkersForServer(`<!--file:${video!.name}-->`)).toBe(`<!--file:${v!.name}-->`);
    expect(await rewriteMarkersForServer("no markers")).toBe("no markers");
  });

  it("sends pending marks again and clears the flag only after the server took them", async () => {
    const [rec] = await uploadFiles([{ file: fileOf("r.m4a", 10, "audio/mp4"), previewUrl: "" }]);
    await dbExecute("INSERT INTO attachment (name, memo_name, remote_name, sync_status, voice_marks, voice_marks_pending, creator) VALUES (?, '', ?, 'synced', '[2,7.5]', 1, ?)", [
      rec!.name,
      rec!.name,
      page.user,
    ]);
    page.env({ attachments: { ...page.attachments, updateAttachment: () => Promise.reject(new Error("down")) } });
    await runAttachmentPhase();
    expect(await dbSelect("SELECT voice_marks_pending FROM attachment")).toEqual([{ voice_marks_pending: 1 }]);
    page.env({ attachments: page.attachments });
    await runAttachmentPhase();
    expect(await dbSelect("SELECT voice_marks_pending FROM attachment")).toEqual([{ voice_marks_pending: 0 }]);
    const on = (await page.attachments.listAttachments({ filter: 'filename.contains("r.m4a")' })).attachments[0]!;
    expect(on.voiceMarks).toEqual([2, 7.5]);
  });
});
