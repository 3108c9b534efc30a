// The cycle, its requests and triggers, the change stream client, the online refresh and the manual sync,
// on one page with the store on SQLite and a scripted memo service.

import { create } from "@bufbuild/protobuf";
import { MemoSchema, SyncMemosResponseSchema } from "@quorvale/proto";
import { Code, ConnectError } from "@connectrpc/connect";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { dbSelect } from "../../src/store/db";
import { isLocalMirrorEnabled } from "../../src/store/env";
import { secsToTimestamp } from "../../src/store/memoMap";
import { createLocalMemo } from "../../src/store/writes";
import {
  awaitSyncCycle,
  installSyncTriggers,
  pollTick,
  runSyncCycle,
  scheduleSync,
  stopSyncTriggers,
  invalidateAfterCycle,
  zeroSyncResult,
} from "../../src/sync/cycle";
import { doorbellActivity, splitDoorbellEvents } from "../../src/sync/doorbell";
import { configureSync } from "../../src/sync/env";
import { beginServerWrite, markServerWrite, requestOnlineRefresh } from "../../src/sync/onlineRefresh";
import { runManualSync, isRunFlagSet } from "../../src/sync/runFlags";
import { configureStore } from "../../src/store/env";
import { controlledStream, USER, usePage } from "./testing/page";

const page = usePage();

const cycles = () => page.calls.filter((c) => c === "SyncMemos").length;
const lastSyncAt = async () => (await dbSelect<{ value: string }>("SELECT value FROM sync_state WHERE key = ?", [`last_sync_at:${USER}`]))[0]?.value;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2030-01-01T00:00:00Z"));
});
afterEach(() => {
  vi.useRealTimers();
});

