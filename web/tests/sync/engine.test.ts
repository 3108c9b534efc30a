// Push, pull and the initial sync of one device against the stand-in server over HTTP, with the calls
// the engine makes recorded (and, where a case needs it, one call answered differently).

import { Code, ConnectError } from "@connectrpc/connect";
import { State, type Memo } from "@quorvale/proto";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import type { SyncMemoClient } from "../../src/sync/env";
import type { Account, Profile } from "./testing/profile";
import { World } from "./testing/world";

vi.setConfig({ testTimeout: 30_000, hookTimeout: 30_000 });

let world: World;
beforeAll(async () => {
  world = await new World().start();
});
afterAll(() => world.close());

type Call = { method: string; request: Record<string, unknown> };

/** A device whose memo service calls are recorded; `around` may answer a call itself. */
async function device(account?: Account): Promise<Profile & { calls: Call[]; around: Partial<Record<keyof SyncMemoClient, (req: never, real: () => Promise<unknown>) => Promise<unknown>>> }> {
  const p = (await world.profile(account ?? (await world.account()))) as Profile & { calls: Call[]; around: Record<string, unknown> };
  p.calls = [];
  p.around = {};
  const real = p.m.syncEnv.memoClient;
  const wrapped = {} as Record<string, unknown>;
  for (const method of Object.keys(real) as (keyof SyncMemoClient)[]) {
    wrapped[method] = (req: Record<string, unknown>) => {
      p.calls.push({ method, request: req });
      const call = () => (real[method] as (r: unknown) => Promise<unknown>)(req);
      const hook = p.around[method] as ((req: unknown, real: () => Promise<unknown>) => Promise<unknown>) | undefined;
      return hook ? hook(req, call) : call();
    };
  }
  p.m.configureSync({ memoClient: wrapped as unknown as SyncMemoClient });
  return p as never;
}

const methods = (p: { calls: Call[] }) => p.calls.map((c) => c.method);

async function server(p: Profile) {
  return world.client(p.opts.account);
}

