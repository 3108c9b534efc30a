import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Memo } from "@quorvale/proto";
import { codeOf, localId, signUp, startTestServer, type Session, type TestServer } from "./helpers.js";

let server: TestServer;
let alice: Session;
beforeAll(async () => {
  server = await startTestServer();
  alice = await signUp(server.url, "alice");
});
afterAll(() => server.stop());

interface Walk {
  memos: string[];
  tombstones: string[];
  pages: number;
  cursor: string;
}

// Walks the feed the way the client does: saves each non-empty next cursor, stops at an empty one.
async function walk(s: Session, cursor: string, pageSize: number): Promise<Walk> {
  const out: Walk = { memos: [], tombstones: [], pages: 0, cursor };
  for (;;) {
    const page = await s.memos.syncMemos({ cursor: out.cursor, pageSize });
    out.pages++;
    out.memos.push(...page.memos.map((m) => m.name));
    out.tombstones.push(...page.tombstones.map((t) => t.name));
    if (page.memos.length + page.tombstones.length > 0) expect(page.nextCursor).not.toBe("");
    if (page.nextCursor === "") {
      expect(page.memos.length + page.tombstones.length).toBe(0);
      return out;
    }
    out.cursor = page.nextCursor;
    if (out.pages > 100) throw new Error("the walk does not end");
  }
}

const decode = (cursor: string) => JSON.parse(Buffer.from(cursor, "base64").toString()) as Record<string, number>;