describe("requests for a cycle", () => {
  it("debounces: three requests 100 ms apart start one cycle, 800 ms after the last", async () => {
    scheduleSync();
    await vi.advanceTimersByTimeAsync(100);
    scheduleSync();
    await vi.advanceTimersByTimeAsync(100);
    scheduleSync();
    await vi.advanceTimersByTimeAsync(799);
    expect(cycles()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(cycles()).toBe(1);
    await vi.advanceTimersByTimeAsync(5000);
    expect(cycles()).toBe(1);
  });

  it("a ping during a pending wait starts the cycle at the next turn", async () => {
    scheduleSync();
    await vi.advanceTimersByTimeAsync(300);
    const { onServerChangePing } = await import("../../src/sync/cycle");
    onServerChangePing();
    expect(page.pings).toBe(1);
    await vi.advanceTimersByTimeAsync(0);
    expect(cycles()).toBe(1);
    await vi.advanceTimersByTimeAsync(2000);
    expect(cycles()).toBe(1);
  });

  it("collapses any number of requests during a cycle into one rerun, and joins callers to the running cycle", async () => {
    let release!: () => void;
    page.client.beforeSync = () => (cycles() === 1 ? new Promise<void>((r) => (release = r)) : Promise.resolve());
    await createLocalMemo({ content: "x" });
    const first = runSyncCycle(USER);
    await vi.advanceTimersByTimeAsync(0);
    const joined = [1, 2, 3, 4, 5].map(() => runSyncCycle(USER));
    const awaited = awaitSyncCycle();
    release();
    const results = await Promise.all([first, ...joined, awaited]);
    for (const r of results) expect(r).toEqual(results[0]);
    expect(results[0]).toMatchObject({ pushed: 1 });
    await vi.advanceTimersByTimeAsync(0);
    expect(cycles()).toBe(2);
    await vi.advanceTimersByTimeAsync(5000);
    expect(cycles()).toBe(2);
  });

  it("where there is no mirror or no sync user, nothing runs", async () => {
    const { setSyncUserName } = await import("../../src/sync/cycle");
    setSyncUserName("");
    scheduleSync(0);
    await vi.advanceTimersByTimeAsync(10);
    expect(page.calls).toEqual([]);
    expect(await awaitSyncCycle()).toBeNull();
    configureStore({ isShellWindow: () => false });
    expect(isLocalMirrorEnabled()).toBe(false);
    expect(await runSyncCycle(USER)).toEqual(zeroSyncResult());
    expect(page.calls).toEqual([]);
  });
});

describe("the phases", () => {
  it("offline: only the push runs; each unsent row fails; no sync time, no invalidation", async () => {
    page.online = false;
    page.client.onCreate = async () => {
      throw new ConnectError("fetch failed", Code.Unavailable);
    };
    await createLocalMemo({ content: "a" });
    await createLocalMemo({ content: "b" });
    const attachmentPhase = vi.fn();
    configureSync({ attachmentPhase });
    expect(await runSyncCycle(USER)).toMatchObject({ pushed: 0, failed: 2, applied: 0 });
    expect(page.calls).toEqual(["CreateMemo", "CreateMemo"]);
    expect(attachmentPhase).not.toHaveBeenCalled();
    expect(await lastSyncAt()).toBeUndefined();
    expect(page.invalidations).toEqual([]);
  });

  it("a failing pull fails the cycle before the sync time, reconcile and reading relations", async () => {
    page.client.beforeSync = async () => {
      throw new ConnectError("boom", Code.Internal);
    };
    const relations = vi.fn(async () => new Response("{}"));
    page.fetch = relations;
    await expect(runSyncCycle(USER)).rejects.toThrow("boom");
    expect(await lastSyncAt()).toBeUndefined();
    expect(relations).not.toHaveBeenCalled();
    expect(page.invalidations).toEqual([]);
    expect(page.calls.filter((c) => c.startsWith("ListMemos 200"))).toEqual([]);
  });

  it("failures of the attachments, templates, reconcile and reading relations are contained", async () => {
    configureSync({
      attachmentPhase: async () => {
        throw new Error("disk");
      },
      syncTemplates: async () => {
        throw new Error("templates");
      },
    });
    page.fetch = async () => new Response("nope", { status: 502 });
    // Reconcile is due on a fresh page; its list fails.
    page.client.newest = [];
    const original = page.client.api().listMemos;
    configureSync({
      memoClient: {
        ...page.client.api(),
        listMemos: async (req) => {
          if ((req as { pageSize?: number }).pageSize === 200) throw new Error("list");
          return original(req);
        },
      },
    });
    const result = await runSyncCycle(USER);
    expect(result.templatesChanged).toBe(false);
    expect(Number(await lastSyncAt())).toBe(Math.floor(Date.now() / 1000));
    expect(page.errors).toContain("[sync] 附件阶段失败，本轮跳过附件但继续 push/pull");
    expect(page.warnings).toEqual(
      expect.arrayContaining([
        "[sync] 模板同步失败，下轮重试",
        "[sync] 全量对账失败，下次冷启动再试",
        "[sync] reading_relation 回灌失败，下轮重试",
      ]),
    );
    expect(page.invalidations).toContain('["memos","list"]');
  });

  it("runs the phases in order and reports their counters", async () => {
    const order: string[] = [];
    configureSync({
      attachmentPhase: async () => (order.push("attachments"), { uploaded: 2, uploadFailed: 1, deleted: 3, deleteFailed: 0, relinked: 4 }),
      syncTemplates: async () => (order.push("templates"), { changed: true, newlyConflicted: true }),
      showTemplateConflictToast: () => order.push("template toast"),
    });
    page.client.onCreate = async (req) => (order.push("push"), create(MemoSchema, { name: `memos/${req.memoId}`, creator: USER }));
    page.client.beforeSync = async () => void order.push("pull");
    page.fetch = async () => (order.push("relations"), new Response(JSON.stringify({ relations: [], maxTs: 0 })));
    await createLocalMemo({ content: "x" });
    const r = await runSyncCycle(USER);
    expect(order).toEqual(["attachments", "push", "templates", "template toast", "pull", "relations"]);
    expect(r).toEqual({
      pushed: 1,
      failed: 0,
      applied: 0,
      conflicts: 0,
      attachmentsUploaded: 2,
      attachmentsFailed: 1,
      attachmentsDeleted: 3,
      attachmentsDeleteFailed: 0,
      attachmentsRelinked: 4,
      templatesChanged: true,
    });
  });
});

describe("refresh after a cycle", () => {
  const all = [
    '["memos","list"]',
    '["memos","detail"]',
    '["memos","comments"]',
    '["users","stats"]',
    '["weekly-insight","range-stats"]',
    '["weekly-insight","snapshot"]',
    '["reading-memos","weread","book-card"]',
  ];
  it.each([
    ["a change refreshes every memo view", { pushed: 1 }, all],
    ["templates alone refresh the template list (and the first list refresh)", { templatesChanged: true }, ['["templates","list"]', '["memos","list"]']],
    ["failures and relinks are not changes", { failed: 3, attachmentsFailed: 1, attachmentsRelinked: 2 }, ['["memos","list"]']],
  ])("%s", (_label, fields, expected) => {
    invalidateAfterCycle({ ...zeroSyncResult(), ...fields });
    expect(page.invalidations).toEqual(expected);
  });

  it("an unchanged cycle refreshes the lists at most once a minute", () => {
    invalidateAfterCycle(zeroSyncResult());
    expect(page.invalidations).toEqual(['["memos","list"]']);
    invalidateAfterCycle(zeroSyncResult(), Date.now() + 59_999);
    expect(page.invalidations).toHaveLength(1);
    invalidateAfterCycle(zeroSyncResult(), Date.now() + 60_000);
    expect(page.invalidations).toHaveLength(2);
  });
});

describe("follow-up push", () => {
  it("asks for another cycle while rows were merged, with growing gaps up to the poll's, and never stops", async () => {
    const server = create(MemoSchema, { name: "memos/m", creator: USER, content: "server\nline", updateTime: secsToTimestamp(9000) });
    // Every pull brings a newer server version that the local edit must merge with.
    let version = 9000;
    page.client.beforeSync = async () => {
      version += 1;
      page.client.syncPages = [create(SyncMemosResponseSchema, { memos: [{ ...server, updateTime: secsToTimestamp(version) }] })];
    };
    page.client.onUpdate = async () => {
      throw new ConnectError("stale", Code.FailedPrecondition);
    };
    page.client.onGet = async () => ({ ...server, updateTime: secsToTimestamp(version) });
    const { dbExecute } = await import("../../src/store/db");
    await dbExecute(
      "INSERT INTO memo (name, creator, content, base_content, base_update_time, sync_status, local_update_time) VALUES ('memos/m', ?, 'mine\nline', 'base\nline', 100, 'dirty', 1)",
      [USER],
    );
    await runSyncCycle(USER);
    for (let i = 0; i < 10; i++) await vi.advanceTimersByTimeAsync(800);
    // The first cycle and follow-ups after 0.8, 1.6 and 3.2 s.
    expect(cycles()).toBe(4);
    // Then one every 6.4 s and 12 s (the cap) while merges keep coming, change stream or not.
    await vi.advanceTimersByTimeAsync(6_400 + 12_000 + 12_000);
    expect(cycles()).toBe(7);
  });
});

describe("change stream", () => {
  it("rings once per complete ping block, whatever the chunking", () => {
    const rings: number[] = [];
    let n = 0;
    const ring = () => rings.push(++n);
    let buf = splitDoorbellEvents("event: pi", ring);
    buf = splitDoorbellEvents(buf + "ng\ndata: 1\n", ring);
    expect(rings).toEqual([]);
    buf = splitDoorbellEvents(buf + "\n", ring);
    expect(rings).toEqual([1]);
    buf = splitDoorbellEvents(buf + ": keep-alive\n\nevent: ping\n\nevent: ping\n\nevent: other\n\n", ring);
    expect(rings).toEqual([1, 2, 3]);
    expect(splitDoorbellEvents("event: ping\r\n\r\n", ring)).toBe("event: ping\r\n\r\n");
    expect(buf).toBe("");
  });

  it("streams pings into cycles, refreshes once on 401, and reconnects after 5 s", async () => {
    const streams: ReturnType<typeof controlledStream>[] = [];
    const seen: { auth: string | null }[] = [];
    page.fetch = async (url, init) => {
      expect(url).toBe("http://server.test/api/v1/sync/events");
      const headers = new Headers(init?.headers);
      expect(headers.get("Accept")).toBe("text/event-stream");
      seen.push({ auth: headers.get("Authorization") });
      if (seen.length === 1) return new Response("", { status: 401 });
      const s = controlledStream();
      streams.push(s);
      return s.response;
    };
    installSyncTriggers();
    await vi.advanceTimersByTimeAsync(0);
    expect(seen).toEqual([{ auth: "Bearer token-1" }, { auth: "Bearer token-2" }]);
    expect(page.refreshes).toBe(1);
    expect(doorbellActivity()).toBe(Date.now());

    streams[0].push("event: ping\n");
    await vi.advanceTimersByTimeAsync(0);
    expect(cycles()).toBe(0);
    streams[0].push("\nevent: ping\n\nevent: ping\n\n");
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(0);
    expect(page.pings).toBe(3);
    expect(cycles()).toBe(1);

    streams[0].end();
    await vi.advanceTimersByTimeAsync(4999);
    expect(streams).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(streams).toHaveLength(2);
    expect(page.warnings).not.toContain("[sync] SSE doorbell error, will retry");
    stopSyncTriggers();
    expect(doorbellActivity()).toBe(0);
  });

  it("a second 401 counts as a failure and is retried; 404 stops the stream until reinstalled", async () => {
    let answer = 401;
    let requests = 0;
    page.fetch = async (url) => (url.endsWith("/sync/events") && requests++, new Response("", { status: answer }));
    installSyncTriggers();
    await vi.advanceTimersByTimeAsync(0);
    expect(requests).toBe(2);
    expect(page.refreshes).toBe(1);
    expect(page.warnings).toContain("[sync] SSE doorbell error, will retry");
    answer = 404;
    await vi.advanceTimersByTimeAsync(5000);
    expect(requests).toBe(3);
    expect(page.warnings).toContain("[sync] SSE doorbell HTTP 404, falling back to polling for this session");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(requests).toBe(3);
    // The poll took over: a tick starts a cycle.
    expect(cycles()).toBeGreaterThanOrEqual(5);
    stopSyncTriggers();
    installSyncTriggers();
    await vi.advanceTimersByTimeAsync(0);
    expect(requests).toBe(4);
  });

  it.each([
    ["the first stream of the installation", [200], 0],
    ["a stream opened again after one ended", [200, 200], 1],
    ["the first stream after failed attempts", [503, 200], 1],
  ] as const)("catches up without a ping on %s", async (_label, answers, catchUps) => {
    const streams: ReturnType<typeof controlledStream>[] = [];
    let n = 0;
    page.fetch = async (url) => {
      if (!url.endsWith("/sync/events")) return new Response("", { status: 404 });
      const status = answers[Math.min(n++, answers.length - 1)];
      if (status !== 200) return new Response("", { status });
      const s = controlledStream();
      streams.push(s);
      return s.response;
    };
    installSyncTriggers();
    await vi.advanceTimersByTimeAsync(0);
    if (answers.length > 1) {
      streams[0]?.end();
      await vi.advanceTimersByTimeAsync(5000);
    }
    for (let i = 0; i < 5; i++) await vi.advanceTimersByTimeAsync(0);
    expect(n).toBe(answers.length);
    expect(doorbellActivity()).toBe(Date.now());
    await vi.advanceTimersByTimeAsync(1000);
    expect(page.pings).toBe(0);
    expect(cycles()).toBe(catchUps);
    // Nothing else starts a cycle while the stream stays open.
    await vi.advanceTimersByTimeAsync(30_000);
    expect(cycles()).toBe(catchUps);
    stopSyncTriggers();
  });

  it("waits while the page is offline, without requests", async () => {
    page.online = false;
    let requests = 0;
    page.fetch = async (url) => (url.endsWith("/sync/events") ? (requests++, controlledStream().response) : new Response("{}"));
    installSyncTriggers();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(requests).toBe(0);
    page.online = true;
    await vi.advanceTimersByTimeAsync(5000);
    expect(requests).toBe(1);
  });
});

describe("triggers", () => {
  it("the poll acts only when the stream has been quiet for 90 s, and only in a visible page", async () => {
    const s = controlledStream();
    page.fetch = async () => s.response;
    installSyncTriggers();
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(84_000);
    expect(cycles()).toBe(0);
    await vi.advanceTimersByTimeAsync(12_000);
    expect(cycles()).toBe(1);
    s.push(": keep-alive\n\n");
    await vi.advanceTimersByTimeAsync(12_000);
    expect(cycles()).toBe(1);
    page.visible = false;
    pollTick(Date.now() + 200_000);
    await vi.advanceTimersByTimeAsync(0);
    expect(cycles()).toBe(1);
  });

  it("focus, visibility and coming back online start a cycle at once", async () => {
    installSyncTriggers();
    await vi.advanceTimersByTimeAsync(0);
    for (const l of page.foreground) l();
    await vi.advanceTimersByTimeAsync(0);
    expect(cycles()).toBe(1);
    for (const l of page.onlineListeners) l(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(cycles()).toBe(1);
    for (const l of page.onlineListeners) l(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(cycles()).toBe(2);
    stopSyncTriggers();
    expect(page.foreground.size + page.onlineListeners.size).toBe(0);
  });
});

describe("manual sync", () => {
  it.each([
    ["counts what changed", { pushed: 2, applied: 1 }, "success:offline.syncUpdated {\"count\":3}"],
    ["says when nothing changed", {}, "neutral:offline.syncDone"],
    ["reports any failure", { pushed: 5, failed: 1 }, "error:offline.syncFailed"],
  ])("%s", async (_label, counters, toast) => {
    const cycle = await import("../../src/sync/cycle");
    const spy = vi.spyOn(cycle, "awaitSyncCycle");
    spy.mockResolvedValue({ ...zeroSyncResult(), ...counters });
    await runManualSync();
    expect(page.toasts).toEqual([toast]);
    spy.mockRestore();
  });

  it("runs one cycle and shows one toast when asked twice at once; a failed cycle shows the error", async () => {
    await Promise.all([runManualSync(), runManualSync()]);
    expect(cycles()).toBe(1);
    expect(page.toasts).toEqual(["neutral:offline.syncDone"]);
    expect(isRunFlagSet("sync")).toBe(false);
    page.client.beforeSync = async () => {
      throw new Error("down");
    };
    await runManualSync();
    expect(page.toasts[1]).toBe("error:offline.syncFailed");
    expect(isRunFlagSet("sync")).toBe(false);
  });
});

describe("online refresh without a mirror", () => {
  beforeEach(() => {
    configureStore({ isShellWindow: () => false });
  });
  const refreshes = () => page.invalidations.filter((k) => k === '["memos"]').length;

  it("absorbs the echo of the page's own write and refreshes once 3 s later", async () => {
    const release = beginServerWrite();
    release();
    expect(requestOnlineRefresh()).toBe("suppressed-self-write");
    await vi.advanceTimersByTimeAsync(2999);
    expect(refreshes()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(refreshes()).toBe(1);
    expect(page.invalidations).toEqual(['["memos"]', '["users","stats"]']);
  });

  it("merges pings 1.5 s apart into one deferred refresh and skips hidden pages", async () => {
    markServerWrite(0);
    expect(requestOnlineRefresh()).toBe("refreshed");
    await vi.advanceTimersByTimeAsync(500);
    expect(requestOnlineRefresh()).toBe("throttled");
    await vi.advanceTimersByTimeAsync(999);
    expect(refreshes()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(refreshes()).toBe(2);
    page.visible = false;
    expect(requestOnlineRefresh()).toBe("skipped-hidden");
    await vi.advanceTimersByTimeAsync(10_000);
    expect(refreshes()).toBe(2);
  });
});