describe("push", () => {
  it("without a store user reads and sends nothing", async () => {
    const p = await device();
    await p.m.createLocalMemo({ content: "x" });
    p.m.setLocalStoreUser("");
    expect(await p.m.pushLocalChanges()).toEqual({ pushed: 0, failed: 0, requeued: 0 });
    expect(p.calls).toEqual([]);
  });

  it("creates new memos in the order they were written, then updates, then deletes; one run at a time", async () => {
    const p = await device();
    const old = await p.m.createLocalMemo({ content: "old" });
    const doomed = await p.m.createLocalMemo({ content: "doomed" });
    await p.m.pushLocalChanges();
    p.calls.length = 0;
    await p.m.updateLocalMemo(old.name, { content: "old, edited" });
    await p.m.deleteLocalMemo(doomed.name);
    const fresh: string[] = [];
    for (const text of ["one", "two", "three"]) fresh.push((await p.m.createLocalMemo({ content: text })).name);
    const base = (await p.row(old.name))!.base_update_time;
    const [r1, r2] = await Promise.all([p.m.pushLocalChanges(), p.m.pushLocalChanges()]);
    expect(r1).toBe(r2);
    expect(r1).toEqual({ pushed: 5, failed: 0, requeued: 0 });
    expect(methods(p)).toEqual(["createMemo", "createMemo", "createMemo", "updateMemo", "getMemo", "updateMemo", "deleteMemo"]);
    expect(p.calls.slice(0, 3).map((c) => `memos/${c.request.memoId}`)).toEqual(fresh);
    const update = p.calls[3].request as { updateMask: { paths: string[] }; expectedUpdateTime?: { seconds: bigint } };
    expect(update.updateMask.paths).toEqual(["content", "visibility", "pinned", "state"]);
    expect(update.expectedUpdateTime?.seconds).toBe(BigInt(base));
    const rows = await p.rows();
    expect(rows.map((r) => r.sync_status)).toEqual(["synced", "synced", "synced", "synced"]);
    for (const r of rows) expect(r.base_content).toBe(r.content);
  });

  it("creates a memo written offline with the time it was written, not the time it reached the server", async () => {
    const p = await device();
    const memo = await p.m.createLocalMemo({ content: "written on the train" });
    const hourAgo = Math.floor(Date.now() / 1000) - 3600;
    await p.m.dbExecute("UPDATE memo SET create_time = ?, display_time = ? WHERE name = ?", [hourAgo, hourAgo + 60, memo.name]);
    await p.m.pushLocalChanges();
    const serverCopy = await (await server(p)).getMemo({ name: memo.name });
    expect([Number(serverCopy.createTime!.seconds), Number(serverCopy.displayTime!.seconds)]).toEqual([hourAgo, hourAgo + 60]);
    expect(Number(serverCopy.updateTime!.seconds)).toBeGreaterThan(hourAgo + 3000);
    expect(await p.row(memo.name)).toMatchObject({ sync_status: "synced", create_time: hourAgo, display_time: hourAgo + 60 });
  });

  it("keeps an edit made while its update was under way, with the base moved to the server's version", async () => {
    const p = await device();
    const memo = await p.m.createLocalMemo({ content: "v1" });
    await p.m.pushLocalChanges();
    await p.m.updateLocalMemo(memo.name, { content: "v2" });
    p.around.updateMemo = async (_req, real) => {
      const answer = (await real()) as Memo;
      await p.m.updateLocalMemo(memo.name, { content: "v3" });
      return answer;
    };
    await p.m.pushLocalChanges();
    const serverCopy = await (await server(p)).getMemo({ name: memo.name });
    const row = (await p.row(memo.name))!;
    expect(row).toMatchObject({ content: "v3", sync_status: "dirty", base_content: "v2", base_update_time: Number(serverCopy.updateTime!.seconds) });
    delete p.around.updateMemo;
    p.calls.length = 0;
    await p.m.pushLocalChanges();
    expect((p.calls[0].request as { expectedUpdateTime: { seconds: bigint } }).expectedUpdateTime.seconds).toBe(serverCopy.updateTime!.seconds);
    expect((await (await server(p)).getMemo({ name: memo.name })).content).toBe("v3");
  });

  it("keeps an undo made while its update was under way when the server's copy of that update arrives before the answer", async () => {
    const p = await device();
    const memo = await p.m.createLocalMemo({ content: "- [ ] task" });
    await p.m.pushLocalChanges();
    await p.m.updateLocalMemo(memo.name, { content: "- [x] task" });
    p.around.updateMemo = async (_req, real) => {
      const answer = (await real()) as Memo;
      // The user undoes the tick; then the change stream brings the server's copy of the tick, all before
      // the update's answer is handled.
      await p.m.updateLocalMemo(memo.name, { content: "- [ ] task" });
      await p.m.applyServerCopies([await (await server(p)).getMemo({ name: memo.name })]);
      return answer;
    };
    await p.m.pushLocalChanges();
    expect(await p.row(memo.name)).toMatchObject({ content: "- [ ] task", sync_status: "dirty", base_content: "- [x] task" });
    delete p.around.updateMemo;
    await p.m.pushLocalChanges();
    expect((await (await server(p)).getMemo({ name: memo.name })).content).toBe("- [ ] task");
    expect(await p.row(memo.name)).toMatchObject({ content: "- [ ] task", sync_status: "synced" });
  });

  it("sends no expected update time for a row without a base", async () => {
    const p = await device();
    const memo = await p.m.createLocalMemo({ content: "a" });
    await p.m.pushLocalChanges();
    await p.m.dbExecute("UPDATE memo SET sync_status = 'dirty', base_update_time = 0, content = 'b' WHERE name = ?", [memo.name]);
    p.calls.length = 0;
    await p.m.pushLocalChanges();
    expect(p.calls[0].request.expectedUpdateTime).toBeUndefined();
  });

  it("merges when the server's copy changed: one GetMemo, one merge, not counted as pushed", async () => {
    const p = await device();
    const memo = await p.m.createLocalMemo({ content: "a\nb\nc" });
    await p.m.pushLocalChanges();
    await (await server(p)).updateMemo({ memo: { name: memo.name, content: "a\nb\nC" }, updateMask: { paths: ["content"] } });
    await p.m.updateLocalMemo(memo.name, { content: "A\nb\nc" });
    p.calls.length = 0;
    expect(await p.m.pushLocalChanges()).toEqual({ pushed: 0, failed: 0, requeued: 1 });
    expect(methods(p)).toEqual(["updateMemo", "getMemo"]);
    expect(await p.row(memo.name)).toMatchObject({ content: "A\nb\nC", sync_status: "dirty", base_content: "a\nb\nC" });
  });

  it("skips a version the server refused as invalid until it is edited, and tries again after a reload", async () => {
    const p = await device();
    const memo = await p.m.createLocalMemo({ content: "short" });
    await p.m.pushLocalChanges();
    await p.m.updateLocalMemo(memo.name, { content: "x".repeat((1 << 20) + 1) });
    expect(await p.m.pushLocalChanges()).toMatchObject({ pushed: 0, failed: 1 });
    p.calls.length = 0;
    expect(await p.m.pushLocalChanges()).toMatchObject({ pushed: 0, failed: 0 });
    expect(p.calls).toEqual([]);
    expect(p.warnings.map((w) => w[0])).toContain("[sync] 服务端拒绝这份内容，改过之前不再重推");
    await p.restart();
    expect(await p.m.pushLocalChanges()).toMatchObject({ failed: 1 });
    await p.m.updateLocalMemo(memo.name, { content: "fixed" });
    expect(await p.m.pushLocalChanges()).toMatchObject({ pushed: 1, failed: 0 });
  });

  it.each([
    ["unchanged since this device's version: deleted", null],
    ["edited elsewhere since: the edit is kept instead", "edited elsewhere"],
  ])("a deletion of a memo the server holds %s", async (_label, elsewhere) => {
    const p = await device();
    const memo = await p.m.createLocalMemo({ content: "shared" });
    await p.m.pushLocalChanges();
    // The other device's edit lands in the same second as this device's version: the text tells it apart.
    if (elsewhere) await (await server(p)).updateMemo({ memo: { name: memo.name, content: elsewhere }, updateMask: { paths: ["content"] } });
    await p.m.deleteLocalMemo(memo.name);
    p.calls.length = 0;
    expect(await p.m.pushLocalChanges()).toEqual({ pushed: 1, failed: 0, requeued: 0 });
    if (elsewhere) {
      expect(methods(p)).toEqual(["getMemo"]);
      const kept = await (await server(p)).getMemo({ name: memo.name });
      expect(await p.row(memo.name)).toMatchObject({
        content: elsewhere,
        sync_status: "synced",
        deleted_at: 0,
        base_update_time: Number(kept.updateTime!.seconds),
      });
      expect(kept.content).toBe(elsewhere);
    } else {
      expect(methods(p)).toEqual(["getMemo", "updateMemo", "deleteMemo"]);
      expect(await p.row(memo.name)).toBeUndefined();
      await expect((await server(p)).getMemo({ name: memo.name })).rejects.toMatchObject({ code: Code.NotFound });
    }
  });

  it("removes a deleted row whose memo the server no longer has", async () => {
    const p = await device();
    const memo = await p.m.createLocalMemo({ content: "x" });
    await p.m.pushLocalChanges();
    await (await server(p)).deleteMemo({ name: memo.name });
    await p.m.deleteLocalMemo(memo.name);
    expect(await p.m.pushLocalChanges()).toMatchObject({ pushed: 1, failed: 0 });
    expect(await p.row(memo.name)).toBeUndefined();
  });

  it("undoes deletions of memos another device changed since, and tells the user once for all of them", async () => {
    const p = await device();
    const toasts: string[] = [];
    p.m.configureSync({ toast: (kind, key, params) => toasts.push(`${kind}:${key} ${JSON.stringify(params)}`) });
    const [early, racing, plain] = await Promise.all(["early", "racing", "plain"].map((content) => p.m.createLocalMemo({ content })));
    await p.m.pushLocalChanges();
    const s = await server(p);
    // One edit landed before this device reads the copy; the other between its read and its claim.
    await s.updateMemo({ memo: { name: early.name, content: "early, edited elsewhere" }, updateMask: { paths: ["content"] } });
    let raced = false;
    p.around.getMemo = async (req: { name: string }, real) => {
      const copy = await real();
      if (req.name === racing.name && !raced) {
        raced = true;
        await s.updateMemo({ memo: { name: racing.name, content: "racing, edited elsewhere" }, updateMask: { paths: ["content"] } });
      }
      return copy;
    };
    for (const m of [early, racing, plain]) await p.m.deleteLocalMemo(m.name);
    expect(await p.m.pushLocalChanges()).toMatchObject({ pushed: 3, failed: 0 });

    expect(toasts).toEqual([`neutral:offline.deleteKeptNewer {"count":2}`]);
    for (const [m, text] of [[early, "early, edited elsewhere"], [racing, "racing, edited elsewhere"]] as const) {
      expect((await s.getMemo({ name: m.name })).content).toBe(text);
      expect(await p.row(m.name)).toMatchObject({ sync_status: "synced", content: text });
    }
    await expect(s.getMemo({ name: plain.name })).rejects.toMatchObject({ code: Code.NotFound });
    // Nothing undone, nothing said.
    await p.m.pushLocalChanges();
    expect(toasts).toHaveLength(1);
  });

  it("a creation whose answer was lost is taken as created when the server's copy is the same", async () => {
    const p = await device();
    const memo = await p.m.createLocalMemo({ content: "same" });
    p.around.createMemo = async (_req, real) => {
      await real();
      throw new ConnectError("socket hang up", Code.Unavailable);
    };
    expect(await p.m.pushLocalChanges()).toMatchObject({ failed: 1 });
    delete p.around.createMemo;
    expect(await p.m.pushLocalChanges()).toMatchObject({ pushed: 1, failed: 0 });
    const serverCopy = await (await server(p)).getMemo({ name: memo.name });
    expect(await p.row(memo.name)).toMatchObject({ sync_status: "synced", base_update_time: Number(serverCopy.updateTime!.seconds) });
    expect(await p.rows()).toHaveLength(1);
  });

  it("sends the deletion of a memo whose creation was sent but never answered", async () => {
    const p = await device();
    const sent = await p.m.createLocalMemo({ content: "sent" });
    p.around.createMemo = async (_req, real) => {
      await real();
      throw new ConnectError("socket hang up", Code.Unavailable);
    };
    await p.m.pushLocalChanges();
    delete p.around.createMemo;
    await p.m.deleteLocalMemo(sent.name);
    expect((await p.row(sent.name))?.sync_status).toBe("deleted");
    const never = await p.m.createLocalMemo({ content: "never sent" });
    await p.m.deleteLocalMemo(never.name);
    expect(await p.row(never.name)).toBeUndefined();
    p.calls.length = 0;
    await p.m.pushLocalChanges();
    // The copy it finds holds this device's text: claimed, then deleted.
    expect(methods(p)).toEqual(["getMemo", "updateMemo", "deleteMemo"]);
    await expect((await server(p)).getMemo({ name: sent.name })).rejects.toMatchObject({ code: Code.NotFound });
  });

  it("keeps another device's text under the id of a deleted memo whose creation was never answered", async () => {
    const p = await device();
    const mine = await p.m.createLocalMemo({ content: "mine" });
    p.around.createMemo = async (_req, real) => {
      await real();
      throw new ConnectError("socket hang up", Code.Unavailable);
    };
    await p.m.pushLocalChanges();
    delete p.around.createMemo;
    // Another device pulled the memo and edited it (or brought the same id back with its own text).
    const s = await server(p);
    await s.updateMemo({ memo: { name: mine.name, content: "mine\ntheirs" }, updateMask: { paths: ["content"] } });
    await p.m.deleteLocalMemo(mine.name);
    await p.m.pushLocalChanges();
    expect((await s.getMemo({ name: mine.name })).content).toBe("mine\ntheirs");
    expect(await p.row(mine.name)).toMatchObject({ sync_status: "synced", content: "mine\ntheirs" });
    // A creation that never arrived: the deletion finds nothing, and the row goes.
    const lost = await p.m.createLocalMemo({ content: "lost" });
    p.around.createMemo = async () => {
      throw new ConnectError("socket hang up", Code.Unavailable);
    };
    await p.m.pushLocalChanges();
    delete p.around.createMemo;
    await p.m.deleteLocalMemo(lost.name);
    p.calls.length = 0;
    await p.m.pushLocalChanges();
    expect(methods(p)).toEqual(["getMemo"]);
    expect(await p.row(lost.name)).toBeUndefined();
  });

  it("a new memo pinned or archived before its first push gets those fields on the server too", async () => {
    const p = await device();
    const pinned = await p.m.createLocalMemo({ content: "pinned" });
    await p.m.updateLocalMemo(pinned.name, { pinned: true });
    const archived = await p.m.createLocalMemo({ content: "archived" });
    await p.m.updateLocalMemo(archived.name, { state: State.ARCHIVED });
    await p.m.pushLocalChanges();
    const s = await server(p);
    expect((await s.getMemo({ name: pinned.name })).pinned).toBe(true);
    expect((await s.getMemo({ name: archived.name })).state).toBe(State.ARCHIVED);
    expect((await p.rows()).map((r) => r.sync_status)).toEqual(["synced", "synced"]);
  });
});

