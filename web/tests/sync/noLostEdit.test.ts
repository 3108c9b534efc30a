// "No lost edit": over many seeded runs, one device is killed at a random point of its sync (any database
// statement or server call, before it takes effect or just after, its answer lost) while both devices go
// on editing and requests fail at random. After a restart and clean cycles, every edit that was committed
// locally must be on the server (in its memo or in a conflict copy) or still queued on its device, and
// every committed deletion must have reached the server.

import { afterAll, beforeAll, expect, it, vi } from "vitest";
import { seededRandom, type Profile } from "./testing/profile";
import { World } from "./testing/world";

vi.setConfig({ testTimeout: 600_000, hookTimeout: 60_000 });

/** Seeds that once failed; they run first, every time. */
const REGRESSION_SEEDS: number[] = [1003, 1006, 1007, 1022];
/** More seeds for a longer hunt: QV_SYNC_FAULT_SEEDS=200 (and QV_SYNC_FAULT_FIRST to start elsewhere). */
const RANDOM_SEEDS = Number(process.env.QV_SYNC_FAULT_SEEDS ?? 12);
const FIRST_SEED = Number(process.env.QV_SYNC_FAULT_FIRST ?? 1000);
const ROUNDS = 5;

let world: World;
beforeAll(async () => {
  world = await new World().start();
});
afterAll(() => world.close());

const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Resolves when the profile's process dies (never, if it does not). */
function death(p: Profile): Promise<"killed"> {
  return new Promise((resolve) => {
    const check = () => (p.faults.killed ? resolve("killed") : setTimeout(check, 2));
    check();
  });
}

interface Ledger {
  /** token -> memo it was written into */
  tokens: Map<string, string>;
  scratch: Set<string>;
  deleted: Set<string>;
}

/**
 * A local edit as one compare-and-swap statement with the row-state rule of local writes, so the test's
 * own read-modify-write never overwrites a merge that landed in between.
 */
async function appendLine(p: Profile, name: string, token: string, atTop: boolean): Promise<boolean> {
  for (let attempt = 0; attempt < 5; attempt++) {
    const row = await p.row(name);
    if (!row || row.sync_status === "deleted") return false;
    const content = atTop ? `${token}\n${row.content}` : `${row.content}\n${token}`;
    const now = Math.floor(Date.now() / 1000);
    const res = await p.m.dbExecute(
      "UPDATE memo SET content = ?, update_time = ?, local_update_time = MAX(?, local_update_time + 1), " +
        "sync_status = CASE WHEN sync_status = 'pending_create' THEN 'pending_create' ELSE 'dirty' END " +
        "WHERE name = ? AND local_update_time = ? AND content = ? AND sync_status != 'deleted'",
      [content, now, now, name, row.local_update_time, row.content],
    );
    if (res.rowsAffected > 0) return true;
  }
  return false;
}

async function randomOp(p: Profile, rnd: () => number, ledger: Ledger, tag: string): Promise<void> {
  const shared = [...new Set(ledger.tokens.values())].filter((n) => !ledger.scratch.has(n));
  const r = rnd();
  if (r < 0.65 && shared.length > 0) {
    const name = shared[Math.floor(rnd() * shared.length)];
    const token = `tok-${tag}`;
    if (await appendLine(p, name, token, rnd() < 0.25)) ledger.tokens.set(token, name);
  } else if (r < 0.8) {
    const token = `tok-${tag}`;
    const memo = await p.m.createLocalMemo({ content: `new memo\n${token}` });
    ledger.tokens.set(token, memo.name);
  } else if (r < 0.9) {
    const memo = await p.m.createLocalMemo({ content: `scratch ${tag}` });
    ledger.scratch.add(memo.name);
  } else {
    const mine = [...ledger.scratch].filter((n) => !ledger.deleted.has(n));
    if (mine.length === 0) return;
    const name = mine[Math.floor(rnd() * mine.length)];
    if (await p.row(name)) {
      await p.m.deleteLocalMemo(name);
      ledger.deleted.add(name);
    }
  }
  p.m.scheduleSync(Math.floor(rnd() * 50));
}

async function unsynced(p: Profile) {
  return (await p.rows()).filter((r) => r.sync_status !== "synced");
}