describe("SyncMemos", () => {
  it("walks every change and tombstone to an empty cursor, then only what changed after it", async () => {
    const created: string[] = [];
    for (let i = 0; i < 7; i++) created.push((await alice.memos.createMemo({ memoId: localId(), memo: { content: `m${i}` } })).name);
    await alice.memos.deleteMemo({ name: created[2]! });
    await alice.memos.updateMemo({ memo: { name: created[0]!, content: "m0 edited" }, updateMask: { paths: ["content"] } });

    const first = await walk(alice, "", 3);
    expect(new Set(first.memos)).toEqual(new Set(created.filter((_, i) => i !== 2)));
    expect(first.memos).toHaveLength(6);
    expect(first.memos[first.memos.length - 1]).toBe(created[0]);
    expect(first.tombstones).toEqual([created[2]]);
    expect(Object.keys(decode(first.cursor))).toEqual(["uts", "mid", "dts", "dsq", "sq"]);

    // Nothing new: one empty page.
    expect(await walk(alice, first.cursor, 3)).toMatchObject({ memos: [], tombstones: [], pages: 1 });

    await alice.memos.updateMemo({ memo: { name: created[1]!, pinned: true }, updateMask: { paths: ["pinned"] } });
    await alice.memos.deleteMemo({ name: created[3]! });
    const next = await walk(alice, first.cursor, 100);
    expect(next.memos).toEqual([created[1]]);
    expect(next.tombstones).toEqual([created[3]]);
  });

  it("keeps update times at the clock under a burst of writes and feeds the changes in write order", async () => {
    const busy = await signUp(server.url, `b${localId().slice(0, 8)}`);
    const start = await walk(busy, "", 100);
    const lastWrite: string[] = [];
    const wrote = (m: Memo) => {
      const at = lastWrite.indexOf(m.name);
      if (at >= 0) lastWrite.splice(at, 1);
      lastWrite.push(m.name);
      return m;
    };
    const edit = async (name: string, content: string) =>
      wrote(await busy.memos.updateMemo({ memo: { name, content }, updateMask: { paths: ["content"] } }));
    const made: Memo[] = [];
    for (let i = 0; i < 10; i++) made.push(wrote(await busy.memos.createMemo({ memo: { content: `burst ${i}` } })));
    // One memo written over and over: each write moves its version on.
    const versions = [Number(made[0]!.updateTime!.seconds)];
    for (let i = 0; i < 8; i++) versions.push(Number((await edit(made[0]!.name, `hot ${i}`)).updateTime!.seconds));
    for (let i = 1; i < versions.length; i++) expect(versions[i]).toBeGreaterThan(versions[i - 1]!);
    // Every other write stays at the clock: the hot memo's versions are its own.
    const others: Memo[] = [];
    for (let i = 0; i < 10; i++) others.push(wrote(await busy.memos.createMemo({ memo: { content: `later ${i}` } })));
    for (const m of made.slice(1, 6)) others.push(await edit(m.name, `${m.content}!`));
    const now = Math.ceil(Date.now() / 1000);
    for (const m of others) expect(Number(m.updateTime!.seconds), m.content).toBeLessThanOrEqual(now);
    const walked = await walk(busy, start.cursor, 7);
    expect(walked.memos).toEqual(lastWrite);
    expect((await walk(busy, walked.cursor, 7)).memos).toEqual([]);
  });

  it("takes a cursor rewritten by the client (mid 0, extra fields dropped) and re-delivers that second", async () => {
    const fresh = await signUp(server.url, `u${localId().slice(0, 8)}`);
    const made = [];
    for (const content of ["a", "b", "c"]) made.push(await fresh.memos.createMemo({ memo: { content } }));
    const done = await walk(fresh, "", 100);
    const c = decode(done.cursor);
    const rewritten = Buffer.from(JSON.stringify({ uts: c.uts, mid: 0, dts: c.dts })).toString("base64");
    const again = await walk(fresh, rewritten, 100);
    // Exactly the memos of the cursor's second come again, however the writes fell across seconds.
    const ofThatSecond = made.filter((m) => Number(m.updateTime?.seconds) === c.uts).map((m) => m.name);
    expect(ofThatSecond.length).toBeGreaterThan(0);
    expect(new Set(again.memos)).toEqual(new Set(ofThatSecond));
  });

  it("gives back a deleted id to its owner and drops the old tombstone", async () => {
    const id = localId();
    await alice.memos.createMemo({ memoId: id, memo: { content: "v1" } });
    const before = await walk(alice, "", 500);
    await alice.memos.deleteMemo({ name: `memos/${id}` });
    const recreated = await alice.memos.createMemo({ memoId: id, memo: { content: "v1 kept locally" } });
    expect(recreated.name).toBe(`memos/${id}`);
    const after = await walk(alice, before.cursor, 500);
    expect(after.memos).toEqual([`memos/${id}`]);
    expect(after.tombstones).toEqual([]);
  });

  it("goes on from a deleted memo's last version when its id comes back, so a stale guarded write is refused", async () => {
    const id = localId();
    const name = `memos/${id}`;
    const first = await alice.memos.createMemo({ memoId: id, memo: { content: "v0" } });
    // Quick writes move the version ahead of the clock, one second each.
    const versions = [Number(first.updateTime!.seconds)];
    for (let i = 1; i <= 4; i++) {
      const u = await alice.memos.updateMemo({ memo: { name, content: `v${i}` }, updateMask: { paths: ["content"] } });
      versions.push(Number(u.updateTime!.seconds));
    }
    await alice.memos.deleteMemo({ name });
    const back = await alice.memos.createMemo({ memoId: id, memo: { content: "kept locally" } });
    expect(Number(back.updateTime!.seconds)).toBeGreaterThan(Math.max(...versions));
    // A device that never saw the deletion still holds one of the old versions.
    for (const seconds of versions) {
      const stale = alice.memos.updateMemo({
        memo: { name, content: "stale edit" },
        updateMask: { paths: ["content"] },
        expectedUpdateTime: { seconds: BigInt(seconds), nanos: 0 },
      });
      expect((await codeOf(stale)).code, String(seconds)).toBe("FailedPrecondition");
    }
    expect((await alice.memos.getMemo({ name })).content).toBe("kept locally");
  });

  it("refuses cursors it did not issue", async () => {
    const bad = [
      "not base64!",
      Buffer.from("not json").toString("base64"),
      Buffer.from("[1,2]").toString("base64"),
      Buffer.from(JSON.stringify({ uts: -1 })).toString("base64"),
      Buffer.from(JSON.stringify({ uts: "1" })).toString("base64"),
    ];
    for (const cursor of bad) {
      const err = await codeOf(alice.memos.syncMemos({ cursor }));
      expect(err, cursor).toEqual({ code: "InvalidArgument", message: "invalid sync cursor" });
    }
    expect((await codeOf(alice.memos.syncMemos({ pageSize: -1 }))).code).toBe("InvalidArgument");
  });
});
