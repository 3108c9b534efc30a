// Two devices of one account (two profiles, two databases, two sessions) against one stand-in server over
// HTTP: what one writes reaches the other, concurrent edits merge, and nothing written is lost. The suite
// takes where the databases live: fresh SQLite files in Node, or the real shell's SQL service end to end.

import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { Code, ConnectError } from "@connectrpc/connect";
import type { Profile } from "../testing/profile";
import { waitFor, World, type WorldOptions } from "../testing/world";

export function twoDevicesSuite(options: WorldOptions = {}): void {
  vi.setConfig({ testTimeout: 30_000, hookTimeout: 30_000 });

  let world: World;
  beforeAll(async () => {
    world = await new World(options).start();
  });
  afterAll(() => world.close());

  /** A memo written on `a` and synchronised to both devices. */
  async function sharedMemo(a: Profile, b: Profile, content: string): Promise<string> {
    const memo = await a.m.createLocalMemo({ content });
    await a.cycle();
    await b.cycle();
    expect((await b.row(memo.name))?.sync_status).toBe("synced");
    return memo.name;
  }

  async function serverContent(a: Profile, name: string): Promise<string> {
    return (await (await world.client(a.opts.account)).getMemo({ name })).content;
  }

  describe("a change on one device reaches the other", () => {
    it("shows an edit on the other device within 2 s of the change-stream ping", async () => {
      const [a, b] = await world.pair();
      const name = await sharedMemo(a, b, "first");
      a.m.installSyncTriggers();
      b.m.installSyncTriggers();
      await waitFor(() => a.m.doorbellActivity() > 0 && b.m.doorbellActivity() > 0, 5000, "both streams open");

      const memo = a.m.memoRowToProto((await a.row(name))!);
      memo.content = "second";
      const pingsBefore = b.pings.length;
      await a.m.updateMemoWithMirror(memo, ["content"]);

      const seenAt = await waitFor(async () => (await b.row(name))?.content === "second" && Date.now(), 10_000, "the edit on b");
      const pingAt = b.pings[pingsBefore];
      expect(pingAt).toBeDefined();
      expect(seenAt - pingAt).toBeLessThan(2000);
      expect((await b.row(name))?.sync_status).toBe("synced");
    });

    it("drains edits made while the server was down, in the order they were made", async () => {
      const [a, b] = await world.pair();
      const kept = await sharedMemo(a, b, "kept");
      const gone = await sharedMemo(a, b, "gone");

      await world.stopServer();
      try {
        const created: string[] = [];
        for (const text of ["one", "two", "three"]) created.push((await a.m.createLocalMemo({ content: text })).name);
        await a.m.updateLocalMemo(kept, { content: "kept, edited offline" });
        await a.m.deleteLocalMemo(gone);
        await expect(a.cycle()).rejects.toThrow();
        expect((await a.rows()).filter((r) => r.sync_status !== "synced")).toHaveLength(5);

        await world.resumeServer();
        const result = await a.cycle();
        expect(result).toMatchObject({ pushed: 5, failed: 0 });
        expect(await a.rows()).toEqual(expect.not.arrayContaining([expect.objectContaining({ sync_status: expect.not.stringMatching("synced") })]));

        const client = await world.client(a.opts.account);
        const list = await client.listMemos({ pageSize: 50, orderBy: "update_time asc" });
        const order = list.memos.map((m) => m.name).filter((n) => created.includes(n));
        expect(order).toEqual(created);
        expect(await serverContent(a, kept)).toBe("kept, edited offline");
        await expect(client.getMemo({ name: gone })).rejects.toMatchObject({ code: Code.NotFound });

        await b.cycle();
        expect((await b.row(kept))?.content).toBe("kept, edited offline");
        expect(await b.row(gone)).toBeUndefined();
        for (const n of created) expect((await b.row(n))?.sync_status).toBe("synced");
      } finally {
        if (!world.server.url || (await fetch(`${world.url}/nothing`).catch(() => null)) === null) await world.resumeServer();
      }
    });
  });

  describe("concurrent edits", () => {
    it("merges edits of different lines on both devices", async () => {
      const [a, b] = await world.pair();
      const name = await sharedMemo(a, b, "L1\nL2\nL3");
      await a.m.updateLocalMemo(name, { content: "A1\nL2\nL3" });
      await b.m.updateLocalMemo(name, { content: "L1\nL2\nB3" });

      await a.cycle();
      const merged = await b.cycle();
      expect(merged.conflicts).toBe(0);
      expect((await b.row(name))?.content).toBe("A1\nL2\nB3");
      await b.m.settleSyncCycles();
      await b.cycle();
      await a.cycle();
      expect(await serverContent(a, name)).toBe("A1\nL2\nB3");
      for (const p of [a, b]) expect(await p.row(name)).toMatchObject({ content: "A1\nL2\nB3", sync_status: "synced" });
    });

    it("keeps both versions of the same line between conflict markers", async () => {
      const [a, b] = await world.pair();
      const name = await sharedMemo(a, b, "L1\nL2\nL3");
      await a.m.updateLocalMemo(name, { content: "L1\nA2\nL3" });
      await b.m.updateLocalMemo(name, { content: "L1\nB2\nL3" });
      await a.cycle();
      await b.cycle();
      const expected = "L1\n<<<<<<< 本地\nB2\n=======\nA2\n>>>>>>> 服务器\nL3";
      expect((await b.row(name))?.content).toBe(expected);
      await b.cycle();
      expect(await serverContent(a, name)).toBe(expected);
    });

    it("keeps the local text in a conflict copy when the row has no base", async () => {
      const [a, b] = await world.pair();
      const made = await a.m.createLocalMemo({ content: "server text" });
      await a.cycle();
      // b holds a never-synchronised row under the same name: nothing to merge against.
      await b.m.dbExecute(
        "INSERT INTO memo (name, creator, content, sync_status, local_update_time, base_update_time, base_content) VALUES (?, ?, ?, 'pending_create', 5, 0, '')",
        [made.name, b.user, "device text"],
      );
      await b.m.ensureDeviceId(b.user);
      await b.cycle();
      expect(await b.row(made.name)).toMatchObject({ content: "server text", sync_status: "synced" });
      const copy = (await b.rows()).find((r) => r.name !== made.name)!;
      const device = (await b.m.dbSelect<{ value: string }>("SELECT value FROM sync_state WHERE key = ?", [`device_id:${b.user}`]))[0].value;
      expect(copy.content).toBe(`device text\n\n#冲突副本\n\n[[memo:${made.name.slice(6)}]]\n<!-- device:${device} -->`);
      await b.cycle();
      expect(await serverContent(a, copy.name)).toBe(copy.content);
      expect(await serverContent(a, made.name)).toBe("server text");
    });

    it.each([
      ["the push finds the memo gone", false],
      ["the pull brings the tombstone first", true],
    ])("keeps an edit of a memo the other device deleted (%s)", async (_label, pullFirst) => {
      const [a, b] = await world.pair();
      const name = await sharedMemo(a, b, "shared");
      await a.m.deleteLocalMemo(name);
      await a.cycle();
      await b.m.updateLocalMemo(name, { content: "shared, edited on b" });
      if (pullFirst) {
        const pulled = await b.m.pullServerChanges(b.user, b.user);
        expect(pulled.conflicts).toBe(1);
        expect((await b.row(name))?.sync_status).toBe("pending_create");
      }
      await b.cycle();
      await b.m.settleSyncCycles();
      await waitFor(async () => (await b.row(name))?.sync_status === "synced", 5000, "the edit pushed");
      expect(await serverContent(a, name)).toBe("shared, edited on b");
      await a.cycle();
      expect(await a.row(name)).toMatchObject({ content: "shared, edited on b", sync_status: "synced" });
    });

    it("keeps an edit that reached the server before the other device's deletion of the older version", async () => {
      const [a, b] = await world.pair();
      const name = await sharedMemo(a, b, "shared");
      await b.m.updateLocalMemo(name, { content: "shared, edited on b" });
      await b.cycle();
      // a deletes the version it knows, without having seen b's edit.
      await a.m.deleteLocalMemo(name);
      await a.m.pushLocalChanges();
      expect(await serverContent(a, name)).toBe("shared, edited on b");
      expect(await a.row(name)).toMatchObject({ content: "shared, edited on b", sync_status: "synced" });
      await a.cycle();
      await b.cycle();
      for (const p of [a, b]) expect(await p.row(name)).toMatchObject({ content: "shared, edited on b", sync_status: "synced" });
    });

    it("removes a memo the other device deleted when only its metadata changed here", async () => {
      const [a, b] = await world.pair();
      const name = await sharedMemo(a, b, "pinned only");
      await a.m.deleteLocalMemo(name);
      await a.cycle();
      await b.m.updateLocalMemo(name, { pinned: true });
      const result = await b.cycle();
      expect(result.pushed).toBe(1);
      expect(await b.row(name)).toBeUndefined();
    });
  });

  describe("polling and the change stream", () => {
    it("polls every 12 seconds when the server does not offer the stream", async () => {
      vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
      try {
        world.server.testing.setChangeStream(false);
        const [a, b] = await world.pair();
        const name = await sharedMemo(a, b, "before");
        b.m.installSyncTriggers();
        await waitFor(() => b.warnings.some((w) => String(w[0]).includes("SSE doorbell HTTP 404")), 5000, "the 404");
        expect(b.warnings.find((w) => String(w[0]).includes("404"))?.[0]).toBe(
          "[sync] SSE doorbell HTTP 404, falling back to polling for this session",
        );

        await a.m.updateLocalMemo(name, { content: "after" });
        await a.cycle();
        await new Promise((r) => setTimeout(r, 300));
        expect((await b.row(name))?.content).toBe("before");

        vi.advanceTimersByTime(11_999);
        await new Promise((r) => setTimeout(r, 300));
        expect((await b.row(name))?.content).toBe("before");
        vi.advanceTimersByTime(1);
        await waitFor(async () => (await b.row(name))?.content === "after", 5000, "the polled change");
        await b.m.settleSyncCycles();

        // Stopping and installing again tries the stream again.
        world.server.testing.setChangeStream(true);
        b.m.stopSyncTriggers();
        b.m.installSyncTriggers();
        await waitFor(() => b.m.doorbellActivity() > 0, 5000, "the stream");
        await b.m.settleSyncCycles();
        const pollsBefore = b.invalidations.length;
        vi.advanceTimersByTime(12_000);
        await new Promise((r) => setTimeout(r, 300));
        // With the stream alive, a poll tick starts no cycle (and so refreshes nothing).
        expect(b.invalidations.length).toBe(pollsBefore);
      } finally {
        world.server.testing.setChangeStream(true);
        vi.useRealTimers();
      }
    });
  });

  describe("reconcile", () => {
    it("removes a local row only when the server answers NotFound for it", async () => {
      const [a, b, account] = await world.pair();
      const listed = await sharedMemo(a, b, "listed");
      const skipped = await sharedMemo(a, b, "skipped by the list");
      // Synced rows the server no longer has (a tombstone this device missed).
      const orphans = ["memos/orphanAAAAAAAAAAAAAAAAA", "memos/orphanBBBBBBBBBBBBBBBBB"];
      const putOrphans = async () => {
        for (const n of orphans) {
          await b.m.dbExecute(
            "INSERT OR IGNORE INTO memo (name, creator, content, sync_status, update_time, base_update_time) VALUES (?, ?, 'old', 'synced', 1, 1)",
            [n, b.user],
          );
        }
      };
      await putOrphans();
      // Every cycle so far reconciled already (once per page load): start a new page with reconcile due.
      await b.restart();
      await b.m.dbExecute("UPDATE sync_state SET value = '0' WHERE key = ?", [`reconcile_version:${b.user}`]);
      // The page's own adapter, with a list that misses `skipped`.
      const skipping = () => {
        const real = b.m.memoReconcileAdapter;
        return {
          ...real,
          async listMemoNames(user: string, token: string, size: number) {
            const page = await real.listMemoNames(user, token, size);
            return { ...page, names: page.names.filter((n) => n !== skipped) };
          },
        };
      };
      // GetMemo still finds `skipped`: only the orphans go.
      expect(await b.m.reconcileMemos(b.user, account.user, skipping())).toBe(2);
      for (const n of orphans) expect(await b.row(n)).toBeUndefined();
      for (const n of [listed, skipped]) expect(await b.row(n)).toBeDefined();
      // Once per page load.
      expect(await b.m.isReconcileDue(b.user)).toBe(false);

      // Next page load, reconcile due again: a confirmation that fails removes nothing of its batch.
      await b.restart();
      await b.m.dbExecute("UPDATE sync_state SET value = '0' WHERE key = ?", [`reconcile_version:${b.user}`]);
      await putOrphans();
      const failing = {
        ...skipping(),
        filterStillPresent: async () => {
          throw new ConnectError("network down", Code.Unavailable);
        },
      };
      expect(await b.m.reconcileMemos(b.user, account.user, failing)).toBe(0);
      for (const n of [...orphans, listed, skipped]) expect(await b.row(n)).toBeDefined();
      expect(b.warnings.map((w) => w[0])).toContain("[sync] 对账批量确认失败，这一批先不删");
    });

    it("deletes nothing when the server lists nothing, and waits a day", async () => {
      const account = await world.account();
      const b = await world.profile(account);
      await b.m.dbExecute("INSERT INTO memo (name, creator, content, sync_status) VALUES ('memos/lonelyAAAAAAAAAAAAAAAA', ?, 'x', 'synced')", [b.user]);
      expect(await b.m.reconcileMemos(b.user, b.user)).toBe(0);
      expect(await b.rows()).toHaveLength(1);
      expect(b.warnings.map((w) => w[0])).toContain("[sync] 对账拿到空的服务端集合，跳过（不删任何本地行）");
      const at = Number((await b.m.dbSelect<{ value: string }>("SELECT value FROM sync_state WHERE key = ?", [`reconciled_at:${b.user}`]))[0].value);
      expect(Date.now() - at).toBeLessThan(10_000);
      await b.restart();
      expect(await b.m.isReconcileDue(b.user)).toBe(false);
    });
  });
}
