import { describe, expect, it } from "vitest";
import { create } from "@bufbuild/protobuf";
import { Memo_PropertySchema } from "@quorvale/proto";
import { dbSelect, getLocalDb, setLocalDbFactory, type SqlDriverFactory } from "../../../src/store/db";
import {
  getSyncState,
  loadAttachmentsByMemo,
  setLastSyncAt,
  setSyncState,
  syncStateKey,
} from "../../../src/store/localStore";
import { applyRowEvent, upsertServerMemo } from "../../../src/store/rowExec";
import { memoRowToProto, protoToMemoRow } from "../../../src/store/memoMap";
import { repoGetMemo } from "../../../src/store/queries";
import { attachmentRows, getRow, putAttachment, putRow, serverAttachment, serverMemo, ts, USER, useStoreDriver } from "./harness";

export function localStoreSuite(makeDriver: SqlDriverFactory): void {
  describe("local database and memo rows", () => {
    const ctx = useStoreDriver(makeDriver);

    it("stores a server memo as a synced row whose base is the server version", async () => {
      await upsertServerMemo(serverMemo({ name: "memos/a", content: "hello\nworld", updateTime: ts(2000), tags: ["x"], pinned: true }));
      const row = await getRow("memos/a");
      expect(row).toMatchObject({
        sync_status: "synced",
        content: "hello\nworld",
        base_content: "hello\nworld",
        update_time: 2000,
        base_update_time: 2000,
        display_time: 2000, // no display time: the update time
        pinned: 1,
        tags: '["x"]',
        local_update_time: 0,
      });
    });

    it("never overwrites unsynced work, but still replaces the memo's synced attachments", async () => {
      await putRow({ name: "memos/a", content: "local edit", base_content: "base", base_update_time: 1000, sync_status: "dirty", local_update_time: 1500 });
      await putAttachment({ name: "attachments/old", memo_name: "memos/a", sync_status: "synced" });
      await upsertServerMemo(
        serverMemo({ name: "memos/a", content: "server", updateTime: ts(3000), attachments: [serverAttachment({ name: "attachments/new" })] }),
      );
      const row = await getRow("memos/a");
      expect(row).toMatchObject({ content: "local edit", base_content: "base", base_update_time: 1000, sync_status: "dirty" });
      expect((await attachmentRows("memos/a")).map((a) => a.name)).toEqual(["attachments/new"]);
    });

    it("writes a server memo under the local stamp guard only while the stamp is unchanged", async () => {
      await putRow({ name: "memos/a", content: "local", sync_status: "dirty", local_update_time: 1500 });
      await putAttachment({ name: "attachments/keep", memo_name: "memos/a", sync_status: "synced" });
      const memo = serverMemo({ name: "memos/a", content: "server", updateTime: ts(3000) });
      const accepted = (stamp: number) =>
        applyRowEvent("memos/a", { kind: "push-accepted", sent: { stamp, content: "server" }, updateTime: 3000, answer: memo });
      // Edited since the push read it: the text stays, unsynced, and only the base moves.
      expect((await accepted(1499)).plan).toMatchObject({ kind: "set", status: "dirty" });
      expect(await getRow("memos/a")).toMatchObject({ content: "local", sync_status: "dirty", base_update_time: 3000 });
      expect((await attachmentRows("memos/a")).map((a) => a.name)).toEqual(["attachments/keep"]);

      expect((await accepted(1500)).plan.kind).toBe("take-server");
      expect(await getRow("memos/a")).toMatchObject({ content: "server", sync_status: "synced", base_content: "server" });
      expect(await attachmentRows("memos/a")).toEqual([]);
    });

    it("refuses a server memo without a creator before writing anything", async () => {
      await expect(upsertServerMemo(serverMemo({ name: "memos/a", creator: "" }))).rejects.toThrow("Cannot store a memo without a creator");
      await putRow({ name: "memos/b", content: "b", sync_status: "synced" });
      await expect(applyRowEvent("memos/b", { kind: "server-copy", memo: serverMemo({ name: "memos/b", creator: "" }) })).rejects.toThrow(
        "Cannot store a memo without a creator",
      );
      expect(await getRow("memos/a")).toBeUndefined();
    });

    it("keeps local voice marks (pending) and cached files when the server's attachment has none", async () => {
      await putRow({ name: "memos/a" });
      await putAttachment({
        name: "attachments/v",
        memo_name: "memos/a",
        sync_status: "synced",
        voice_marks: "[1.5,3]",
        voice_duration_seconds: 42,
        local_path: "attachments/v.m4a",
        thumb_path: "thumbs/v.jpg",
      });
      await upsertServerMemo(serverMemo({ name: "memos/a", attachments: [serverAttachment({ name: "attachments/v", type: "audio/mp4" })] }));
      const [a] = await attachmentRows("memos/a");
      expect(a).toMatchObject({ voice_marks: "[1.5,3]", voice_marks_pending: 1, voice_duration_seconds: 42, local_path: "attachments/v.m4a", thumb_path: "thumbs/v.jpg" });
      const loaded = (await loadAttachmentsByMemo(["memos/a"])).get("memos/a")!;
      expect(loaded[0].voiceMarks).toEqual([1.5, 3]);
      expect(await loadAttachmentsByMemo([])).toEqual(new Map());
    });

    it("round-trips a memo through its row", async () => {
      const memo = serverMemo({
        name: "memos/r",
        content: "text",
        updateTime: ts(2000),
        displayTime: ts(2500),
        createTime: ts(1500),
        tags: ["a", "b/c"],
        collection: true,
        source: "weread",
        property: create(Memo_PropertySchema, { hasLink: true }),
        parent: "memos/p",
      });
      const back = memoRowToProto(protoToMemoRow(memo));
      expect(back).toMatchObject({ name: "memos/r", content: "text", tags: ["a", "b/c"], collection: true, source: "weread", parent: "memos/p" });
      expect(Number(back.displayTime?.seconds)).toBe(2500);
      expect(back.property?.hasLink).toBe(true);
      expect(back.property?.hasCode).toBe(false);
    });

    it("reads damaged rows with defaults, logs them, and writes nothing back", async () => {
      await putRow({ name: "memos/bad", tags: "not json", payload: "{broken", sync_status: "weird", content: "still here" });
      const memo = await repoGetMemo("memos/bad");
      expect(memo).toMatchObject({ content: "still here", tags: [], relations: [], collection: false });
      expect(memo.property).toBeUndefined();
      expect(ctx.warnings.map((w) => w[0])).toEqual([
        "[offline] unknown sync status \"weird\"",
        "[offline] unreadable payload, read as {}",
        "[offline] unreadable tag list, read as []",
      ]);
      expect(await getRow("memos/bad")).toMatchObject({ tags: "not json", payload: "{broken", sync_status: "weird" });
    });

    it("keeps sync state under per-user keys", async () => {
      expect(await getSyncState(syncStateKey("last_pull_cursor", USER))).toBe("");
      await setSyncState(syncStateKey("last_pull_cursor", USER), "c1");
      await setSyncState(syncStateKey("last_pull_cursor", USER), "c2");
      await setLastSyncAt(USER, 1234.9);
      await setLastSyncAt("", 99);
      expect(await dbSelect("SELECT key, value FROM sync_state ORDER BY key")).toEqual([
        { key: "last_pull_cursor:users/7", value: "c2" },
        { key: "last_sync_at:users/7", value: "1234" },
      ]);
    });

    it("does not cache a failed open", async () => {
      let attempts = 0;
      setLocalDbFactory(async () => {
        attempts++;
        if (attempts === 1) throw new Error("load failed");
        return ctx.driver;
      });
      await expect(getLocalDb()).rejects.toThrow("load failed");
      await expect(getLocalDb()).resolves.toBe(ctx.driver);
      expect(attempts).toBe(2);
    });
  });
}
