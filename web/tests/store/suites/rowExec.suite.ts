import { describe, expect, it } from "vitest";
import type { SqlDriverFactory } from "../../../src/store/db";
import type { Memo } from "@quorvale/proto";
import { ensureDeviceId, getSyncState, syncStateKey } from "../../../src/store/localStore";
import { CONFLICT_CLOSE, CONFLICT_OPEN, CONFLICT_SEPARATOR } from "../../../src/store/merge";
import { applyRowEvent } from "../../../src/store/rowExec";
import { isAlreadyMergeBase } from "../../../src/store/rowState";
/** A server copy raised on a row with unsynced edits (what a pull or a refused push does). */
const serverCopy = (memo: Memo) => applyRowEvent(memo.name, { kind: "server-copy", memo });

import { allRows, editBeforeContentWrites, getRow, putRow, serverMemo, ts, USER, useStoreDriver } from "./harness";

export function mergeRowSuite(makeDriver: SqlDriverFactory): void {
  describe("merging into rows", () => {
    const ctx = useStoreDriver(makeDriver);

    it("merges against the base and leaves the row dirty with the server version as base", async () => {
      await putRow({ name: "memos/a", content: "A\nB\nC\nL", base_content: "A\nB\nC", base_update_time: 1000, sync_status: "dirty", local_update_time: 50 });
      await serverCopy(serverMemo({ name: "memos/a", content: "A\nB\nC\nS #t", updateTime: ts(2000) }));
      const merged = await getRow("memos/a");
      expect(merged).toMatchObject({ content: "A\nB\nC\nL\nS #t", tags: '["t"]', sync_status: "dirty", base_update_time: 2000, base_content: "A\nB\nC\nS #t" });
      expect(merged!.local_update_time).toBeGreaterThan(50);
    });

    it("writes conflict markers where no rule settles a block, keeping both halves of an old block", async () => {
      const old = ["A", CONFLICT_OPEN, "B2", CONFLICT_SEPARATOR, "B3", CONFLICT_CLOSE].join("\n");
      await putRow({ name: "memos/a", content: old, base_content: "A\nB", base_update_time: 1000, sync_status: "dirty" });
      await serverCopy(serverMemo({ name: "memos/a", content: "A\nB4", updateTime: ts(2000) }));
      expect((await getRow("memos/a"))?.content).toBe(["A", CONFLICT_OPEN, "B2", "B3", CONFLICT_SEPARATOR, "B4", CONFLICT_CLOSE].join("\n"));
    });

    it("merges a row that has a base time but an empty base text", async () => {
      await putRow({ name: "memos/a", content: "local", base_content: "", base_update_time: 900, sync_status: "dirty" });
      await serverCopy(serverMemo({ name: "memos/a", content: "server", updateTime: ts(2000) }));
      expect(await getRow("memos/a")).toMatchObject({ content: "local\nserver", sync_status: "dirty" });
      expect(await allRows()).toHaveLength(1);
    });

    it("keeps the local text of a row without base in a conflict copy and takes the server version", async () => {
      await ensureDeviceId(USER);
      const device = await getSyncState(syncStateKey("device_id", USER));
      expect(device).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
      await ensureDeviceId(USER);
      expect(await getSyncState(syncStateKey("device_id", USER))).toBe(device);

      await putRow({ name: "memos/n", content: "my text", base_content: "", base_update_time: 0, sync_status: "pending_create", local_update_time: 70, visibility: "PUBLIC" });
      await serverCopy(serverMemo({ name: "memos/n", content: "theirs", updateTime: ts(2000) }));
      expect(await getRow("memos/n")).toMatchObject({ content: "theirs", sync_status: "synced" });
      const copy = (await allRows()).find((r) => r.name !== "memos/n")!;
      expect(copy).toMatchObject({
        content: `my text\n\n#冲突副本\n\n[[memo:n]]\n<!-- device:${device} -->`,
        sync_status: "pending_create",
        visibility: "PUBLIC",
        creator: USER,
        tags: '["冲突副本"]',
      });
    });

    it("does not tag a conflict copy twice and adds no device line without a device id", async () => {
      await putRow({ name: "memos/n", content: "again #冲突副本", base_update_time: 0, sync_status: "dirty", local_update_time: 1 });
      await serverCopy(serverMemo({ name: "memos/n", content: "theirs", updateTime: ts(2000) }));
      const copy = (await allRows()).find((r) => r.name !== "memos/n")!;
      expect(copy.content).toBe("again #冲突副本\n\n[[memo:n]]");
    });

    it("merges once more, still guarded, when the row changed during the merge", async () => {
      await putRow({ name: "memos/a", content: "A\nL", base_content: "A", base_update_time: 1000, sync_status: "dirty", local_update_time: 10 });
      // The user edits after the merge read the row: the first guarded write misses.
      editBeforeContentWrites(ctx.driver, (n) => (n === 1 ? "UPDATE memo SET content = 'A\nL2', local_update_time = 11 WHERE name = 'memos/a'" : null));
      await serverCopy(serverMemo({ name: "memos/a", content: "A\nS", updateTime: ts(2000) }));
      expect((await getRow("memos/a"))?.content).toBe("A\nL2\nS");
      expect(ctx.warnings.map((w) => w[0])).toEqual(["[sync] 冲突写回撞上本地新改动，用最新内容重合并一次"]);
    });

    it("never overwrites an edit that lands during the second attempt", async () => {
      await putRow({ name: "memos/a", content: "A\nL", base_content: "A", base_update_time: 1000, sync_status: "dirty", local_update_time: 10 });
      // An edit lands right before each merged write.
      const { writes } = editBeforeContentWrites(
        ctx.driver,
        (n) => `UPDATE memo SET content = 'typed ${n}', local_update_time = local_update_time + 1 WHERE name = 'memos/a'`,
      );
      await serverCopy(serverMemo({ name: "memos/a", content: "A\nS", updateTime: ts(2000) }));
      expect(writes()).toBe(2);
      expect(await getRow("memos/a")).toMatchObject({ content: "typed 2", sync_status: "dirty", base_update_time: 1000 });
    });

    it("recognises the version a row is already based on", () => {
      const row = { base_update_time: 2000, base_content: "x" };
      expect(isAlreadyMergeBase(row, serverMemo({ name: "m", content: "x", updateTime: ts(2000) }))).toBe(true);
      expect(isAlreadyMergeBase(row, serverMemo({ name: "m", content: "x", updateTime: ts(2001) }))).toBe(false);
      expect(isAlreadyMergeBase(row, serverMemo({ name: "m", content: "y", updateTime: ts(1999) }))).toBe(false);
      expect(isAlreadyMergeBase({ base_update_time: 0, base_content: null }, serverMemo({ name: "m", content: "" }))).toBe(false);
    });
  });
}