describe("pull", () => {
  it("pages from the empty cursor and stores the cursor of the last non-empty page", async () => {
    const p = await device();
    const s = await server(p);
    for (let i = 0; i < 150; i++) await s.createMemo({ memo: { content: `m${i}` } });
    const result = await p.m.pullCursorPages(p.user, p.user, p.m.memoSyncAdapter);
    expect(result).toEqual({ applied: 150, conflicts: 0 });
    const syncs = p.calls.filter((c) => c.method === "syncMemos");
    expect(syncs.map((c) => c.request.cursor === "")).toEqual([true, false, false]);
    const cursor = await p.m.readPullCursor(p.user);
    expect(cursor).toBe(syncs[2].request.cursor);
    expect((await p.rows()).length).toBe(150);
    expect(await p.m.pullCursorPages(p.user, p.user, p.m.memoSyncAdapter)).toEqual({ applied: 0, conflicts: 0 });
  });

  it("does not pull again on every cycle because of a row the server keeps refusing", async () => {
    const p = await device();
    const older = await p.m.createLocalMemo({ content: "older" });
    const refused = await p.m.createLocalMemo({ content: "ok for now" });
    await p.cycle();
    await (await server(p)).updateMemo({ memo: { name: refused.name, content: "newest on the server" }, updateMask: { paths: ["content"] } });
    await p.cycle();
    expect((await p.row(refused.name))?.content).toBe("newest on the server");
    await p.m.updateLocalMemo(refused.name, { content: "y".repeat((1 << 20) + 1) });
    const first = await p.cycle();
    expect(first.failed).toBe(1);
    for (let i = 0; i < 3; i++) {
      p.calls.length = 0;
      const again = await p.cycle();
      expect(again).toMatchObject({ applied: 0, failed: 0 });
      expect(p.calls.filter((c) => c.method === "syncMemos")).toHaveLength(1);
    }
    expect((await p.row(older.name))?.sync_status).toBe("synced");
  });

  it("rewinds a cursor that lies beyond every synchronised row", async () => {
    const p = await device();
    await p.m.createLocalMemo({ content: "x" });
    await p.cycle();
    const maxUt = (await p.rows())[0].update_time;
    await p.m.writePullCursor(p.user, p.m.encodeSyncCursor({ uts: maxUt + 1000, mid: 7, dts: 42 }));
    expect(await p.m.repairPullCursor(p.user)).toBe(true);
    expect(p.m.decodeSyncCursor(await p.m.readPullCursor(p.user))).toEqual({ uts: maxUt, mid: 0, dts: 42 });
  });

  it("starts over once from an empty cursor when the server cannot read the stored one", async () => {
    const p = await device();
    const s = await server(p);
    await s.createMemo({ memo: { content: "on the server" } });
    await p.m.writePullCursor(p.user, "not a cursor!");
    const r = await p.m.pullServerChanges(p.user, p.user);
    expect(r.applied).toBeGreaterThanOrEqual(1);
    expect((await p.rows()).map((x) => x.content)).toEqual(["on the server"]);
    expect(p.m.decodeSyncCursor(await p.m.readPullCursor(p.user)).uts).toBeGreaterThan(0);
  });

  it("pulls once from the beginning for rows of the reading service lacking their reference", async () => {
    const p = await device();
    const s = await server(p);
    await s.createMemo({ memo: { content: "a" } });
    await p.cycle();
    const cursor = await p.m.readPullCursor(p.user);
    expect(cursor).not.toBe("");
    await p.m.dbExecute("DELETE FROM sync_state WHERE key = ?", [`reading_backfill_repull_done:${p.user}`]);
    await p.m.dbExecute(
      "INSERT INTO memo (name, creator, content, payload, sync_status) VALUES ('memos/wereadAAAAAAAAAAAAAAAA', ?, 'quote', '{\"source\":\"weread\"}', 'synced')",
      [p.user],
    );
    p.calls.length = 0;
    await p.m.pullServerChanges(p.user, p.user);
    expect(p.calls.find((c) => c.method === "syncMemos")?.request.cursor).toBe("");
    p.calls.length = 0;
    await p.m.pullServerChanges(p.user, p.user);
    expect(p.calls.find((c) => c.method === "syncMemos")?.request.cursor).not.toBe("");
  });

  it("re-checks the newest memos: rewrites a stale synced row, leaves unsynced rows alone", async () => {
    const p = await device();
    const a = await p.m.createLocalMemo({ content: "a" });
    const b = await p.m.createLocalMemo({ content: "b" });
    await p.cycle();
    await p.m.dbExecute("UPDATE memo SET content = 'stale' WHERE name = ?", [a.name]);
    await p.m.updateLocalMemo(b.name, { content: "b, edited" });
    expect(await p.m.topUpRecentMemos(p.user)).toBe(1);
    expect((await p.row(a.name))?.content).toBe("a");
    expect((await p.row(b.name))?.content).toBe("b, edited");
  });
});