async function runSeed(seed: number): Promise<string[]> {
  const rnd = seededRandom(seed);
  const [a, b, account] = await world.pair();
  // Each device keeps its own ledger: only what that device committed is its promise to keep.
  const ledgers = new Map<Profile, Ledger>([
    [a, { tokens: new Map(), scratch: new Set(), deleted: new Set() }],
    [b, { tokens: new Map(), scratch: new Set(), deleted: new Set() }],
  ]);
  const all = () => [...ledgers.values()];
  // Shared starting memos, known to both ledgers.
  for (let i = 0; i < 3; i++) {
    const token = `tok-${seed}-init-${i}`;
    const memo = await a.m.createLocalMemo({ content: `memo ${i}\n${token}` });
    for (const l of all()) l.tokens.set(token, memo.name);
  }
  await a.cycle();
  await b.cycle();

  let opNo = 0;
  for (let round = 0; round < ROUNDS; round++) {
    if (a.faults.killed) await a.restart();
    Object.assign(a.faults, { random: rnd, steps: 0, killAt: rnd() < 0.8 ? 1 + Math.floor(rnd() * 90) : Infinity, failRate: rnd() * 0.2 });
    Object.assign(b.faults, { random: rnd, failRate: rnd() * 0.15 });
    const dead = death(a);

    const cycles = [a.cycle().catch(() => {}), b.cycle().catch(() => {})];
    const editing = [a, b].map(async (p) => {
      const n = 2 + Math.floor(rnd() * 5);
      for (let i = 0; i < n; i++) {
        if (p === a && a.faults.killed) return;
        const op = randomOp(p, rnd, ledgers.get(p)!, `${seed}-${round}-${++opNo}${p === a ? "a" : "b"}`);
        await (p === a ? Promise.race([op, dead]) : op).catch(() => {});
        await pause(Math.floor(rnd() * 8));
      }
    });
    const settled = Promise.all([...cycles, ...editing, a.m.settleSyncCycles(), b.m.settleSyncCycles()]).then(() => "settled");
    const timeout = pause(20_000).then(() => "stuck");
    const outcome = await Promise.race([settled, dead.then(() => Promise.race([Promise.all(editing.slice(1)), pause(3000)])), timeout]);
    if (outcome === "stuck") return [`seed ${seed}: round ${round} never settled`];
    await b.m.settleSyncCycles();
  }

  // Restart the victim, stop every fault, and let both devices sync until nothing is left to push.
  await a.restart();
  b.faults.failRate = 0;
  for (let i = 0; i < 8; i++) {
    for (const p of [a, b]) {
      await p.cycle().catch(() => {});
      await p.m.settleSyncCycles();
    }
    if ((await unsynced(a)).length === 0 && (await unsynced(b)).length === 0) break;
  }

  const client = await world.client(account);
  const serverMemos = [];
  for (const state of [1, 2]) {
    let pageToken = "";
    do {
      const page = await client.listMemos({ pageSize: 500, pageToken, state });
      serverMemos.push(...page.memos);
      pageToken = page.nextPageToken;
    } while (pageToken);
  }
  const serverText = serverMemos.map((m) => m.content).join("\n");
  const onServer = new Set(serverMemos.map((m) => m.name));

  const problems: string[] = [];
  for (const [p, ledger] of ledgers) {
    const queued = (await unsynced(p)).map((r) => r.content).join("\n");
    for (const [token, name] of ledger.tokens) {
      if (serverText.includes(token)) continue;
      if (queued.includes(token)) continue;
      problems.push(`seed ${seed}: ${p === a ? "a" : "b"} lost ${token} (written into ${name})`);
    }
    for (const name of ledger.deleted) {
      if (onServer.has(name)) problems.push(`seed ${seed}: ${p === a ? "a" : "b"}'s deletion of ${name} never reached the server`);
    }
  }
  for (const p of [a, b]) {
    const stuck = await unsynced(p);
    if (stuck.length > 0) problems.push(`seed ${seed}: ${stuck.length} row(s) still unsynced after clean cycles on ${p === a ? "a" : "b"}`);
  }
  await a.close();
  await b.close();
  return problems;
}

it("loses no committed edit when a device is killed mid-sync and requests fail", async () => {
  const seeds = [...new Set([...REGRESSION_SEEDS, ...Array.from({ length: RANDOM_SEEDS }, (_, i) => FIRST_SEED + i)])];
  const problems: string[] = [];
  // Seeds are independent (an account and two devices each): a few run side by side.
  let next = 0;
  await Promise.all(
    Array.from({ length: 4 }, async () => {
      while (next < seeds.length) problems.push(...(await runSeed(seeds[next++])));
    }),
  );
  expect(problems).toEqual([]);
});