describe("initial sync", () => {
  it("downloads normal and archived memos and comments, keeps local edits, drains tombstones, and runs once", async () => {
    const account = await world.account();
    const s = await world.client(account);
    const normal = await s.createMemo({ memo: { content: "normal" } });
    const archived = await s.createMemo({ memo: { content: "archived" } });
    await s.updateMemo({ memo: { name: archived.name, state: State.ARCHIVED }, updateMask: { paths: ["state"] } });
    const parent = await s.createMemo({ memo: { content: "with comments" } });
    for (const text of ["c1", "c2"]) await s.createMemoComment({ name: parent.name, comment: { content: text } });
    const edited = await s.createMemo({ memo: { content: "server version" } });
    const deleted = await s.createMemo({ memo: { content: "deleted" } });
    await s.deleteMemo({ name: deleted.name });

    const p = await device(account);
    // This device already holds an unsynced edit, and a row of the memo deleted since.
    await p.m.dbExecute("INSERT INTO memo (name, creator, content, sync_status, local_update_time) VALUES (?, ?, 'local edit', 'dirty', 1)", [edited.name, p.user]);
    await p.m.dbExecute("INSERT INTO memo (name, creator, content, sync_status) VALUES (?, ?, 'deleted', 'synced')", [deleted.name, p.user]);
    const seen: boolean[] = [];
    p.m.subscribeInitialSync((running) => seen.push(running));
    expect(await p.m.runInitialSyncOnce(p.user)).toBe(true);
    expect(seen).toEqual([false, true, false]);

    const rows = new Map((await p.rows()).map((r) => [r.content, r]));
    expect(rows.get("normal")?.name).toBe(normal.name);
    expect(rows.get("archived")?.state).toBe("ARCHIVED");
    expect([rows.get("c1")?.parent, rows.get("c2")?.parent]).toEqual([parent.name, parent.name]);
    expect(rows.get("local edit")?.sync_status).toBe("dirty");
    expect(await p.row(deleted.name)).toBeUndefined();
    const state = await p.m.dbSelect<{ key: string; value: string }>("SELECT key, value FROM sync_state");
    const value = (k: string) => state.find((x) => x.key === `${k}:${p.user}`)?.value;
    expect(value("initial_sync_done")).toBe("1");
    expect(Number(value("last_sync_at"))).toBeGreaterThan(0);
    expect(value("device_id")).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(value("last_pull_cursor")).not.toBe("");
    const walks = p.calls.filter((c) => c.method === "listMemos").map((c) => [c.request.state, c.request.onlyCollections ?? false, c.request.filter ?? ""]);
    expect(walks).toEqual([
      [State.NORMAL, false, ""],
      [State.NORMAL, true, ""],
      [State.NORMAL, false, "has_article"],
      [State.ARCHIVED, false, ""],
    ]);

    p.calls.length = 0;
    expect(await p.m.runInitialSyncOnce(p.user)).toBe(false);
    expect(p.calls).toEqual([]);
  });

  it("drains tombstones from the newest stored memo and ends where a full walk of the feed ends", async () => {
    const account = await world.account();
    const s = await world.client(account);
    await Promise.all(Array.from({ length: 7 }, async (_, w) => {
      for (let i = w; i < 200; i += 7) await s.createMemo({ memo: { content: `m${i}` } });
    }));
    // Times are whole seconds: the newest ones start in a later second than the first 200, so the drain
    // from the newest stored memo fits one page however fast the machine creates them.
    const second = Math.floor(Date.now() / 1000);
    while (Math.floor(Date.now() / 1000) === second) await new Promise((r) => setTimeout(r, 20));
    for (let i = 200; i < 210; i++) await s.createMemo({ memo: { content: `m${i}` } });
    const gone = await s.createMemo({ memo: { content: "gone" } });
    await s.deleteMemo({ name: gone.name });
    const p = await device(account);
    expect(await p.m.runInitialSyncOnce(p.user)).toBe(true);
    const drains = p.calls.filter((c) => c.method === "syncMemos");
    // The memo feed is skipped: one page holds the newest memos and the tombstone, then the empty end.
    expect(drains).toHaveLength(2);
    let cursor = "";
    let last = "";
    for (;;) {
      const page = await s.syncMemos({ cursor, pageSize: 200 });
      if (!page.nextCursor) break;
      last = cursor = page.nextCursor;
    }
    expect(await p.m.readPullCursor(p.user)).toBe(last);
    expect((await p.rows()).length).toBe(210);
  });

  it("checks rows left from before against its own download, so the first cycles are ordinary idle cycles", async () => {
    const account = await world.account();
    const s = await world.client(account);
    for (let i = 0; i < 3; i++) await s.createMemo({ memo: { content: `m${i}` } });
    const stillThere = await s.createMemo({ memo: { content: "still there" } });
    const p = await device(account);
    // A row of a memo gone without a tombstone, and one the walks missed (it moved between pages): only
    // the server's NotFound removes a row.
    const orphan = "memos/orphanAAAAAAAAAAAAAAAAA";
    for (const [name, content] of [[orphan, "old"], [stillThere.name, "still there"]]) {
      await p.m.dbExecute("INSERT INTO memo (name, creator, content, sync_status, update_time) VALUES (?, ?, ?, 'synced', 1)", [name, p.user, content]);
    }
    p.around.listMemos = async (_req, real) => {
      const page = (await real()) as { memos: Memo[] };
      return { ...page, memos: page.memos.filter((m) => m.name !== stillThere.name) };
    };
    expect(await p.m.runInitialSyncOnce(p.user)).toBe(true);
    delete p.around.listMemos;
    expect(methods(p).filter((m) => m === "getMemo")).toHaveLength(2);
    expect(await p.row(orphan)).toBeUndefined();
    expect((await p.rows()).map((r) => r.content).sort()).toEqual(["m0", "m1", "m2", "still there"]);

    const cycle = async () => {
      p.calls.length = 0;
      await p.cycle();
      return methods(p);
    };
    const first = await cycle();
    expect(first.filter((m) => m === "listMemos")).toHaveLength(2);
    expect(first).toEqual(await cycle());
    // Nor after the next start within the day.
    await p.restart();
    expect(await p.m.isReconcileDue(p.user)).toBe(false);
  });

  it("is skipped offline and is not reported done when it fails; the next start runs it again", async () => {
    const p = await device();
    p.online = false;
    expect(await p.m.runInitialSyncOnce(p.user)).toBe(false);
    expect(p.calls).toEqual([]);
    p.online = true;
    p.around.listMemoComments = async () => {
      throw new ConnectError("down", Code.Unavailable);
    };
    const s = await server(p);
    const parent = await s.createMemo({ memo: { content: "p" } });
    await s.createMemoComment({ name: parent.name, comment: { content: "c" } });
    expect(await p.m.runInitialSyncOnce(p.user)).toBe(false);
    expect(p.warnings.map((w) => w[0])).toContain("[offline] initialSync failed, will retry on next launch");
    expect((await p.rows()).map((r) => r.content)).toEqual(["p"]);
    const done = await p.m.dbSelect("SELECT 1 FROM sync_state WHERE key = ?", [`initial_sync_done:${p.user}`]);
    expect(done).toEqual([]);
    delete p.around.listMemoComments;
    expect(await p.m.runInitialSyncOnce(p.user)).toBe(true);
  });
});

describe("reading relations", () => {
  it("fetches the relations changed since the stored cursor in each cycle", async () => {
    const p = await device();
    world.server.testing.addReadingRelation(p.user, { memo: "memos/a", related: "memos/b", updatedTs: 1000, reason: "same idea" });
    await p.cycle();
    world.server.testing.addReadingRelation(p.user, { memo: "memos/a", related: "memos/b", updatedTs: 2000, status: "accepted" });
    world.server.testing.addReadingRelation(p.user, { memo: "memos/a", related: "memos/c", updatedTs: 2000 });
    await p.cycle();
    const rows = await p.m.dbSelect("SELECT * FROM reading_relation ORDER BY related");
    expect(rows).toEqual([
      { memo: "memos/a", related: "memos/b", kind: "support", cross_book: 0, reason: "", source: "ai", status: "accepted", line_hash: "", updated_ts: 2000 },
      { memo: "memos/a", related: "memos/c", kind: "support", cross_book: 0, reason: "", source: "ai", status: "pending", line_hash: "", updated_ts: 2000 },
    ]);
    const cursor = await p.m.dbSelect<{ value: string }>("SELECT value FROM sync_state WHERE key = ?", [`reading_relation_cursor:${p.user}`]);
    expect(cursor[0].value).toBe("2000");
  });
});
